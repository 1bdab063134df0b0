// HttpsArchive: a loopback HTTPS server standing in for the online texture archive in tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

// A self-signed certificate for 127.0.0.1 and localhost, made once per test process with the
// openssl command. Empty file names when it could not be made.
struct TestCertificate {
  std::string certFile;  // PEM; also the file to trust (-remote-ca)
  std::string keyFile;
};
const TestCertificate& testCertificate();

class HttpsArchive {
 public:
  // The answer for one request path (the decoded path, as "/~quake2/baseq2/textures/x.wal").
  struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "text/html; charset=utf-8";
    std::string location;  // sent as Location when not empty
    // Sent without Content-Length, in chunks.
    bool chunked = false;
    // The server stops after this many body bytes (headers already sent) until released;
    // npos: never stalls.
    std::size_t stallAfter = std::string::npos;
    // The handler waits before answering at all, until released.
    bool stallBeforeHeaders = false;
  };

  // Serves on 127.0.0.1 at a free port with the test certificate.
  HttpsArchive();
  ~HttpsArchive();
  HttpsArchive(const HttpsArchive&) = delete;
  HttpsArchive& operator=(const HttpsArchive&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  // "https://127.0.0.1:PORT" + kRoot.
  std::string base() const;
  // The same base with another host name (which must resolve to this machine), e.g. "localhost".
  std::string baseWithHost(const std::string& host) const;
  static constexpr const char* kRoot = "/~quake2/baseq2/";

  // path is relative to kRoot ("textures/metal/").
  void set(const std::string& path, Answer answer);
  void setPage(const std::string& path, const std::string& html);
  void setFile(const std::string& path, std::string bytes);
  void remove(const std::string& path);

  // Requests received for a path relative to kRoot.
  int hits(const std::string& path) const;
  // The raw request targets received, in order.
  std::vector<std::string> targets() const;
  std::string lastUserAgent() const;
  // Waits until the path has at least count hits (false when the limit passes first).
  bool waitForHits(const std::string& path, int count, std::chrono::milliseconds limit);
  // Lets every stalled answer go on.
  void releaseStalls();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};
