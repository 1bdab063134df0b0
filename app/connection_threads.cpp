#include "app/connection_threads.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

struct ConnectionThreads::State {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  std::condition_variable freed;  // a thread became idle or ended
  std::chrono::milliseconds idleLimit{};
  int maxThreads = 0;
  int idle = 0;
  int alive = 0;
  bool stopping = false;
};

namespace {

using State = ConnectionThreads::State;

// Runs the first task, then the tasks handed over while idle, until idle for too long or stopped.
// The state is shared with the queue, so a thread may outlive the server that started it.
void work(const std::shared_ptr<State>& s, std::function<void()> first) {
  first();
  first = nullptr;
  std::unique_lock lock(s->m);
  for (;;) {
    ++s->idle;
    s->freed.notify_one();
    const bool woken =
        s->cv.wait_for(lock, s->idleLimit, [&] { return !s->tasks.empty() || s->stopping; });
    --s->idle;
    if (s->tasks.empty()) {
      if (!woken || s->stopping) break;
      continue;
    }
    auto task = std::move(s->tasks.front());
    s->tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // the connection's resources go before the thread waits again
    lock.lock();
  }
  --s->alive;
  s->freed.notify_one();
}

// How often an accepting thread that waits for a free thread looks whether the server stops.
constexpr auto kStopCheck = std::chrono::milliseconds(50);

}  // namespace

ConnectionThreads::ConnectionThreads(std::chrono::milliseconds idleLimit, int maxThreads,
                                     std::function<bool()> stopping)
    : state_(std::make_shared<State>()), stopping_(std::move(stopping)) {
  state_->idleLimit = idleLimit;
  state_->maxThreads = maxThreads < 1 ? 1 : maxThreads;
}

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::function<void()> fn) {
  {
    std::unique_lock lock(state_->m);
    // At the bound: wait for a thread to become idle or end.
    while (!state_->stopping && state_->alive >= state_->maxThreads &&
           static_cast<std::size_t>(state_->idle) <= state_->tasks.size()) {
      if (stopping_ && stopping_()) {
        lock.unlock();
        fn();
        return;
      }
      state_->freed.wait_for(lock, kStopCheck);
    }
    // Tasks already waiting will take idle threads first.
    if (!state_->stopping && static_cast<std::size_t>(state_->idle) > state_->tasks.size()) {
      state_->tasks.push_back(std::move(fn));
      state_->cv.notify_one();
      return;
    }
    ++state_->alive;
  }
  auto task = std::make_shared<std::function<void()>>(std::move(fn));
  try {
    std::thread([s = state_, task] { work(s, std::move(*task)); }).detach();
  } catch (const std::system_error&) {
    {
      std::lock_guard lock(state_->m);
      --state_->alive;
    }
    (*task)();  // out of threads: serve this connection on the accepting thread
  }
}

void ConnectionThreads::shutdown() {
  std::lock_guard lock(state_->m);
  state_->stopping = true;
  state_->cv.notify_all();
}

int ConnectionThreads::threads() const {
  std::lock_guard lock(state_->m);
  return state_->alive;
}
