// Values let go of on a thread of their own, so that a request does not wait while a large value
// (an index of tens of thousands of entries) is freed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/limits.h"

// The release thread's niceness: freeing can wait while requests run (on Linux it runs in the idle
// scheduling class besides, only when no other thread wants the core).
inline constexpr int kReleaseNice = 10;
// How long a held value waits at most for releaseHeld().
inline constexpr std::chrono::milliseconds kReleaseHoldLimit{limits::kReleaseHoldMs};

class BackgroundRelease {
 public:
  explicit BackgroundRelease(std::chrono::milliseconds holdLimit = kReleaseHoldLimit) : holdLimit_(holdLimit) {}
  BackgroundRelease(const BackgroundRelease&) = delete;
  BackgroundRelease& operator=(const BackgroundRelease&) = delete;
  // Lets go of whatever is still queued and waits for the thread.
  ~BackgroundRelease();

  // Drops this reference on the release thread (started with the first value). When no thread can
  // be had, the reference is dropped here.
  void add(std::shared_ptr<const void> value);

  // The same, but the reference is dropped only once releaseHeld() is called or holdLimit has passed
  // since it was held, whichever comes first: freeing a large value while the requests that follow
  // it are served would take the processor and the allocator from them.
  void hold(std::shared_ptr<const void> value);

  // The values held so far are dropped now (on the release thread).
  void releaseHeld();

 private:
  void run();
  // Moves the held values to the queue (the lock held).
  void queueHeld();
  // Starts the thread with the first value; false (the lock let go) when no thread can be had.
  bool started(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<const void>> queued_;
  std::vector<std::shared_ptr<const void>> held_;
  std::chrono::steady_clock::time_point heldSince_{};  // when the oldest held value was held
  std::chrono::milliseconds holdLimit_;
  bool stopping_ = false;
  std::thread thread_;
};
