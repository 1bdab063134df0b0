#include "app/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "app/guard.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kReadBuffer = 16384;
// A waiting head starts small: many connections may wait at once.
constexpr std::size_t kHeadBuffer = 4096;
// After an answer sent without reading the whole request: how long, and how much, of the rest is
// read and dropped before the connection closes.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = 64u * 1024u * 1024u;

// The answer to a head over its limits, with the security headers of every reply; the connection
// closes after it.
std::string headTooLargeReply() {
  static constexpr std::string_view kBody = "request header fields too large\n";
  return std::string("HTTP/1.1 431 Request Header Fields Too Large\r\n"
                     "Content-Type: text/plain; charset=utf-8\r\n"
                     "X-Content-Type-Options: nosniff\r\n"
                     "Referrer-Policy: no-referrer\r\n"
                     "Content-Security-Policy: ") +
         kContentSecurityPolicy + "\r\nConnection: close\r\nContent-Length: " + std::to_string(kBody.size()) +
         "\r\n\r\n" + std::string(kBody);
}

void addressText(const sockaddr_storage& a, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&a);
    ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    port = ntohs(in->sin6_port);
  }
  ip = text;
}

int msUntil(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

}  // namespace

Connection::Connection(int fd, ConnectionLimits limits) : fd_(fd), limits_(limits) {
  sockaddr_storage local{}, peer{};
  socklen_t ll = sizeof local, pl = sizeof peer;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &ll) == 0) addressText(local, localIp_, localPort_);
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &pl) == 0) addressText(peer, remoteIp_, remotePort_);
}

Connection::~Connection() {
  if (headTooLarge_ || closing_) {
    // The client may still be sending what was not read: closing now would reset the connection
    // and could destroy the answer before the client reads it. Our side ends first, then the
    // rest is read and dropped for a short while.
    ::shutdown(fd_, SHUT_WR);
    const auto until = SteadyClock::now() + kLingerTime;
    std::size_t dropped = 0;
    char sink[16384];
    while (dropped < kLingerBytes && waitFor(POLLIN, until)) {
      const ssize_t got = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;
      if (got > 0) dropped += static_cast<std::size_t>(got);
    }
  }
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
}

bool Connection::waitFor(short events, SteadyClock::time_point deadline) const {
  for (;;) {
    pollfd p{fd_, events, 0};
    const int n = ::poll(&p, 1, msUntil(deadline));
    if (n > 0) return true;  // ready, or an error that the next call reports
    if (n == 0) return false;
    if (errno != EINTR) return true;
  }
}

HeadState Connection::fillHead() {
  if (failed_ || closing_) return HeadState::Closed;
  for (;;) {
    const std::string_view held(buffer_.data() + begin_, end_ - begin_);
    if (held.find("\r\n\r\n") != std::string_view::npos || held.find("\n\n") != std::string_view::npos) {
      return HeadState::Ready;
    }
    if (held.size() > limits_.headBytes) return HeadState::Ready;  // the reader answers 431
    // Room for the rest of the head, grown only as far as the head really goes.
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, held.size());
      end_ -= begin_;
      begin_ = 0;
    }
    if (buffer_.size() - end_ < kHeadBuffer / 4) {
      buffer_.resize(std::min(std::max(buffer_.size() * 2, kHeadBuffer), limits_.headBytes + kHeadBuffer));
    }
    ssize_t got;
    do {
      got = ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return HeadState::Waiting;
    // Closed, or failed: an unfinished head is still handed on, to be answered as malformed.
    return got == 0 && end_ > begin_ ? HeadState::Ready : HeadState::Closed;
  }
}

void Connection::beginRequest() {
  endWithClient_ = false;
  inHead_ = true;
  headBytes_ = 0;
  headLines_ = 0;
  lineBytes_ = 0;
  headDeadline_ = SteadyClock::now() + limits_.headTime;
}

void Connection::refuseHead() {
  headTooLarge_ = true;
  const std::string reply = headTooLargeReply();
  std::size_t sent = 0;
  while (sent < reply.size()) {
    const ssize_t n = ::send(fd_, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  failed_ = true;
}

ssize_t Connection::read(char* ptr, size_t size) {
  if (failed_ || size == 0) return -1;
  if (begin_ == end_) {
    const auto deadline = inHead_ ? headDeadline_ : SteadyClock::now() + limits_.readIdle;
    if (!waitFor(POLLIN, deadline)) {
      failed_ = true;  // a head not finished in time, or a body that stopped coming
      return -1;
    }
    begin_ = end_ = 0;
    if (buffer_.size() < kReadBuffer) buffer_.resize(kReadBuffer);
    ssize_t got;
    do {
      got = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      failed_ = true;
      return -1;
    }
    if (got == 0) return 0;
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
  }
  std::size_t n = std::min(size, end_ - begin_);
  if (inHead_) {
    // Counted as the head is consumed, so that nothing past the limits is ever kept.
    n = std::min(n, limits_.headBytes + 1 - std::min(headBytes_, limits_.headBytes));
    headBytes_ += n;
    bool lineTooLong = false;
    for (std::size_t i = begin_; i < begin_ + n; ++i) {
      ++lineBytes_;
      // The request line has a limit of its own (the library answers 414 beyond it).
      if (headLines_ > 0 && lineBytes_ > limits_.headLineBytes) lineTooLong = true;
      if (buffer_[i] == '\n') {
        ++headLines_;
        lineBytes_ = 0;
      }
    }
    if (lineTooLong || headBytes_ > limits_.headBytes || headLines_ > limits_.headLines) {
      refuseHead();
      return -1;
    }
  }
  std::memcpy(ptr, buffer_.data() + begin_, n);
  begin_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t Connection::write(const char* ptr, size_t size) {
  if (failed_) return -1;
  std::size_t sent = 0;
  while (sent < size) {
    if (!waitFor(POLLOUT, SteadyClock::now() + limits_.writeIdle)) {
      failed_ = true;  // the client stopped taking the reply
      return -1;
    }
    const ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      failed_ = true;
      return -1;
    }
    sent += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

bool Connection::is_readable() const {
  if (failed_) return false;
  if (begin_ != end_) return true;
  return waitFor(POLLIN, SteadyClock::now() + limits_.readIdle);
}

bool Connection::peerClosed() const {
  pollfd p{fd_, POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool Connection::is_writable() const {
  if (failed_ || (endWithClient_ && peerClosed())) return false;
  pollfd p{fd_, POLLOUT, 0};
  if (::poll(&p, 1, static_cast<int>(limits_.writeIdle.count())) <= 0) return false;
  return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = remoteIp_;
  port = remotePort_;
}

void Connection::get_local_ip_and_port(std::string& ip, int& port) const {
  ip = localIp_;
  port = localPort_;
}
