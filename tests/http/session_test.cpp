// Session lifetime against the real binary: the event stream, the page count, the grace period.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>
#include <nlohmann/json.hpp>

#include "support/raw_http.h"
#include "support/server_process.h"

namespace {

using namespace std::chrono_literals;

// One open event stream on its own connection; closing it closes the page.
class Stream {
 public:
  Stream(int port, const std::string& request) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    }
  }
  ~Stream() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Reads until the text appears or the limit passes; returns everything read so far.
  std::string readUntil(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    while (got_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got_.append(buf, static_cast<size_t>(n));
    }
    return got_;
  }

 private:
  int fd_ = -1;
  std::string got_;
};

std::string streamRequest(const std::string& host, const std::string& extra = "") {
  return "GET /api/session/events HTTP/1.1\r\nHost: " + host + "\r\nAccept: text/event-stream\r\n" + extra + "\r\n";
}

int openWindows(const ServerProcess& srv) {
  const RawResponse r = rawRequest(srv.port(), "GET", "/api/status", {{"Host", srv.host()}});
  return nlohmann::json::parse(r.body, nullptr, false).value("openWindows", -1);
}

bool waitForWindows(const ServerProcess& srv, int want, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (openWindows(srv) == want) return true;
    std::this_thread::sleep_for(50ms);
  }
  return openWindows(srv) == want;
}

TEST(SessionStream, GreetsCountsAndUncountsWhenTheClientLeaves) {
  ServerProcess srv({"-no-browser", "-port", "0"});
  ASSERT_TRUE(srv.started());
  Stream s(srv.port(), streamRequest(srv.host()));
  const std::string raw = s.readUntil("connected\n\n", 5s);
  const RawResponse head = parseResponse(raw);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Type"), "text/event-stream; charset=utf-8");
  EXPECT_EQ(head.header("Cache-Control"), "no-store, no-transform");
  EXPECT_EQ(head.header("X-Accel-Buffering"), "no");
  EXPECT_EQ(head.header("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(head.header("Content-Security-Policy").empty());
  EXPECT_EQ(head.body, "event: ready\ndata: connected\n\n");
  EXPECT_EQ(openWindows(srv), 1);

  // A browser asks for compressed replies; the events must still arrive as they are written.
  Stream compressed(srv.port(), streamRequest(srv.host(), "Accept-Encoding: gzip, deflate, br\r\n"));
  const RawResponse plain = parseResponse(compressed.readUntil("connected\n\n", 5s));
  EXPECT_FALSE(plain.has("Content-Encoding"));
  EXPECT_EQ(plain.body, "event: ready\ndata: connected\n\n");
  EXPECT_TRUE(waitForWindows(srv, 2, 1500ms));
  compressed.close();
  EXPECT_TRUE(waitForWindows(srv, 1, 1500ms));

  // A second page counts too; an open stream never keeps another request waiting.
  Stream second(srv.port(), streamRequest(srv.host(), "Sec-Fetch-Site: same-origin\r\nOrigin: http://" + srv.host() + "\r\n"));
  second.readUntil("connected\n\n", 5s);
  EXPECT_EQ(openWindows(srv), 2);

  second.close();
  EXPECT_TRUE(waitForWindows(srv, 1, 1500ms));
  s.close();
  EXPECT_TRUE(waitForWindows(srv, 0, 1500ms));
}

struct Refusal {
  const char* what;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  int status;
  std::string body;
};

TEST(SessionStream, RefusalsAreNotCounted) {
  ServerProcess srv({"-no-browser", "-port", "0"});
  ASSERT_TRUE(srv.started());
  const std::string own = "http://" + srv.host();
  const std::vector<Refusal> cases = {
      {"POST", "POST", {{"Accept", "text/event-stream"}, {"X-Vantorel", "1"}}, 405, "GET only\n"},
      {"HEAD", "HEAD", {{"Accept", "text/event-stream"}}, 405, ""},
      {"cross-site fetch", "GET", {{"Accept", "text/event-stream"}, {"Sec-Fetch-Site", "cross-site"}}, 403,
       "same-origin application window required\n"},
      {"same-site fetch", "GET", {{"Accept", "text/event-stream"}, {"Sec-Fetch-Site", "same-site"}}, 403,
       "same-origin application window required\n"},
      {"foreign origin", "GET", {{"Accept", "text/event-stream"}, {"Origin", "http://localhost:1"}}, 403,
       "foreign origin\n"},
      {"Accept */* only", "GET", {{"Accept", "*/*"}}, 406, "EventSource required\n"},
      {"no Accept", "GET", {}, 406, "EventSource required\n"},
      {"cross-site checked before Accept", "GET", {{"Sec-Fetch-Site", "none"}, {"Accept", "*/*"}}, 403,
       "same-origin application window required\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto headers = c.headers;
    headers.emplace_back("Host", srv.host());
    const RawResponse r = rawRequest(srv.port(), c.method, "/api/session/events", headers, {}, 5s);
    EXPECT_EQ(r.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
    }
    EXPECT_EQ(openWindows(srv), 0);
  }
  // Accept that merely contains the type is enough.
  Stream ok(srv.port(), "GET /api/session/events HTTP/1.1\r\nHost: " + srv.host() +
                           "\r\nAccept: text/html, text/event-stream;q=0.9\r\n\r\n");
  EXPECT_NE(ok.readUntil("connected", 5s).find("event: ready"), std::string::npos);
}

// Pages closing around the stream's keep-alive, while other requests keep the server busy, all
// stop counting within a second.
TEST(SessionStream, StreamsClosedAroundTheKeepAliveStopCountingWithinASecond) {
  ServerProcess srv({"-no-browser", "-port", "0"});
  ASSERT_TRUE(srv.started());
  std::atomic<bool> done{false};
  std::vector<std::thread> load;
  for (int i = 0; i < 3; ++i) {
    load.emplace_back([&srv, &done, i] {
      const char* paths[] = {"/api/status", "/api/entries", "/nowhere"};
      while (!done) rawRequest(srv.port(), "GET", paths[i], {{"Host", srv.host()}}, {}, 5s);
    });
  }
  constexpr int kPages = 16;
  std::vector<std::thread> pages;
  for (int i = 0; i < kPages; ++i) {
    pages.emplace_back([&srv, i] {
      Stream page(srv.port(), streamRequest(srv.host()));
      page.readUntil("connected\n\n", 5s);
      if (i % 2 == 0) {
        page.readUntil(": keepalive\n\n", 10s);  // closed right after the first keep-alive
      } else {
        std::this_thread::sleep_for(7800ms + std::chrono::milliseconds(i * 30));  // closed around it
      }
      page.close();
    });
  }
  for (auto& t : pages) t.join();
  const auto closed = std::chrono::steady_clock::now();
  const bool zero = waitForWindows(srv, 0, 1000ms);
  done = true;
  for (auto& t : load) t.join();
  EXPECT_TRUE(zero) << "still " << openWindows(srv) << " open after "
                    << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed).count()
                    << " ms";
}

// Started without -no-browser, the watcher stops the program 5 s after the last page closed, and a
// page reopened within the grace keeps it alive.
TEST(SessionLifetime, GraceAfterTheLastPageClosed) {
  ServerProcess srv({"-port", "0"});
  ASSERT_TRUE(srv.started());
  {
    Stream page(srv.port(), streamRequest(srv.host()));
    page.readUntil("connected\n\n", 5s);
  }
  ASSERT_TRUE(waitForWindows(srv, 0, 1500ms));
  std::this_thread::sleep_for(2s);
  Stream reopened(srv.port(), streamRequest(srv.host()));
  reopened.readUntil("connected\n\n", 5s);
  std::this_thread::sleep_for(4s);  // more than 5 s after the first close
  EXPECT_TRUE(srv.running()) << "a page reopened within the grace keeps the program alive";

  // The grace runs from the moment the page really closed; the server may notice it before this
  // test's next status poll does, so the clock starts just before closing.
  const auto closedAt = std::chrono::steady_clock::now();
  reopened.close();
  ASSERT_TRUE(waitForWindows(srv, 0, 1500ms));
  EXPECT_FALSE(srv.waitExit(4500ms).has_value()) << "stopped before the grace was over";
  EXPECT_EQ(srv.waitExit(5s), 0);
  EXPECT_GT(std::chrono::steady_clock::now() - closedAt, 5s);
}

}  // namespace
