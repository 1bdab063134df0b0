// Threads that serve requests: every connection with a complete request gets a thread at once (an
// open event stream never keeps another request waiting) up to a bound, and threads that finish
// wait a while for the next one instead of ending, so a burst of requests (a grid of thumbnails)
// does not pay for starting and tearing down a thread each. At the bound, whoever hands a
// connection over (the accepting thread, the waiter of request heads) waits for a free thread, and
// new connections wait in the listener's backlog meanwhile.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <httplib.h>

#include "common/limits.h"

class ConnectionThreads : public httplib::TaskQueue {
 public:
  // stopping: true once the server no longer accepts; a connection that would wait for a free
  // thread then runs on the caller's thread (the server closes it at once).
  explicit ConnectionThreads(std::chrono::milliseconds idleLimit = std::chrono::seconds(10),
                             int maxThreads = limits::kMaxConnectionThreads,
                             std::function<bool()> stopping = {});
  ~ConnectionThreads() override;

  // Runs fn on an idle thread, or on a new one when none is idle; at the bound, waits until a
  // thread is free. When no thread can be started, fn runs on the caller's thread rather than
  // being dropped.
  void enqueue(std::function<void()> fn) override;

  // Idle threads end; connections already handed over are still served. Never waits for them.
  void shutdown() override;

  // Threads alive, busy or idle (for tests).
  int threads() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::function<bool()> stopping_;
};
