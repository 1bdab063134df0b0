// A team of helper threads kept for job after job: every item once, the same threads from job to
// job, exceptions, the end of the team, and ConcurrentWork on a team.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/work_team.h"
#include "common/workers.h"

namespace {

TEST(WorkTeam, EveryItemOnceInJobAfterJob) {
  for (int helpers : {0, 1, 3}) {
    WorkTeam team(helpers);
    EXPECT_EQ(team.helpers(), helpers);
    for (int job = 0; job < 4; ++job) {
      for (std::size_t count : {0u, 1u, 2u, 7u, 100u}) {
        SCOPED_TRACE(std::to_string(count) + " items, job " + std::to_string(job) + ", " + std::to_string(helpers) + " helpers");
        std::vector<std::atomic<int>> calls(count);
        team.forEachItem(count, [&](std::size_t i) { calls[i].fetch_add(1); });
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << i;
      }
    }
  }
}

// The thread other than the caller's that takes part in a job of two items, each of which waits
// until both have begun: with one helper, the helper takes the other.
std::thread::id helperOfJob(WorkTeam& team) {
  std::atomic<int> begun{0};
  std::mutex mu;
  std::thread::id helper;
  const std::thread::id caller = std::this_thread::get_id();
  team.forEachItem(2, [&](std::size_t) {
    begun.fetch_add(1);
    while (begun.load() < 2) std::this_thread::yield();
    if (std::this_thread::get_id() != caller) {
      std::lock_guard lock(mu);
      helper = std::this_thread::get_id();
    }
  });
  return helper;
}

TEST(WorkTeam, TheSameHelperTakesPartInEveryJob) {
  WorkTeam team(1);
  const std::thread::id first = helperOfJob(team);
  EXPECT_NE(first, std::thread::id());
  EXPECT_NE(first, std::this_thread::get_id());
  EXPECT_EQ(helperOfJob(team), first);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // long asleep
  EXPECT_EQ(helperOfJob(team), first);
}

TEST(WorkTeam, AnItemsExceptionReachesTheCallerAfterTheOtherItems) {
  for (int helpers : {0, 2}) {
    SCOPED_TRACE(std::to_string(helpers) + " helpers");
    WorkTeam team(helpers);
    std::atomic<int> done{0};
    try {
      team.forEachItem(20, [&](std::size_t i) {
        if (i == 5) throw std::runtime_error("item 5 failed");
        done.fetch_add(1);
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 5 failed");
    }
    EXPECT_EQ(done.load(), 19);
    // The team goes on working.
    std::atomic<int> after{0};
    team.forEachItem(10, [&](std::size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 10);
  }
}

TEST(WorkTeam, AStartedJobsExceptionReachesWaitOnce) {
  WorkTeam team(2);
  team.start([] { throw std::runtime_error("the job failed"); });
  try {
    team.wait();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the job failed");
  }
  EXPECT_NO_THROW(team.wait());
  std::atomic<int> runs{0};
  team.start([&] { runs.fetch_add(1); });
  team.wait();
  EXPECT_EQ(runs.load(), 2);  // once on each helper
}

TEST(WorkTeam, WithoutHelpersAStartedJobDoesNotRun) {
  WorkTeam team(0);
  bool ran = false;
  team.start([&] { ran = true; });
  team.wait();
  EXPECT_FALSE(ran);
}

TEST(WorkTeam, TheEndWaitsForARunningJob) {
  std::atomic<bool> finished{false};
  {
    WorkTeam team(1);
    team.start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished.store(true);
    });
  }
  EXPECT_TRUE(finished.load());
}

TEST(WorkTeam, ConcurrentWorkOnATeamLeavesItReadyForTheNextJob) {
  WorkTeam team(1);
  {
    ConcurrentWork<int> work(team, [](int& i) { i *= 2; });
    for (int i = 1; i <= 50; ++i) work.add(i);
    int sum = 0;
    for (const int i : work.finish()) sum += i;
    EXPECT_EQ(sum, 50 * 51);
  }
  {
    // Left without finish(): what is left is dropped, and the helper is back with the team.
    ConcurrentWork<int> dropped(team, [](int&) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    for (int i = 0; i < 20; ++i) dropped.add(i);
  }
  {
    // The lead job runs on the team's helper.
    ConcurrentWork<int> led(team, [](int&) {});
    std::atomic<bool> onHelper{false}, ran{false};
    const std::thread::id caller = std::this_thread::get_id();
    led.lead([&] {
      onHelper.store(std::this_thread::get_id() != caller);
      ran.store(true);
    });
    // Waited for before finish(), which would drop a lead job not yet taken.
    for (int waited = 0; !ran.load() && waited < 5000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    led.finish();
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(onHelper.load());
  }
  std::set<std::size_t> seen;
  std::mutex mu;
  team.forEachItem(30, [&](std::size_t i) {
    std::lock_guard lock(mu);
    seen.insert(i);
  });
  EXPECT_EQ(seen.size(), 30u);
}

}  // namespace
