// Connections against the real binary: bounded request heads and bodies, the head deadline, the
// bound on connection threads, half-closed clients, replies that are never read, and the security
// headers of error replies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/library_fixtures.h"
#include "support/raw_http.h"
#include "support/server_process.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// One client connection with full control over what is sent and when.
class Client {
 public:
  // A failure is only recorded, as a constructor cannot use the ASSERT macros; tests look at
  // connected() before they send.
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would hold the same descriptor, and the second destructor would close it again, perhaps
  // after the number had gone to another socket.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  // Blocks until all bytes are handed to the kernel, going on after a partial send; false means
  // that the connection failed on the way.
  bool send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
      // and end the whole test process.
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Ends the sending direction alone: the server reads an end of stream, while replies can still
  // be received here.
  void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

  // Sends chunk after chunk (up to total bytes) while reading whatever comes back; stops when the
  // server answers or closes. Returns the bytes received; sent tells how much went out.
  std::string flood(const std::string& chunk, std::size_t total, std::size_t& sent,
                    std::chrono::milliseconds limit = 30s) {
    std::string got;
    sent = 0;
    const auto deadline = SteadyClock::now() + limit;
    bool sending = true;
    while (SteadyClock::now() < deadline) {
      // POLLOUT is asked for only while sending. A socket with buffer space is nearly always
      // writable, so asking for it later would make poll return at once and the loop spin.
      pollfd p{fd_, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
      if (::poll(&p, 1, 200) < 0) break;
      // Input is looked at before output, so a refusal that comes in the middle of the flood stops
      // the sending right away.
      if (p.revents & POLLIN) {
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
        sending = false;  // answered: keep reading until the server closes
        continue;
      }
      if (sending && (p.revents & POLLOUT)) {
        // POLLOUT promises room for some bytes, not for a whole chunk; without MSG_DONTWAIT a
        // large chunk could block here, past the deadline and with the reply unread.
        const ssize_t n = ::send(fd_, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // EAGAIN is just a full buffer and is tried again. Another error ends the sending but not
        // the loop, so a reply that has already arrived is still read.
        if (n < 0 && errno != EAGAIN) sending = false;
        if (n > 0) sent += static_cast<std::size_t>(n);
        if (sent >= total) sending = false;
      }
      // Reached only when nothing was readable in this round, so a hang-up does not cut off bytes
      // still waiting to be received.
      if (p.revents & (POLLHUP | POLLERR)) break;
    }
    return got;
  }

  // Reads until the server closes the connection or the limit passes.
  std::string readAll(std::chrono::milliseconds limit, bool* closed = nullptr) {
    std::string got;
    const auto deadline = SteadyClock::now() + limit;
    char buf[65536];
    if (closed) *closed = false;
    for (;;) {
      // The time left is worked out anew in each round, so a server that sends a little at a time
      // cannot stretch the limit.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Both an orderly end (0) and an error such as a reset (-1) count as closed; running out of
      // time leaves the loop above with closed still false.
      if (n <= 0) {
        if (closed) *closed = true;
        break;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// GoogleTest builds a new fixture for each test, so each one has its own server process, and the
// peak memory and thread counts read from it are not those of an earlier test.
class Connections : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(srv.started()) << srv.stderrText(); }
  ServerProcess srv{{"-no-browser", "-port", "0"}};
  // The blank line that ends a head is left out on purpose: callers append more headers and
  // "\r\n", or leave the head unfinished.
  std::string head(const std::string& requestLine) const {
    return requestLine + "\r\nHost: " + srv.host() + "\r\n";
  }
  int statusOfStatus() const {
    return rawRequest(srv.port(), "GET", "/api/status", {{"Host", srv.host()}}, {}, 20s).status;
  }
};

struct HeadCase {
  const char* what;
  std::size_t lines;
  std::size_t lineBytes;  // each header line, its end included
  int status;
};

TEST_F(Connections, RequestHeadsAreBoundedInBytesAndLines) {
  // The cases separate three bounds. Two hundred lines of 40 bytes are 8,000 bytes in all, which
  // one line alone may have, so their number is refused; nine lines of 8,000 each have an accepted
  // length, but together make 72,000 bytes.
  const std::vector<HeadCase> cases = {
      {"a hundred short header lines", 100, 40, 200},
      {"one header line of 8,000 bytes", 1, 8000, 200},
      {"one header line of 9,000 bytes", 1, 9000, 431},
      {"two hundred short header lines", 200, 40, 431},
      {"one header line of 70,000 bytes", 1, 70000, 431},
      {"nine header lines of 8,000 bytes", 9, 8000, 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string req = head("GET /api/status HTTP/1.1");
    for (std::size_t i = 0; i < c.lines; ++i) {
      std::string name = "X-Filler-" + std::to_string(i) + ": ";
      // The 2 is for the line's "\r\n". With lineBytes 40, "X-Filler-0: " takes 12 bytes, which
      // leaves 26 letters; a longer index gets fewer letters, so the line length stays the same.
      req += name + std::string(c.lineBytes - name.size() - 2, 'a') + "\r\n";
    }
    // Asks the server to close after an accepted request too; flood() reads until the close and
    // would otherwise wait out its 30 s limit.
    req += "Connection: close\r\n\r\n";
    Client client(srv.port());
    ASSERT_TRUE(client.connected());
    std::size_t sent = 0;
    const RawResponse r = parseResponse(client.flood(req, req.size(), sent));
    EXPECT_EQ(r.status, c.status);
    if (c.status == 431) {
      EXPECT_EQ(r.body, "request header fields too large\n");
      EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    }
  }
  EXPECT_EQ(statusOfStatus(), 200);
}

TEST_F(Connections, EndlessHeaderLinesAreRefusedWithoutBeingKept) {
  // VmHWM is the peak resident size in Linux's process status. A peak does not fall again, so
  // memory taken for the flood shows even if it was freed before the second reading.
  const long before = srv.statusField("VmHWM");
  ASSERT_GT(before, 0);
  Client client(srv.port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send(head("GET /api/status HTTP/1.1")));
  // Each line is 1,012 bytes, well under the 8,000 accepted for a single line, so it is the sum or
  // the number of lines that must stop the flood.
  const std::string line = "X-Filler: " + std::string(1000, 'h') + "\r\n";
  std::string chunk;
  while (chunk.size() < 256 * 1024) chunk += line;
  std::size_t sent = 0;
  const RawResponse r = parseResponse(client.flood(chunk, 300u << 20, sent));
  EXPECT_EQ(r.status, 431);
  // Fewer bytes sent than the 300 MiB on offer shows that the refusal came during the flood and
  // not after it.
  EXPECT_LT(sent, 300u << 20) << "the server read the whole flood";
  const long after = srv.statusField("VmHWM");
  EXPECT_LT(after - before, 32 * 1024) << "peak memory grew by " << (after - before) << " kB";
}

struct BodyCase {
  const char* what;
  std::string method;
  std::string path;
};

TEST_F(Connections, BodiesOfEveryMethodAreBoundedByTheirRoute) {
  const std::vector<BodyCase> cases = {
      {"PUT to the status", "PUT", "/api/status"},
      {"PATCH to the entries", "PATCH", "/api/entries"},
      {"DELETE to the page", "DELETE", "/"},
      {"OPTIONS to the status", "OPTIONS", "/api/status"},
      {"GET of the status", "GET", "/api/status"},
      {"PUT to a studio route", "PUT", "/api/studio/preview"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A declared length over the route's limit is refused before any of the body is read.
    Client client(srv.port());
    ASSERT_TRUE(client.connected());
    // The length is 2^31, one more than a signed 32-bit integer holds. No body byte follows, so a
    // server that waited for the body before answering would run into the 10 s limit.
    ASSERT_TRUE(client.send(head(c.method + " " + c.path + " HTTP/1.1") + "Content-Length: 2147483648\r\n\r\n"));
    const RawResponse r = parseResponse(client.readAll(10s));
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body, "request body too large\n");
    // The connection cannot be used again: the bytes of the refused body would be taken for the
    // next request.
    EXPECT_EQ(r.header("Connection"), "close");
  }
}

TEST_F(Connections, AStreamedBodyOverTheLimitIsRefusedWithoutBeingKept) {
  const long before = srv.statusField("VmHWM");
  Client client(srv.port());
  ASSERT_TRUE(client.connected());
  // A chunked body declares no total, so the limit can only be applied by counting what arrives.
  ASSERT_TRUE(client.send(head("PUT /api/status HTTP/1.1") + "Transfer-Encoding: chunked\r\n\r\n"));
  // The size line is hexadecimal: 40000 is 0x40000, or 262,144 bytes. The zero-size chunk that
  // would end the body is never sent.
  std::string chunk = "40000\r\n" + std::string(0x40000, 'b') + "\r\n";
  std::size_t sent = 0;
  const RawResponse r = parseResponse(client.flood(chunk, 300u << 20, sent));
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.body, "request body too large\n");
  EXPECT_LT(sent, 300u << 20);
  const long after = srv.statusField("VmHWM");
  EXPECT_LT(after - before, 32 * 1024) << "peak memory grew by " << (after - before) << " kB";
}

TEST_F(Connections, APostBodyOverTheLimitIsCutAndTheRestDropped) {
  const long before = srv.statusField("VmHWM");
  // Spaces after a JSON value are allowed, so a body cut anywhere among them still parses. The
  // reply is therefore the usual one for an empty path, not a 413.
  const std::string body = "{\"path\":\"\"}" + std::string(64u << 20, ' ');
  const RawResponse r = rawRequest(srv.port(), "POST", "/api/open", {{"Host", srv.host()}, {"X-Vantorel", "1"}},
                                   body, 60s);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "Enter a directory\n");
  const long after = srv.statusField("VmHWM");
  // The test's own 64 MiB are in this process, not the server's.
  EXPECT_LT(after - before, 32 * 1024) << "peak memory grew by " << (after - before) << " kB";
}

TEST_F(Connections, AHeadThatNeverEndsIsCutOffAtItsDeadline) {
  Client client(srv.port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send(head("GET /api/status HTTP/1.1")));
  const auto start = SteadyClock::now();
  bool closed = false;
  // One header line a second: each read is quick, the head never ends.
  std::thread drip([&client] {
    for (int i = 0; i < 16; ++i) {
      std::this_thread::sleep_for(1s);
      // Once the server has closed, a send fails and the thread ends early instead of dripping
      // through all 16 lines.
      if (!client.send("X-Slow-" + std::to_string(i) + ": 1\r\n")) return;
    }
  });
  client.readAll(16s, &closed);
  const auto waited = SteadyClock::now() - start;
  // Joined before the checks, as the thread uses client and a std::thread destroyed while joinable
  // ends the process.
  drip.join();
  EXPECT_TRUE(closed) << "the connection was still open after 16 s";
  // Lines come a second apart, so a time limit on each single read would not fire; a close between
  // 7 and 14 s must come from a limit on the head as a whole.
  EXPECT_LT(waited, 14s);
  EXPECT_GE(waited, 7s);
}

TEST_F(Connections, ManySlowClientsHoldNoThreadsAndOthersAreStillAnswered) {
  // Holds the connections open until the test ends; pointers are needed because a Client can be
  // neither copied nor moved.
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 400; ++i) {
    auto c = std::make_unique<Client>(srv.port());
    if (c->connected()) c->send(head("GET /api/status HTTP/1.1"));
    slow.push_back(std::move(c));
  }
  // Time for the server to take the connections in, yet short of the 7 s before which an
  // unfinished head is not cut off, so the heads are still pending when the threads are counted.
  std::this_thread::sleep_for(2s);
  const long threads = srv.statusField("Threads");
  EXPECT_GT(threads, 0);
  // At most 272 threads for 400 clients, so a thread for each connection would go over the bound.
  EXPECT_LE(threads, 256 + 16) << "one thread per connection";
  // A request that arrives meanwhile is answered at once: waiting heads hold no thread.
  const auto start = SteadyClock::now();
  EXPECT_EQ(statusOfStatus(), 200);
  EXPECT_LT(SteadyClock::now() - start, 3s);
}

TEST_F(Connections, AClientThatHalfClosesGetsItsAnswer) {
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"GET", head("GET /api/status HTTP/1.1") + "\r\n", 200, ""},
      {"POST with a body", head("POST /api/open HTTP/1.1") + "X-Vantorel: 1\r\nContent-Length: 11\r\n\r\n{\"path\":\"\"}",
       400, "Enter a directory\n"},
      {"unknown path", head("GET /nowhere HTTP/1.1") + "\r\n", 404, "404 page not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Client client(srv.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(c.request));
    client.shutdownWrite();
    bool closed = false;
    const RawResponse r = parseResponse(client.readAll(10s, &closed));
    EXPECT_EQ(r.status, c.status);
    // An empty body in the table means that the reply's body is not compared, as for the status
    // reply.
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
    }
    // None of these requests asks for the connection to be closed; the server has to end it by
    // itself once the client's side is finished.
    EXPECT_TRUE(closed);
  }
}

// An uncompressed 24-bit TGA of edge x edge noise: its PNG is about as large as its pixels.
std::string noiseTGA(int edge) {
  std::string tga(18, '\0');
  tga[2] = 2;
  // Width and height are stored low byte first: 2000 is 7 * 256 + 208, so the bytes are 208 and 7.
  tga[12] = static_cast<char>(edge & 255), tga[13] = static_cast<char>(edge >> 8);
  tga[14] = static_cast<char>(edge & 255), tga[15] = static_cast<char>(edge >> 8);
  tga[16] = 24;
  // Bit 5 of the descriptor puts the first row at the top.
  tga[17] = 0x20;
  std::uint32_t x = 12345;
  tga.reserve(tga.size() + static_cast<std::size_t>(edge) * edge * 3);
  for (int i = 0; i < edge * edge * 3; ++i) {
    // Unsigned arithmetic wraps at 2^32 by definition, so the same noise comes out on each run.
    // The top byte is used because the low bits of such a generator repeat after short periods.
    x = x * 1103515245u + 12345u;
    tga += static_cast<char>(x >> 24);
  }
  return tga;
}

// A folder with one large picture (its PNG is far larger than the socket buffers), served.
class LargePicture : public ::testing::Test {
 protected:
  void SetUp() override {
    libfix::writeFile(dir / "noise.tga", noiseTGA(2000));
    // The picture is written first because -dir opens the folder at startup.
    srv = std::make_unique<ServerProcess>(std::vector<std::string>{"-no-browser", "-port", "0", "-dir", dir.path()});
    ASSERT_TRUE(srv->started());
    client = std::make_unique<Client>(srv->port());
    ASSERT_TRUE(client->connected());
    // The request goes out here, so each test begins with the reply under way and differs only in
    // what the client does next.
    ASSERT_TRUE(client->send("GET /api/image?id=1 HTTP/1.1\r\nHost: " + srv->host() + "\r\nConnection: close\r\n\r\n"));
  }
  // Members are destroyed in reverse order: the client, then the server, and last the folder that
  // it serves.
  libfix::TempDir dir;
  std::unique_ptr<ServerProcess> srv;
  std::unique_ptr<Client> client;
};

// A large picture is sent whole to a client that closed its sending side after asking.
TEST_F(LargePicture, AHalfClosedClientGetsItWhole) {
  client->shutdownWrite();
  bool closed = false;
  const RawResponse r = parseResponse(client->readAll(30s, &closed));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), std::stoul(r.header("Content-Length")));
  // The pixels take 2000 * 2000 * 3 = 12,000,000 bytes and noise hardly compresses, so a PNG under
  // 8 MiB would mean that the picture was not the one written.
  EXPECT_GT(r.body.size(), 8u << 20);
}

// A client that asks for a large picture and never reads it is cut off; the reply's memory goes.
TEST_F(LargePicture, AReplyThatIsNeverReadIsGivenUp) {
  std::this_thread::sleep_for(40s);  // longer than the server waits for a client to take bytes
  bool closed = false;
  // Yields what had already reached the socket buffers before the server gave up, and then the end
  // of the connection.
  const RawResponse r = parseResponse(client->readAll(20s, &closed));
  ASSERT_EQ(r.status, 200);
  const std::size_t length = std::stoul(r.header("Content-Length"));
  EXPECT_GT(length, 8u << 20);
  // The status and the length went out before the reply stalled, so a cut reply shows only as a
  // body shorter than its Content-Length.
  EXPECT_LT(r.body.size(), length) << "the server waited for the reader";
  EXPECT_TRUE(closed);
}

TEST_F(Connections, ErrorRepliesCarryEachSecurityHeaderOnce) {
  struct Case {
    const char* what;
    std::string method, path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {"unknown path", "GET", "/nowhere", {}, "", 404},
      {"wrong method", "GET", "/api/quit", {}, "", 405},
      {"foreign origin", "POST", "/api/status", {{"Origin", "http://example.com"}, {"X-Vantorel", "1"}}, "", 403},
      {"missing application header", "POST", "/api/status", {}, "", 403},
      {"failed open", "POST", "/api/open", {{"X-Vantorel", "1"}}, "{\"path\":\"\"}", 400},
      {"unknown texture", "GET", "/api/image?id=5", {}, "", 404},
      {"success", "GET", "/api/status", {}, "", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Copied because the table is const and the Host value depends on the port, which is known
    // only once the server runs.
    auto headers = c.headers;
    headers.emplace_back("Host", srv.host());
    const RawResponse r = rawRequest(srv.port(), c.method, c.path, headers, c.body);
    EXPECT_EQ(r.status, c.status);
    for (const char* name : {"X-Content-Type-Options", "Referrer-Policy", "Content-Security-Policy"}) {
      int count = 0;
      // Header names ignore case, so they are compared that way. Counting finds a header set
      // twice, which a lookup by name could hide.
      for (const auto& [k, v] : r.headers) count += strcasecmp(k.c_str(), name) == 0 ? 1 : 0;
      EXPECT_EQ(count, 1) << name;
    }
  }
}

}  // namespace
