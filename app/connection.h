// One accepted client connection as the HTTP library's stream: buffered reads with the bounds of a
// request head (an overall deadline, a byte and a line limit), writes with a time limit, and a
// check for a client that has gone.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

#include <httplib.h>

struct ConnectionLimits {
  std::chrono::milliseconds headTime;   // from the first byte of a request to the end of its head
  std::size_t headBytes = 0;            // request line and header lines together
  std::size_t headLines = 0;            // request line and header lines together
  std::size_t headLineBytes = 0;        // one header line, its end included
  std::chrono::milliseconds readIdle;   // body reads: the longest wait for the next bytes
  std::chrono::milliseconds writeIdle;  // the longest wait for the client to take more bytes
};

enum class HeadState { Waiting, Ready, Closed };

class Connection : public httplib::Stream {
 public:
  // Takes ownership of the socket; it is closed with the connection.
  Connection(int fd, ConnectionLimits limits);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Reads what has arrived of the next request's head, without waiting: Ready once the head is
  // complete (or over its byte limit, or cut short by the client), Closed when the client closed
  // the connection before sending anything, Waiting otherwise.
  HeadState fillHead();
  // A request is read from here on: the head's limits start.
  void beginRequest();
  // The head has been read: its limits end until the next request.
  void headDone() { inHead_ = false; }
  // The reply is a stream that ends when the client leaves: a client that closes its sending side
  // is taken as gone. Other replies are still sent to such a client.
  void endWithClient() { endWithClient_ = true; }
  // No further request is read on this connection (an answer was sent without reading the body).
  void closeAfterReply() { closing_ = true; }
  bool reusable() const { return !closing_ && !failed_; }
  // The client closed the connection or its sending side. Pending request bytes are left unread.
  bool peerClosed() const;

  bool is_readable() const override;
  // The client still takes bytes (within the write limit) and, for a stream that ends with the
  // client, has not closed its side.
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return fd_; }

 private:
  // Waits for events until the deadline; false on time-out.
  bool waitFor(short events, std::chrono::steady_clock::time_point deadline) const;
  void refuseHead();

  int fd_;
  ConnectionLimits limits_;
  std::string buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool inHead_ = false;
  std::chrono::steady_clock::time_point headDeadline_{};
  std::size_t headBytes_ = 0, headLines_ = 0, lineBytes_ = 0;
  bool headTooLarge_ = false;
  bool failed_ = false;
  bool closing_ = false;
  bool endWithClient_ = false;
  std::string remoteIp_, localIp_;
  int remotePort_ = 0, localPort_ = 0;
};
