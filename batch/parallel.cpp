/*
 * Shares the items out through one atomic counter, so each index is taken once and a thread that
 * finishes early takes the next. The calling thread works too, then joins the others.
 */
#include "batch/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "common/limits.h"

void forEachItem(std::size_t count, const std::function<void(std::size_t)>& work) {
  // hardware_concurrency may return 0, which the clamp raises to 1.
  const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, limits::kMaxBatchWorkers);
  const std::size_t threads = std::max<std::size_t>(1, std::min(cores, count));
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  std::vector<std::thread> workers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // no thread to be had: the calling thread does the rest
    }
  }
  run();
  for (std::thread& t : workers) t.join();
}
