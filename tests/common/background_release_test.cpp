// Values let go of on the release thread: off the caller's thread and at a lower priority (the idle
// scheduling class on Linux), every one of them, also those still queued when the releaser goes.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/background_release.h"

namespace {

// A value that records on which thread it was freed.
struct Recorder {
  std::mutex mutex;
  std::vector<std::thread::id> freedOn;
  std::vector<int> niceness;  // of the thread that freed each value
  std::vector<int> policy;    // and its scheduling policy
  std::shared_ptr<const void> value(std::chrono::milliseconds slow = {}) {
    return std::shared_ptr<const int>(new int(1), [this, slow](const int* p) {
      std::this_thread::sleep_for(slow);
      delete p;
      const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
      const int scheduled = ::sched_getscheduler(0);
      std::lock_guard lock(mutex);
      freedOn.push_back(std::this_thread::get_id());
      niceness.push_back(nice);
      policy.push_back(scheduled);
    });
  }
  std::size_t freed() {
    std::lock_guard lock(mutex);
    return freedOn.size();
  }
};

TEST(BackgroundRelease, TheLastReferenceIsDroppedOffTheCallersThread) {
  Recorder r;
  BackgroundRelease release;
  release.add(r.value());
  for (int i = 0; i < 500 && r.freed() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(r.freed(), 1u);
  EXPECT_NE(r.freedOn[0], std::this_thread::get_id());
  EXPECT_GE(r.niceness[0], kReleaseNice);
#ifdef __linux__
  EXPECT_EQ(r.policy[0], SCHED_IDLE);
#endif
}

TEST(BackgroundRelease, AReferenceHeldElsewhereKeepsTheValue) {
  Recorder r;
  std::shared_ptr<const void> kept = r.value();
  {
    BackgroundRelease release;
    release.add(kept);
  }
  EXPECT_EQ(r.freed(), 0u);
  kept.reset();
  EXPECT_EQ(r.freed(), 1u);
}

TEST(BackgroundRelease, EverythingQueuedIsFreedBeforeTheReleaserGoes) {
  Recorder r;
  {
    BackgroundRelease release;
    for (int i = 0; i < 20; ++i) release.add(r.value(std::chrono::milliseconds(1)));
  }
  EXPECT_EQ(r.freed(), 20u);
  for (const auto& id : r.freedOn) EXPECT_NE(id, std::this_thread::get_id());
}

// Waits (a bounded while) until n values are freed; the count then.
std::size_t freedAfterWaiting(Recorder& r, std::size_t n) {
  for (int i = 0; i < 2500 && r.freed() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return r.freed();
}

// Held values wait for releaseHeld() (the hold limit here is far beyond the test's length), then go
// on the release thread; values added meanwhile do not wait for them.
TEST(BackgroundRelease, HeldValuesWaitForTheirRelease) {
  Recorder r;
  BackgroundRelease release(std::chrono::hours(1));
  release.hold(r.value());
  release.hold(r.value());
  release.add(r.value());
  EXPECT_EQ(freedAfterWaiting(r, 1), 1u);  // the added value only
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(r.freed(), 1u);
  release.releaseHeld();
  ASSERT_EQ(freedAfterWaiting(r, 3), 3u);
  for (const auto& id : r.freedOn) EXPECT_NE(id, std::this_thread::get_id());
  for (const int nice : r.niceness) EXPECT_GE(nice, kReleaseNice);
#ifdef __linux__
  for (const int scheduled : r.policy) EXPECT_EQ(scheduled, SCHED_IDLE);
#endif
  // Nothing held: harmless. A value held after a release waits for the next one.
  release.releaseHeld();
  release.hold(r.value());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(r.freed(), 3u);
  release.releaseHeld();
  EXPECT_EQ(freedAfterWaiting(r, 4), 4u);
}

// Without releaseHeld(), a held value goes once the hold limit has passed, or when the releaser goes.
TEST(BackgroundRelease, HeldValuesGoAtTheLimitOrWithTheReleaser) {
  struct Case {
    std::chrono::milliseconds limit;
    bool destroy;  // the releaser goes at once
  };
  const std::vector<Case> cases = {{std::chrono::milliseconds(1), false}, {std::chrono::milliseconds(30), false},
                                   {std::chrono::hours(1), true}};
  for (const auto& c : cases) {
    Recorder r;
    {
      BackgroundRelease release(c.limit);
      release.hold(r.value());
      release.hold(r.value());
      if (!c.destroy) {
        EXPECT_EQ(freedAfterWaiting(r, 2), 2u) << c.limit.count();
      }
    }
    EXPECT_EQ(r.freed(), 2u) << c.limit.count();
    for (const auto& id : r.freedOn) EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(BackgroundRelease, AnEmptyReferenceIsHarmless) {
  BackgroundRelease release;
  release.add(nullptr);
}

}  // namespace
