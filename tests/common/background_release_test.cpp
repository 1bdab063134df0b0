// Values let go of on the release thread: off the caller's thread and at a lower priority, every
// one of them, also those still queued when the releaser goes.
#include <gtest/gtest.h>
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
  std::shared_ptr<const void> value(std::chrono::milliseconds slow = {}) {
    return std::shared_ptr<const int>(new int(1), [this, slow](const int* p) {
      std::this_thread::sleep_for(slow);
      delete p;
      const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
      std::lock_guard lock(mutex);
      freedOn.push_back(std::this_thread::get_id());
      niceness.push_back(nice);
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

TEST(BackgroundRelease, AnEmptyReferenceIsHarmless) {
  BackgroundRelease release;
  release.add(nullptr);
}

}  // namespace
