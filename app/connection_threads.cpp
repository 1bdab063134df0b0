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
  std::chrono::milliseconds idleLimit{};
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
}

}  // namespace

ConnectionThreads::ConnectionThreads(std::chrono::milliseconds idleLimit) : state_(std::make_shared<State>()) {
  state_->idleLimit = idleLimit;
}

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::function<void()> fn) {
  {
    std::lock_guard lock(state_->m);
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
