/*
 * Helper threads sleep in help() between jobs; start() hands all of them the same job and wait()
 * blocks until the last one has finished. mutex_ guards the counters and flags they share, but a
 * helper calls job_ without holding it, so start() must not run again before wait() has returned.
 */
#include "common/work_team.h"

#include <atomic>
#include <utility>

WorkTeam::WorkTeam(int helpers) {
  for (int t = 0; t < helpers; ++t) {
    try {
      threads_.emplace_back([this] { help(); });
    } catch (const std::exception&) {
      break;  // no thread to be had: the calling thread does the work of the missing ones
    }
  }
}

WorkTeam::~WorkTeam() {
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkTeam::start(std::function<void()> job) {
  if (threads_.empty()) return;
  {
    std::lock_guard lock(mutex_);
    job_ = std::move(job);
    running_ = helpers();
    ++started_;
  }
  wake_.notify_all();
}

void WorkTeam::wait() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return running_ == 0; });
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WorkTeam::forEachItem(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::mutex failing;
  std::exception_ptr failure;
  // The helpers reach next, failing and failure through references into this stack frame.
  // Exceptions from work are therefore caught here, so that wait() is reached before the frame
  // goes.
  const auto take = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard lock(failing);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  if (count > 1) start(take);
  take();
  if (count > 1) wait();
  if (failure) std::rethrow_exception(failure);
}

void WorkTeam::help() {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Comparing counts means a helper that was not yet waiting when the wake-up came still finds
      // the job: seen 3 against started_ 4.
      wake_.wait(lock, [&] { return started_ != seen || stopping_; });
      if (started_ == seen) return;  // stopping, with no job left
      seen = started_;
    }
    // job_ is not replaced before every helper is done with it.
    try {
      job_();
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    if (--running_ == 0) done_.notify_all();
  }
}
