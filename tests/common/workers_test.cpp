// Work shared out among threads: every item once, the stop after a failed item, row bands that
// cover every row once, and the thread counts.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "common/workers.h"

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

}  // namespace
