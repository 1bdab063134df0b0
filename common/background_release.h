// Values let go of on a thread of their own, so that a request does not wait while a large value
// (an index of tens of thousands of entries) is freed.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The release thread's niceness: freeing can wait while requests run.
inline constexpr int kReleaseNice = 10;

class BackgroundRelease {
 public:
  BackgroundRelease() = default;
  BackgroundRelease(const BackgroundRelease&) = delete;
  BackgroundRelease& operator=(const BackgroundRelease&) = delete;
  // Lets go of whatever is still queued and waits for the thread.
  ~BackgroundRelease();

  // Drops this reference on the release thread (started with the first value). When no thread can
  // be had, the reference is dropped here.
  void add(std::shared_ptr<const void> value);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<const void>> queued_;
  bool stopping_ = false;
  std::thread thread_;
};
