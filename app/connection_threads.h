// Threads for the server's connections: every connection gets a thread at once (an open event
// stream never keeps another request waiting), and threads that finish a connection wait a while
// for the next one instead of ending, so a burst of requests (a grid of thumbnails) does not pay
// for starting and tearing down a thread per connection.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <httplib.h>

class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::chrono::milliseconds idleLimit = std::chrono::seconds(10));
  ~ConnectionThreads() override;

  // Runs fn on an idle thread, or on a new one when none is idle. When no thread can be started,
  // fn runs on the caller's thread rather than being dropped.
  void enqueue(std::function<void()> fn) override;

  // Idle threads end; connections already handed over are still served. Never waits for them.
  void shutdown() override;

  // Threads alive, busy or idle (for tests).
  int threads() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};
