#include "common/background_release.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <iterator>
#include <utility>

BackgroundRelease::~BackgroundRelease() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool BackgroundRelease::started(std::unique_lock<std::mutex>& lock) {
  if (thread_.joinable()) return true;
  try {
    thread_ = std::thread([this] { run(); });
    return true;
  } catch (const std::exception&) {
    lock.unlock();
    return false;
  }
}

void BackgroundRelease::add(std::shared_ptr<const void> value) {
  std::unique_lock lock(mutex_);
  if (!started(lock)) {
    value.reset();  // no thread to be had: let go of it here
    return;
  }
  queued_.push_back(std::move(value));
  lock.unlock();
  wake_.notify_one();
}

void BackgroundRelease::hold(std::shared_ptr<const void> value) {
  std::unique_lock lock(mutex_);
  if (!started(lock)) {
    value.reset();
    return;
  }
  if (held_.empty()) heldSince_ = std::chrono::steady_clock::now();
  held_.push_back(std::move(value));
  lock.unlock();
  wake_.notify_one();  // the thread now waits until the limit
}

void BackgroundRelease::queueHeld() {
  queued_.insert(queued_.end(), std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.end()));
  held_.clear();
}

void BackgroundRelease::releaseHeld() {
  std::unique_lock lock(mutex_);
  if (held_.empty()) return;
  queueHeld();
  lock.unlock();
  wake_.notify_one();
}

void BackgroundRelease::run() {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kReleaseNice);  // only this thread
#ifdef __linux__
  // Only time no other thread wants: a request's thread takes the core from this one at once, and
  // the system counts a core that runs only this one as idle when it places a thread it wakes (a
  // helper of the next open, a reply's client), instead of crowding that thread onto a busy core.
  const sched_param none{};
  ::sched_setscheduler(0, SCHED_IDLE, &none);  // only this thread
#endif
  std::unique_lock lock(mutex_);
  for (;;) {
    if (held_.empty() || stopping_) {
      wake_.wait(lock, [this] { return stopping_ || !queued_.empty() || !held_.empty(); });
    } else {
      wake_.wait_until(lock, heldSince_ + holdLimit_, [this] { return stopping_ || !queued_.empty() || held_.empty(); });
    }
    // Held values go with the rest once their time is up, or when the releaser goes.
    if (!held_.empty() && (stopping_ || std::chrono::steady_clock::now() >= heldSince_ + holdLimit_)) queueHeld();
    std::vector<std::shared_ptr<const void>> batch;
    batch.swap(queued_);
    const bool last = stopping_;
    lock.unlock();
    batch.clear();  // the values are freed here, outside the lock
    lock.lock();
    if (last && queued_.empty() && held_.empty()) return;
  }
}
