#include "common/background_release.h"

#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <utility>

BackgroundRelease::~BackgroundRelease() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void BackgroundRelease::add(std::shared_ptr<const void> value) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::exception&) {
      lock.unlock();
      value.reset();  // no thread to be had: let go of it here
      return;
    }
  }
  queued_.push_back(std::move(value));
  lock.unlock();
  wake_.notify_one();
}

void BackgroundRelease::run() {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kReleaseNice);  // only this thread
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    std::vector<std::shared_ptr<const void>> batch;
    batch.swap(queued_);
    const bool last = stopping_;
    lock.unlock();
    batch.clear();  // the values are freed here, outside the lock
    lock.lock();
    if (last && queued_.empty()) return;
  }
}
