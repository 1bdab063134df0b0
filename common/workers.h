// Work shared out among threads: items handed out one at a time, and image rows in bands.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/work_team.h"

// The cores this process may run on (the machine's cores, less those its affinity leaves out).
int usableCores();

// The usable cores, at least 1 and at most most.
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

// Items worked by helper threads while the caller is still finding more. add() queues an item;
// finish() says that no more will come, works what is left on the calling thread too, waits until
// every item is done and rethrows the first exception a helper met. Each item is worked exactly
// once, by work(item), on whichever thread takes it. A free thread takes the item that choose picks
// among those waiting (in the order they were added), given those being worked at that moment; without
// choose, the one added first. The items stay in the object, in the order they were added, for the
// caller to read after finish(). lead() gives the helpers a job that comes before the items.
template <class Item>
class ConcurrentWork {
 public:
  // The place in waiting (never empty) of the item to work next.
  using Choose = std::function<std::size_t(const std::vector<const Item*>& waiting, const std::vector<const Item*>& working)>;

  // On helpers threads of its own (fewer when no more can be had: the calling thread does the rest
  // in finish()).
  ConcurrentWork(int helpers, std::function<void(Item&)> work, Choose choose = {})
      : ownTeam_(std::make_unique<WorkTeam>(helpers)), team_(*ownTeam_), work_(std::move(work)), choose_(std::move(choose)) {
    team_.start([this] { help(); });
  }
  // On the helpers of team, which takes no other job until finish() or the end of this object.
  ConcurrentWork(WorkTeam& team, std::function<void(Item&)> work, Choose choose = {})
      : team_(team), work_(std::move(work)), choose_(std::move(choose)) {
    team_.start([this] { help(); });
  }
  ConcurrentWork(const ConcurrentWork&) = delete;
  ConcurrentWork& operator=(const ConcurrentWork&) = delete;
  // Without finish() (the caller is leaving on an exception), items not yet taken are dropped.
  ~ConcurrentWork() {
    close(true);
    try {
      team_.wait();
    } catch (...) {
      // Leaving on an exception already: only the helpers' end matters here.
    }
  }

  void add(Item item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));  // references to earlier items stay valid
      waiting_.push_back(&items_.back());
    }
    wake_.notify_one();
  }

  // A job for a helper to run before it takes another item (one that finds more items, say): the
  // first helper to look for work takes it. It is dropped when there is no helper, and when finish()
  // comes before a helper took it.
  void lead(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || team_.helpers() == 0) return;
      lead_ = std::move(job);
    }
    wake_.notify_one();
  }

  std::deque<Item>& finish() {
    close(false);
    while (Item* item = take()) run(*item);
    team_.wait();
    if (failure_) std::rethrow_exception(failure_);
    return items_;
  }

 private:
  // The item to work next among those nobody has taken yet (counted as being worked from now on), or
  // null once every item is taken and none can come. Given job, a helper's, the lead job comes first:
  // it is moved to job and null returned.
  Item* take(std::function<void()>* job = nullptr) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this, job] { return !waiting_.empty() || closed_ || (job && lead_); });
    if (job && lead_) {
      *job = std::exchange(lead_, nullptr);
      return nullptr;
    }
    if (waiting_.empty()) return nullptr;
    std::size_t pick = choose_ ? choose_(waiting_, working_) : 0;
    if (pick >= waiting_.size()) pick = 0;
    Item* item = const_cast<Item*>(waiting_[pick]);
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(pick));
    working_.push_back(item);
    return item;
  }

  void run(Item& item) {
    guarded([&] { work_(item); });
    std::lock_guard lock(mutex_);
    working_.erase(std::find(working_.begin(), working_.end(), &item));
  }

  // Runs f, keeping the first exception any work met for finish().
  template <class F>
  void guarded(F&& f) {
    try {
      f();
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
  }

  void help() {
    for (;;) {
      std::function<void()> job;
      Item* item = take(&job);
      if (job) {
        guarded(job);
      } else if (item) {
        run(*item);
      } else {
        return;
      }
    }
  }

  // No more items will come: the helpers stop once they find nothing left (at once when drop).
  void close(bool drop) {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      lead_ = nullptr;
      if (drop) waiting_.clear();
    }
    wake_.notify_all();
  }

  std::unique_ptr<WorkTeam> ownTeam_;  // only when made without a team
  WorkTeam& team_;
  std::function<void(Item&)> work_;
  Choose choose_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> items_;
  std::vector<const Item*> waiting_;  // not yet taken, in the order they were added
  std::vector<const Item*> working_;
  std::function<void()> lead_;
  bool closed_ = false;
  std::exception_ptr failure_;
};
