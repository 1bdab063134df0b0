// WorkTeam: helper threads made once and kept for job after job, such as the steps of opening a
// folder again and again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A thread made for a step can wait a millisecond or more before the system first runs it (several
// where the system first puts it beside its busy maker), while a thread that already exists and
// waits is running again within microseconds of being woken. A team's helpers wait between jobs.
// One job at a time, started and waited for by one thread at a time.
class WorkTeam {
 public:
  // helpers threads, fewer when no more can be had (none when helpers < 1).
  explicit WorkTeam(int helpers);
  WorkTeam(const WorkTeam&) = delete;
  WorkTeam& operator=(const WorkTeam&) = delete;
  // Waits for a job still running, then stops the helpers.
  ~WorkTeam();

  int helpers() const { return static_cast<int>(threads_.size()); }

  // Runs job once on every helper while the caller goes on; the next start() comes after wait().
  // Without helpers, job does not run.
  void start(std::function<void()> job);
  // Returns once every helper is done with the job started last, and rethrows the first exception
  // one of them met.
  void wait();

  // Calls work(i) once for every i below count, handed out in index order to the helpers and the
  // calling thread; returns when every item is done, and rethrows the first exception an item met.
  void forEachItem(std::size_t count, const std::function<void(std::size_t)>& work);

 private:
  void help();

  std::mutex mutex_;
  std::condition_variable wake_;  // a job has come, or the team stops
  std::condition_variable done_;  // every helper is done with the job
  std::uint64_t started_ = 0;     // jobs started so far
  int running_ = 0;               // helpers still on the current job
  std::function<void()> job_;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};
