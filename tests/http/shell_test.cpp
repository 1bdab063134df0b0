// The application shell against the real binary: guard, page and scripts, status, entries.
#include <gtest/gtest.h>

#include <string>

#include "support/raw_http.h"
#include "support/server_process.h"

namespace {

// The replies must carry this text exactly, so a change to the policy in the server has to be
// repeated here. The two literals join into one line; the space after script-src belongs to the
// value.
const std::string kCSP =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'unsafe-inline' 'self'; script-src "
    "'unsafe-inline' 'self'; connect-src 'self'; base-uri 'none'; frame-ancestors 'none'";

// GoogleTest builds a new fixture for each test, so each has its own server process and the tests
// that quit it cannot disturb the others. No folder is passed, which is why status and entries
// start out empty.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(srv.started()) << srv.stderrText(); }
  // Port 0 lets the system choose a free port, so tests must take the real one from srv.port() or
  // srv.host().
  ServerProcess srv{{"-no-browser", "-port", "0"}};
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Returns a fresh list by value, so a test can append its own headers to the copy.
  Headers host() const { return {{"Host", srv.host()}}; }
};

TEST_F(Shell, StartupLineNamesTheListeningPort) {
  // The server was started with port 0, so the printed address must hold the port actually bound
  // and not the one asked for.
  EXPECT_EQ(srv.startupLine(), "Vantorel available at http://127.0.0.1:" + std::to_string(srv.port()) + "/");
}

struct GuardCase {
  const char* what;
  std::string method;
  std::string hostValue;  // "{host}" is replaced with 127.0.0.1:<port>; "-" means no Host header
  std::vector<std::pair<std::string, std::string>> headers;
  int status;
  // Empty means the request is accepted, and the loop then expects a JSON reply instead of a
  // plain-text one.
  std::string body;  // expected body for refusals
  // False in the rows refused for their Host, whose replies carry neither policy header. Refusals
  // for Origin or the application header do carry both.
  bool securityHeaders;
};

TEST_F(Shell, GuardTable) {
  const std::string own = srv.host();
  // A neighbouring port that is certain to differ from the server's: 40000 gives 39999, and port 1
  // gives 2 because 0 would not be a usable port.
  const std::string otherPort = "127.0.0.1:" + std::to_string(srv.port() == 1 ? 2 : srv.port() - 1);
  const std::vector<GuardCase> cases = {
      {"GET on the listening host", "GET", own, {}, 200, "", true},
      {"GET with another port passes the host check", "GET", "127.0.0.1:1", {}, 200, "", true},
      {"localhost refused", "GET", "localhost:" + std::to_string(srv.port()), {}, 403, "loopback host required\n", false},
      {"no port refused", "GET", "127.0.0.1", {}, 403, "loopback host required\n", false},
      {"IPv6 loopback refused", "GET", "[::1]:" + std::to_string(srv.port()), {}, 403, "loopback host required\n", false},
      {"other address refused", "GET", "127.0.0.2:" + std::to_string(srv.port()), {}, 403, "loopback host required\n", false},
      {"missing Host refused", "GET", "-", {}, 403, "loopback host required\n", false},
      {"POST with the header and no Origin", "POST", own, {{"X-Vantorel", "1"}}, 200, "", true},
      {"POST with own Origin", "POST", own, {{"Origin", "http://" + own}, {"X-Vantorel", "1"}}, 200, "", true},
      {"POST with empty Origin", "POST", own, {{"Origin", ""}, {"X-Vantorel", "1"}}, 200, "", true},
      {"header name in lower case", "POST", own, {{"x-vantorel", "1"}}, 200, "", true},
      {"POST from localhost origin", "POST", own,
       {{"Origin", "http://localhost:" + std::to_string(srv.port())}, {"X-Vantorel", "1"}}, 403, "foreign origin\n", true},
      {"POST from another port", "POST", own, {{"Origin", "http://" + otherPort}, {"X-Vantorel", "1"}}, 403,
       "foreign origin\n", true},
      {"POST with https origin", "POST", own, {{"Origin", "https://" + own}, {"X-Vantorel", "1"}}, 403,
       "foreign origin\n", true},
      {"POST without the header", "POST", own, {{"Origin", "http://" + own}}, 403, "missing application header\n", true},
      {"header value true", "POST", own, {{"X-Vantorel", "true"}}, 403, "missing application header\n", true},
      {"header value 01", "POST", own, {{"X-Vantorel", "01"}}, 403, "missing application header\n", true},
      {"header value empty", "POST", own, {{"X-Vantorel", ""}}, 403, "missing application header\n", true},
      {"first of two header values counts", "POST", own, {{"X-Vantorel", "2"}, {"X-Vantorel", "1"}}, 403,
       "missing application header\n", true},
      {"PUT is not bound by the POST rules", "PUT", own, {}, 200, "", true},
      {"DELETE is not bound by the POST rules", "DELETE", own, {}, 200, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, std::string>> headers;
    // "-" leaves the header out altogether, which is a different case from sending an empty Host.
    if (c.hostValue != "-") headers.emplace_back("Host", c.hostValue);
    // The order of the row is kept, since the row with two X-Vantorel values depends on "2" being
    // sent before "1".
    headers.insert(headers.end(), c.headers.begin(), c.headers.end());
    const RawResponse r = rawRequest(srv.port(), c.method, "/api/status", headers);
    EXPECT_EQ(r.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
      EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
    } else {
      EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    }
    // Checked in both directions, so a policy header that turns up on a Host refusal fails the
    // test as well.
    EXPECT_EQ(r.has("Content-Security-Policy"), c.securityHeaders);
    EXPECT_EQ(r.has("Referrer-Policy"), c.securityHeaders);
    if (c.securityHeaders) {
      EXPECT_EQ(r.header("Content-Security-Policy"), kCSP);
      EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer");
      EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    }
  }
}

// Checks the expected string itself: 93 characters in the first literal and 83 in the second. A
// space lost where they join would show up here as 175.
TEST_F(Shell, SecurityPolicyIsOneLineOf176Characters) { EXPECT_EQ(kCSP.size(), 176u); }

TEST_F(Shell, PageScriptsAndUnknownPaths) {
  const RawResponse page = rawRequest(srv.port(), "GET", "/", host());
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("Cache-Control"), "no-store");
  EXPECT_NE(page.body.find("<html"), std::string::npos);

  // Scripts are no-store like the page, so a browser does not mix a page from one build with
  // scripts from another.
  for (const char* script : {"/studio.js", "/paint.js", "/ux.js"}) {
    SCOPED_TRACE(script);
    const RawResponse r = rawRequest(srv.port(), "GET", script, host());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
  }
  // Paths match exactly: a trailing slash, other letter case, a bare prefix or the page's file
  // name all miss.
  for (const char* path : {"/index.html", "/api", "/api/status/", "/API/STATUS", "/web/index.html", "/studio.js/"}) {
    SCOPED_TRACE(path);
    const RawResponse r = rawRequest(srv.port(), "GET", path, host());
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "404 page not found\n");
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
  }
  // A query string does not change the path.
  EXPECT_EQ(rawRequest(srv.port(), "GET", "/?x=1", host()).status, 200);
}

TEST_F(Shell, StatusAndEntriesBeforeAnyLoad) {
  const RawResponse status = rawRequest(srv.port(), "GET", "/api/status", host());
  // Compared as raw text, so the order of the keys and the final newline are part of what is
  // checked, not just the values.
  EXPECT_EQ(status.body,
            "{\"count\":0,\"online\":\"TastySpleen\",\"openWindows\":0,\"palette\":false,\"paletteSource\":\"\","
            "\"root\":\"\",\"generation\":0,\"pictures\":\"\",\"readErrors\":0,\"problems\":[]}\n");
  const RawResponse entries = rawRequest(srv.port(), "GET", "/api/entries", host());
  EXPECT_EQ(entries.status, 200);
  EXPECT_EQ(entries.header("Content-Type"), "application/json; charset=utf-8");
  // An empty library is sent as null and not as [], so a client has to accept null as a list
  // without entries.
  EXPECT_EQ(entries.body, "null\n");
  // Equals the generation in the status reply, so a client can tell which library a listing
  // belongs to without a second request.
  EXPECT_EQ(entries.header("X-Vantorel-Generation"), "0");
}

TEST_F(Shell, QuitNeedsPostAndTheApplicationHeader) {
  const RawResponse get = rawRequest(srv.port(), "GET", "/api/quit", host());
  // The GET also lacks the application header, yet gets 405: that header is demanded of POST, so
  // the wrong method is what gets reported.
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.body, "POST only\n");
  const RawResponse unmarked = rawRequest(srv.port(), "POST", "/api/quit", host());
  EXPECT_EQ(unmarked.status, 403);
  EXPECT_EQ(unmarked.body, "missing application header\n");
  EXPECT_TRUE(srv.running());
}

TEST_F(Shell, QuitAnswersThenTheProcessExitsZero) {
  auto h = host();
  h.emplace_back("X-Vantorel", "1");
  const RawResponse first = rawRequest(srv.port(), "POST", "/api/quit", h);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "{\"closing\":true}\n");
  // A second Exit within the 150 ms delay also answers and stops nothing twice.
  const RawResponse second = rawRequest(srv.port(), "POST", "/api/quit", h);
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, "{\"closing\":true}\n");
  // The replies above show only that Exit was accepted; this shows that the process really ends,
  // and with code 0.
  EXPECT_EQ(srv.waitExit(std::chrono::seconds(10)), 0);
}

TEST_F(Shell, RepliesAreNeverCompressed) {
  auto h = host();
  h.emplace_back("Accept-Encoding", "gzip, deflate, br");
  for (const char* path : {"/", "/api/status", "/api/entries", "/nothing"}) {
    SCOPED_TRACE(path);
    const RawResponse r = rawRequest(srv.port(), "GET", path, h);
    EXPECT_FALSE(r.has("Content-Encoding"));
    // Asks again without Accept-Encoding and expects the same bytes. That works because nothing is
    // loaded or opened between the two requests.
    EXPECT_EQ(rawRequest(srv.port(), "GET", path, host()).body, r.body);
  }
}

TEST_F(Shell, PostWithoutContentLengthHasAnEmptyBody) {
  // No Content-Length and no Transfer-Encoding means no body: the answer comes at once, not after
  // the server gave up waiting for a body.
  const std::string request = "POST /api/quit HTTP/1.1\r\nHost: " + srv.host() + "\r\nX-Vantorel: 1\r\n\r\n";
  // The request is written out by hand so that its headers are exactly these. The limit of 4
  // seconds makes a server that waits for a body fail here.
  const RawResponse r = parseResponse(rawExchange(srv.port(), request, std::chrono::seconds(4)));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"closing\":true}\n");
  EXPECT_EQ(srv.waitExit(std::chrono::seconds(10)), 0);
}

TEST_F(Shell, QuitCutsOffOpenStreams) {
  // An open event stream does not keep the process alive after Exit.
  std::thread stream([&] {
    // Runs in its own thread because the stream stays open until the server ends it. The 20
    // seconds outlast the 10 second wait for the exit, so the client giving up cannot be what
    // frees the server.
    rawRequest(srv.port(), "GET", "/api/session/events", {{"Host", srv.host()}, {"Accept", "text/event-stream"}}, {},
               std::chrono::seconds(20));
  });
  // Gives the stream time to open; otherwise Exit could come first and the test would prove
  // nothing about open streams.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto h = host();
  h.emplace_back("X-Vantorel", "1");
  // EXPECT and not ASSERT, because ASSERT would return before the join, and destroying a thread
  // that is still joinable terminates the test program.
  EXPECT_EQ(rawRequest(srv.port(), "POST", "/api/quit", h).status, 200);
  EXPECT_EQ(srv.waitExit(std::chrono::seconds(10)), 0);
  // The thread uses srv by reference, so it has to finish before the fixture is destroyed.
  stream.join();
}

}  // namespace
