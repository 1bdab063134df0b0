// Runs one job per item on a worker per core.
#pragma once

#include <cstddef>
#include <functional>

// Calls work(i) for every i below count, on up to limits::kMaxBatchWorkers threads (one per core);
// work must be safe to run concurrently for different items. Returns when every item is done.
void forEachItem(std::size_t count, const std::function<void(std::size_t)>& work);
