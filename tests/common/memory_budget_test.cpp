// MemoryBudget: reservations that wait while the budget is spent, in the order of asking; small ones
// that never wait; the budget's size for a machine.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "common/limits.h"
#include "common/memory_budget.h"

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMiB = 1024 * 1024;

// Waits until n reservations are waiting (the budget's own count, no timing).
void untilWaiting(const MemoryBudget& b, int n) {
  while (b.waiting() < n) std::this_thread::yield();
}

TEST(MemoryBudget, ReservationsWaitUntilTheyFit) {
  MemoryBudget b(100 * kMiB, 8 * kMiB);
  MemoryBudget::Lease first = b.reserve(60 * kMiB);
  EXPECT_EQ(first.bytes(), 60 * kMiB);
  EXPECT_EQ(b.inUse(), 60 * kMiB);
  std::atomic<bool> granted{false};
  auto second = std::async(std::launch::async, [&] {
    MemoryBudget::Lease l = b.reserve(50 * kMiB);
    granted = true;
    return l.bytes();
  });
  untilWaiting(b, 1);
  EXPECT_FALSE(granted);
  // A reservation under the small threshold passes at once, even now.
  {
    MemoryBudget::Lease small = b.reserve(8 * kMiB - 1);
    EXPECT_EQ(small.bytes(), 8 * kMiB - 1);
    EXPECT_EQ(b.waiting(), 1);
  }
  first.release();
  EXPECT_EQ(second.get(), 50 * kMiB);
  EXPECT_TRUE(granted);
  EXPECT_EQ(b.inUse(), 0);
}

TEST(MemoryBudget, MoreThanTheWholeBudgetRunsAloneAndNeverDeadlocks) {
  MemoryBudget b(100 * kMiB, 8 * kMiB);
  {
    // Alone: granted at once, cut to the whole budget.
    MemoryBudget::Lease huge = b.reserve(5000 * kMiB);
    EXPECT_EQ(huge.bytes(), 100 * kMiB);
    EXPECT_EQ(b.inUse(), 100 * kMiB);
  }
  MemoryBudget::Lease some = b.reserve(10 * kMiB);
  auto huge = std::async(std::launch::async, [&] { return b.reserve(5000 * kMiB).bytes(); });
  untilWaiting(b, 1);
  some.release();
  EXPECT_EQ(huge.get(), 100 * kMiB);
  EXPECT_EQ(b.inUse(), 0);
}

TEST(MemoryBudget, FirstComeFirstServed) {
  MemoryBudget b(100 * kMiB, 8 * kMiB);
  MemoryBudget::Lease held = b.reserve(80 * kMiB);
  std::vector<int> order;
  std::mutex orderMu;
  auto take = [&](std::int64_t bytes, int id) {
    MemoryBudget::Lease l = b.reserve(bytes);
    std::lock_guard lock(orderMu);
    order.push_back(id);
  };
  // The large one asks first; the one asking later would fit beside the held lease, yet waits its turn.
  auto large = std::async(std::launch::async, take, 90 * kMiB, 1);
  untilWaiting(b, 1);
  auto later = std::async(std::launch::async, take, 15 * kMiB, 2);
  untilWaiting(b, 2);
  held.release();
  large.get();
  later.get();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MemoryBudget, ShrinkingALeaseLetsOthersIn) {
  MemoryBudget b(100 * kMiB, 8 * kMiB);
  MemoryBudget::Lease l = b.reserve(90 * kMiB);
  auto other = std::async(std::launch::async, [&] { return b.reserve(50 * kMiB).bytes(); });
  untilWaiting(b, 1);
  l.shrinkTo(60 * kMiB);  // still no room: 60 + 50 > 100
  EXPECT_EQ(b.inUse(), 60 * kMiB);
  EXPECT_EQ(b.waiting(), 1);
  l.shrinkTo(120 * kMiB);  // a lease never grows
  EXPECT_EQ(l.bytes(), 60 * kMiB);
  l.shrinkTo(20 * kMiB);
  EXPECT_EQ(other.get(), 50 * kMiB);
  // Moving a lease moves the reservation; it is given back once.
  MemoryBudget::Lease moved = std::move(l);
  EXPECT_EQ(l.bytes(), 0);
  EXPECT_EQ(moved.bytes(), 20 * kMiB);
  MemoryBudget::Lease assigned;
  assigned = std::move(moved);
  EXPECT_EQ(b.inUse(), 20 * kMiB);
  assigned.release();
  assigned.release();
  EXPECT_EQ(b.inUse(), 0);
}

TEST(MemoryBudget, SizedFromTheMachine) {
  constexpr std::int64_t kGiB = 1024 * kMiB;
  const struct {
    std::int64_t physical, budget;
  } cases[] = {
      {0, limits::kBudgetFloorBytes},              // unknown
      {1 * kGiB, limits::kBudgetFloorBytes},       // 1/8 is below the floor
      {4 * kGiB, 512 * kMiB},                      // 1/8
      {24 * kGiB, limits::kBudgetCapBytes},        // 1/8 is above the cap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.physical);
    EXPECT_EQ(budgetForMemory(c.physical), c.budget);
  }
  EXPECT_GT(physicalMemory(), 0);
}

}  // namespace
