// Work shared out among threads: items handed out one at a time, and image rows in bands.
#pragma once

#include <cstddef>
#include <functional>

// The machine's cores, at least 1 and at most most.
int coreCount(int most);

// Threads for a job of items: one per core up to most, never more than there are items, at least 1.
int workerThreads(std::size_t items, int most);

// Calls work(i) once for every i below count, on threads threads (the calling thread one of them;
// fewer when no more can be had). Items are handed out in index order; work must be safe to run
// concurrently for different items. Returns when every item is done.
void forEachItem(std::size_t count, int threads, const std::function<void(std::size_t)>& work);

// The same where work(i) returns false when item i failed: items after the first failed one (in
// index order) are no longer started, while every item before it still is, so that the first failure
// is the one a run in order would meet.
void forEachItemUntilFailure(std::size_t count, int threads, const std::function<bool(std::size_t)>& work);

// Calls band(first, last) for contiguous bands of rows that together cover [0, rows), one band per
// thread (threads limited to 1..rows; the calling thread takes the last band and whatever a thread
// that could not be had would have taken). For work where every row is independent of the others,
// so that the result does not depend on the split.
void forEachRowBand(int rows, int threads, const std::function<void(int first, int last)>& band);
