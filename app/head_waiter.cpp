/*
 * Holds idle connections in one epoll loop until a request head completes, the client leaves or
 * time runs out. Callers put connections in a locked list and signal an eventfd; the loop's thread
 * moves them into its own map, which needs no lock. Dropping the owning pointer is what closes a
 * connection.
 */
#include "app/head_waiter.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kEventsPerWait = 64;

struct Parked {
  std::unique_ptr<Connection> conn;
  SteadyClock::time_point deadline;
  bool started = false;  // the request's first bytes have arrived
};

}  // namespace

HeadWaiter::HeadWaiter(std::size_t capacity, std::chrono::milliseconds headTime, Ready ready)
    : capacity_(capacity), headTime_(headTime), ready_(std::move(ready)) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wake_;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
  // Started last, because run() uses both descriptors at once.
  thread_ = std::thread([this] { run(); });
}

HeadWaiter::~HeadWaiter() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  const std::uint64_t one = 1;
  (void)::write(wake_, &one, sizeof one);
  // The join comes before the closes, since the loop still uses both descriptors until it sees
  // stop_.
  thread_.join();
  ::close(wake_);
  ::close(epoll_);
}

void HeadWaiter::park(std::unique_ptr<Connection> c, SteadyClock::time_point deadline) {
  // Counts connections in the list and in the map alike; adding first keeps concurrent callers
  // from sharing the last place.
  if (count_.fetch_add(1) >= capacity_) {
    --count_;
    return;  // full: the connection closes
  }
  {
    std::lock_guard lock(mu_);
    incoming_.emplace_back(std::move(c), deadline);
  }
  const std::uint64_t one = 1;
  (void)::write(wake_, &one, sizeof one);
}

void HeadWaiter::run() {
  std::unordered_map<int, Parked> parked;
  std::vector<std::pair<std::unique_ptr<Connection>, SteadyClock::time_point>> arrived;
  epoll_event events[kEventsPerWait];
  // Unregisters the descriptor while it is still open and gives the connection to the caller, who
  // closes it by ignoring the result.
  auto release = [&](std::unordered_map<int, Parked>::iterator it) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
    auto conn = std::move(it->second.conn);
    parked.erase(it);
    --count_;
    return conn;
  };
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stop_) break;
      arrived.swap(incoming_);
    }
    for (auto& [conn, deadline] : arrived) {
      const int fd = conn->socket();
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.fd = fd;
      if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        --count_;
        continue;  // the connection closes
      }
      parked[fd] = Parked{std::move(conn), deadline, false};
    }
    // Leaves an empty vector for the next swap with incoming_.
    arrived.clear();

    auto now = SteadyClock::now();
    auto next = now + headTime_;
    for (const auto& [fd, p] : parked) next = std::min(next, p.deadline);
    // The cast rounds down, so one is added: with 0.4 ms left the wait is 1 ms rather than 0,
    // which would spin until the deadline.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    const int n = ::epoll_wait(epoll_, events, kEventsPerWait, static_cast<int>(std::max<long long>(wait, 0)));
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wake_) {
        std::uint64_t count = 0;
        (void)::read(wake_, &count, sizeof count);
        continue;
      }
      auto it = parked.find(fd);
      if (it == parked.end()) continue;
      const HeadState state = it->second.conn->fillHead();
      if (state == HeadState::Waiting) {
        // The deadline moves only once, so a client sending byte by byte cannot keep extending it.
        if (!it->second.started) {
          it->second.started = true;
          it->second.deadline = SteadyClock::now() + headTime_;
        }
        continue;
      }
      auto conn = release(it);
      if (state == HeadState::Ready) ready_(std::move(conn));
    }
    now = SteadyClock::now();
    for (auto it = parked.begin(); it != parked.end();) {
      // Steps on before release erases the element, which would invalidate its iterator.
      auto here = it++;
      if (here->second.deadline <= now) release(here);  // out of time: closed
    }
  }
}
