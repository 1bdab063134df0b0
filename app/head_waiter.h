// Connections whose next request has not fully arrived wait here, all on one thread, so that slow
// or idle clients hold no connection thread: a connection is handed on once its request head is
// complete, and closed when its time runs out or the client leaves.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/connection.h"

class HeadWaiter {
 public:
  using Ready = std::function<void(std::unique_ptr<Connection>)>;

  // ready runs on the waiter's thread for every connection whose head is complete. headTime: how
  // long a head may take from its first byte.
  HeadWaiter(std::size_t capacity, std::chrono::milliseconds headTime, Ready ready);
  ~HeadWaiter();
  HeadWaiter(const HeadWaiter&) = delete;
  HeadWaiter& operator=(const HeadWaiter&) = delete;

  // Waits for the connection's next request until deadline (pushed to headTime after the
  // request's first bytes). When capacity connections are already waiting, it is closed at once.
  void park(std::unique_ptr<Connection> c, std::chrono::steady_clock::time_point deadline);

 private:
  void run();

  const std::size_t capacity_;
  const std::chrono::milliseconds headTime_;
  Ready ready_;
  int epoll_ = -1;
  int wake_ = -1;
  std::mutex mu_;
  std::vector<std::pair<std::unique_ptr<Connection>, std::chrono::steady_clock::time_point>> incoming_;
  bool stop_ = false;
  std::atomic<std::size_t> count_{0};
  std::thread thread_;
};
