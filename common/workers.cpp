#include "common/workers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sched.h>
#endif

namespace {

// Runs job on threads - 1 new threads and on the calling thread, then waits for them all.
template <class Job>
void onThreads(int threads, const Job& job) {
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(job);
    } catch (const std::exception&) {
      break;  // no thread to be had: the calling thread does the rest
    }
  }
  job();
  for (std::thread& w : workers) w.join();
}

}  // namespace

int usableCores() {
#ifndef _WIN32
  // The cores this process may run on (taskset, a container's cpuset), not every core the machine
  // has: more threads than that only take turns on the same cores.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    if (const int n = CPU_COUNT(&set); n > 0) return n;
  }
#endif
  return static_cast<int>(std::thread::hardware_concurrency());
}

int coreCount(int most) { return std::clamp(usableCores(), 1, std::max(most, 1)); }

int workerThreads(std::size_t items, int most) {
  return std::max(1, static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(coreCount(most)), items)));
}

void forEachItem(std::size_t count, int threads, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  onThreads(threads, [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
  });
}

void forEachItemUntilFailure(std::size_t count, int threads, const std::function<bool(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> firstFailure{count};
  onThreads(threads, [&] {
    // Items after a failed one are not needed: only an earlier failure could still matter.
    for (std::size_t i; (i = next.fetch_add(1)) < firstFailure.load();) {
      if (work(i)) continue;
      for (std::size_t f = firstFailure.load(); i < f && !firstFailure.compare_exchange_weak(f, i);) {
      }
    }
  });
}

void forEachRowBand(int rows, int threads, const std::function<void(int first, int last)>& band) {
  if (rows <= 0) return;
  threads = std::clamp(threads, 1, rows);
  std::vector<std::thread> workers;
  int done = 0;  // rows handed out so far
  for (int t = 1; t < threads; ++t) {
    const int first = static_cast<int>(static_cast<long long>(rows) * (t - 1) / threads);
    const int last = static_cast<int>(static_cast<long long>(rows) * t / threads);
    try {
      workers.emplace_back([&band, first, last] { band(first, last); });
    } catch (const std::exception&) {
      break;  // no thread to be had: the calling thread does the rest
    }
    done = last;
  }
  band(done, rows);
  for (std::thread& w : workers) w.join();
}
