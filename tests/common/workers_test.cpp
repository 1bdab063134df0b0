// Work shared out among threads: every item once, the stop after a failed item, row bands that
// cover every row once, and the thread counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/workers.h"

#ifndef _WIN32
#include <sched.h>
#endif

namespace {

TEST(Workers, EveryItemOnceForAnyThreadCount) {
  for (std::size_t count : {0u, 1u, 2u, 7u, 100u}) {
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(std::to_string(count) + " items on " + std::to_string(threads) + " threads");
      std::vector<std::atomic<int>> calls(count);
      forEachItem(count, threads, [&](std::size_t i) { calls[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << i;
    }
  }
}

TEST(Workers, ItemsAfterTheFirstFailureAreNotStarted) {
  struct Case {
    std::size_t count;
    std::vector<std::size_t> failing;
    std::size_t firstFailure;  // count when none fails
  };
  const Case cases[] = {{10, {}, 10}, {10, {0}, 0}, {10, {4}, 4}, {10, {6, 3}, 3}, {10, {9}, 9}, {0, {}, 0}};
  for (const Case& c : cases) {
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE(std::to_string(c.firstFailure) + " on " + std::to_string(threads) + " threads");
      std::vector<std::atomic<int>> calls(c.count);
      forEachItemUntilFailure(c.count, threads, [&](std::size_t i) {
        calls[i].fetch_add(1);
        for (std::size_t f : c.failing) {
          if (f == i) return false;
        }
        return true;
      });
      // Every item up to the first failure is done once, whatever the threads did.
      for (std::size_t i = 0; i <= c.firstFailure && i < c.count; ++i) EXPECT_EQ(calls[i].load(), 1) << i;
      for (std::size_t i = c.firstFailure + 1; i < c.count; ++i) {
        EXPECT_LE(calls[i].load(), 1) << i;
        // One thread goes in order, so it stops right at the failure.
        if (threads == 1) {
          EXPECT_EQ(calls[i].load(), 0) << i;
        }
      }
    }
  }
}

TEST(Workers, RowBandsCoverEveryRowOnceInContiguousBands) {
  struct Case {
    int rows, threads, bands;
  };
  const Case cases[] = {{1, 1, 1},  {1, 8, 1},   {2, 16, 2},  {7, 3, 3},   {10, 4, 4},
                        {512, 16, 16}, {100, 0, 1}, {100, -3, 1}, {0, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows on " + std::to_string(c.threads) + " threads");
    std::mutex m;
    std::vector<std::pair<int, int>> seen;
    std::vector<int> hits(static_cast<std::size_t>(std::max(c.rows, 0)));
    forEachRowBand(c.rows, c.threads, [&](int first, int last) {
      std::lock_guard<std::mutex> lock(m);
      seen.emplace_back(first, last);
      for (int y = first; y < last; ++y) ++hits[static_cast<std::size_t>(y)];
    });
    EXPECT_EQ(static_cast<int>(seen.size()), c.bands);
    for (int y = 0; y < c.rows; ++y) EXPECT_EQ(hits[static_cast<std::size_t>(y)], 1) << y;
    for (const auto& [first, last] : seen) {
      EXPECT_LT(first, last);  // no empty band
      EXPECT_GE(first, 0);
      EXPECT_LE(last, c.rows);
    }
  }
}

TEST(Workers, ThreadCounts) {
  const int cores = coreCount(1 << 20);
  EXPECT_GE(cores, 1);
  for (int most : {-1, 0, 1, 2, 8, 64}) {
    SCOPED_TRACE(most);
    EXPECT_EQ(coreCount(most), std::min(cores, std::max(most, 1)));
    for (std::size_t items : {0u, 1u, 3u, 1000u}) {
      const int t = workerThreads(items, most);
      EXPECT_EQ(t, std::max(1, std::min<int>(coreCount(most), static_cast<int>(items))));
    }
  }
}

#ifndef _WIN32
// A process kept to some of the cores (taskset, a container's cpuset) counts only those.
TEST(Workers, CoresFollowTheAffinity) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &all)) ++first;
  ASSERT_LT(first, CPU_SETSIZE);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int onOne = usableCores();
  const int countOnOne = coreCount(64);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(onOne, 1);
  EXPECT_EQ(countOnOne, 1);
  EXPECT_EQ(usableCores(), CPU_COUNT(&all));
}
#endif

// Items added while helpers already work, from the caller and from another thread, are each worked
// once, and the caller reads them back in the order they were added.
TEST(ConcurrentWork, ItemsAddedWhileWorkingAreEachWorkedOnce) {
  struct Item {
    int number;
    std::thread::id workedBy{};
    int times = 0;
  };
  for (int helpers : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(helpers) + " helpers");
    ConcurrentWork<Item> work(helpers, [](Item& item) {
      item.workedBy = std::this_thread::get_id();
      ++item.times;
    });
    std::thread other([&] {
      for (int i = 1000; i < 1200; ++i) work.add({i});
    });
    for (int i = 0; i < 200; ++i) work.add({i});
    other.join();
    const auto& items = work.finish();
    ASSERT_EQ(items.size(), 400u);
    std::vector<int> mine, theirs;
    for (const Item& item : items) {
      EXPECT_EQ(item.times, 1) << item.number;
      EXPECT_NE(item.workedBy, std::thread::id{}) << item.number;
      (item.number < 1000 ? mine : theirs).push_back(item.number);
    }
    for (std::size_t i = 0; i < mine.size(); ++i) EXPECT_EQ(mine[i], static_cast<int>(i));
    for (std::size_t i = 0; i < theirs.size(); ++i) EXPECT_EQ(theirs[i], static_cast<int>(1000 + i));
  }
}

TEST(ConcurrentWork, WithoutHelpersTheCallerWorksEveryItemInFinish) {
  const auto caller = std::this_thread::get_id();
  std::vector<std::thread::id> workers;
  ConcurrentWork<int> work(0, [&](int&) { workers.push_back(std::this_thread::get_id()); });
  for (int i = 0; i < 5; ++i) work.add(i);
  EXPECT_TRUE(workers.empty());  // nothing is worked before finish
  work.finish();
  EXPECT_EQ(workers, std::vector<std::thread::id>(5, caller));
}

// finish() rethrows the first exception the work met, this one.
void expectFinishThrows(ConcurrentWork<int>& work, const char* message) {
  try {
    work.finish();
    ADD_FAILURE() << "finish returned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

TEST(ConcurrentWork, TheFirstExceptionReachesTheCallerAfterEveryOtherItem) {
  for (int helpers : {0, 2}) {
    std::atomic<int> worked{0};
    ConcurrentWork<int> work(helpers, [&](int& i) {
      worked.fetch_add(1);
      if (i == 3) throw std::runtime_error("item 3 failed");
    });
    for (int i = 0; i < 10; ++i) work.add(i);
    expectFinishThrows(work, "item 3 failed");
    EXPECT_EQ(worked.load(), 10) << helpers << " helpers";
  }
}

// The lead job runs on a helper before the items waiting at that time, and may add items itself;
// without a helper, or after finish, it is never run.
TEST(ConcurrentWork, TheLeadJobComesFirstOnAHelper) {
  const auto caller = std::this_thread::get_id();
  std::mutex mu;
  std::vector<std::string> order;
  std::thread::id leadOn;
  std::atomic<bool> firstStarted{false}, letFirstEnd{false}, leadDone{false};
  ConcurrentWork<int> work(1, [&](int& i) {
    if (i == 0) {
      firstStarted.store(true);
      while (!letFirstEnd.load()) std::this_thread::yield();
    }
    std::lock_guard lock(mu);
    order.push_back("item " + std::to_string(i));
  });
  work.add(0);
  while (!firstStarted.load()) std::this_thread::yield();  // the helper is busy with item 0
  work.lead([&] {
    {
      std::lock_guard lock(mu);
      leadOn = std::this_thread::get_id();
      order.push_back("lead");
    }
    work.add(100);
    leadDone.store(true);
  });
  work.add(1);
  work.add(2);
  letFirstEnd.store(true);
  while (!leadDone.load()) std::this_thread::yield();
  const auto& items = work.finish();
  EXPECT_NE(leadOn, caller);
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[0], "item 0");
  EXPECT_EQ(order[1], "lead");  // before items 1 and 2, which were waiting
  std::vector<std::string> rest(order.begin() + 2, order.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"item 1", "item 100", "item 2"}));
  EXPECT_EQ(std::vector<int>(items.begin(), items.end()), (std::vector<int>{0, 1, 2, 100}));

  for (int helpers : {0, 1}) {
    std::atomic<int> leads{0};
    ConcurrentWork<int> none(helpers, [](int&) {});
    if (helpers == 1) none.finish();  // closed before the lead comes
    none.lead([&] { leads.fetch_add(1); });
    if (helpers == 0) none.finish();
    EXPECT_EQ(leads.load(), 0) << helpers << " helpers";
  }
}

TEST(ConcurrentWork, AnExceptionOfTheLeadReachesTheCaller) {
  std::atomic<int> worked{0};
  ConcurrentWork<int> work(1, [&](int&) { worked.fetch_add(1); });
  std::atomic<bool> thrown{false};
  work.lead([&] {
    thrown.store(true);
    throw std::runtime_error("the lead failed");
  });
  while (!thrown.load()) std::this_thread::yield();
  for (int i = 0; i < 4; ++i) work.add(i);
  expectFinishThrows(work, "the lead failed");
  EXPECT_EQ(worked.load(), 4);
}

// Leaving without finish (the caller met an exception) drops the items not yet taken and waits for
// the helpers instead of leaving them behind.
TEST(ConcurrentWork, LeavingWithoutFinishDropsWhatIsLeftAndWaits) {
  std::atomic<int> started{0}, done{0};
  {
    ConcurrentWork<int> work(1, [&](int&) {
      started.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      done.fetch_add(1);
    });
    for (int i = 0; i < 50; ++i) work.add(i);
    while (started.load() == 0) std::this_thread::yield();
  }
  EXPECT_EQ(started.load(), done.load());  // nothing is still running
  EXPECT_LT(done.load(), 50);
}

// A chooser decides which waiting item is worked next: the caller alone (no helpers) works them in
// the chooser's order, and the chooser is shown the waiting items in the order they were added.
TEST(ConcurrentWork, TheChooserPicksTheNextItem) {
  struct Case {
    std::vector<int> added;
    std::vector<int> worked;  // by "the largest waiting"
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{4}, {4}},
      {{1, 5, 3}, {5, 3, 1}},
      {{2, 2, 7, 2}, {7, 2, 2, 2}},
  };
  for (const auto& c : cases) {
    std::vector<int> worked;
    std::vector<std::vector<int>> shown;
    ConcurrentWork<int> work(
        0, [&](int& i) { worked.push_back(i); },
        [&](const std::vector<const int*>& waiting, const std::vector<const int*>& working) {
          EXPECT_TRUE(working.empty());  // one thread: nothing else is being worked
          std::vector<int> values;
          for (const int* w : waiting) values.push_back(*w);
          shown.push_back(values);
          return static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin());
        });
    for (int i : c.added) work.add(i);
    const auto& items = work.finish();
    EXPECT_EQ(worked, c.worked);
    EXPECT_EQ(std::vector<int>(items.begin(), items.end()), c.added);  // read back in the added order
    ASSERT_EQ(shown.size(), c.added.size());
    if (!shown.empty()) {
      EXPECT_EQ(shown.front(), c.added);
    }
  }
}

// The chooser is shown what other threads are working at that moment, and a pick past the end of
// the waiting items takes the first one.
TEST(ConcurrentWork, TheChooserSeesTheItemsBeingWorked) {
  std::mutex mu;
  std::condition_variable changed;
  bool firstStarted = false, sawFirst = false;
  std::vector<std::vector<int>> seen;  // the items being worked at each choice after the first
  ConcurrentWork<int> work(
      1,
      [&](int& i) {
        if (i != 1) return;
        std::unique_lock lock(mu);
        firstStarted = true;
        changed.notify_all();
        changed.wait(lock, [&] { return sawFirst; });  // held until the caller has chosen beside it
      },
      [&](const std::vector<const int*>&, const std::vector<const int*>& working) {
        std::lock_guard lock(mu);
        std::vector<int> values;
        for (const int* w : working) values.push_back(*w);
        if (!values.empty()) seen.push_back(values);
        if (values == std::vector<int>{1}) {
          sawFirst = true;
          changed.notify_all();
        }
        return std::size_t{99};
      });
  work.add(1);
  {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return firstStarted; });
  }
  work.add(2);
  work.add(3);
  work.finish();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), std::vector<int>{1});
  for (const auto& s : seen) EXPECT_EQ(s.size(), 1u);  // one other thread, one item at a time
}

TEST(ConcurrentWork, APickPastTheWaitingItemsTakesTheFirst) {
  std::vector<int> worked;
  ConcurrentWork<int> work(
      0, [&](int& i) { worked.push_back(i); },
      [](const std::vector<const int*>& waiting, const std::vector<const int*>&) { return waiting.size(); });
  for (int i : {3, 1, 2}) work.add(i);
  work.finish();
  EXPECT_EQ(worked, (std::vector<int>{3, 1, 2}));
}

}  // namespace
