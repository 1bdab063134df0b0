// RemoteClient against a loopback HTTPS archive: bodies, statuses, redirects, limits, trust, time-outs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>

#include "remote/client.h"
#include "support/https_archive.h"

namespace {

using namespace std::chrono_literals;

// Drives RemoteClient::get over HTTPS against a loopback server whose answers the tests script,
// then checks the returned body or error text and what the server counted. clientFor builds
// clients that by default trust the test certificate. The fixture makes one archive and one client
// anew for each of its tests, so scripted answers and hit counts do not carry over. An answer must
// be set before the request that needs it. Tests of trust or time limits build a second client on
// the same archive; two tests outside the fixture cover refused settings and a dead port.
std::shared_ptr<RemoteClient> clientFor(const std::string& base, std::chrono::milliseconds timeout = 18000ms,
                                        bool trustTestCA = true) {
  RemoteClientConfig config;
  config.base = base;
  if (trustTestCA) config.extraCAFile = testCertificate().certFile;
  config.timeout = timeout;
  auto made = RemoteClient::create(config);
  EXPECT_TRUE(made.ok()) << made.error();
  // EXPECT_TRUE above does not stop the function, and ASSERT_TRUE cannot be used where a value is
  // returned. A failed create therefore gives null, which callers must assert on before using the
  // client.
  return made.ok() ? *made : nullptr;
}

class RemoteClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body. Checking the certificate first reports a
    // missing openssl command as such, not as a server that did not start.
    ASSERT_FALSE(testCertificate().certFile.empty()) << "the openssl command could not make a certificate";
    ASSERT_TRUE(archive.running());
    client = clientFor(archive.base());
    ASSERT_TRUE(client);
  }
  // Declared before client and so destroyed after it: the fixture lets go of its client while the
  // server still exists.
  HttpsArchive archive;
  std::shared_ptr<RemoteClient> client;
};

// Files are scripted under their plain path, while targets() shows what was sent: the base's own
// path in front, the space as %20 and the slashes untouched.
TEST_F(RemoteClientTest, FetchesBodyWithUserAgentAndEncodedPath) {
  archive.setFile("textures/a b/x.wal", "WALBYTES");
  auto got = client->get("textures/a b/x.wal");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "WALBYTES");
  EXPECT_EQ(archive.lastUserAgent(), "Vantorel/1.0.1 (+personal browsing)");
  ASSERT_FALSE(archive.targets().empty());
  EXPECT_EQ(archive.targets().back(), "/~quake2/baseq2/textures/a%20b/x.wal");
}

// An empty file is a success holding "", so callers must tell failure by ok() and not by an empty
// string.
TEST_F(RemoteClientTest, EmptyBodyIsAValue) {
  archive.setFile("textures/empty.wal", "");
  auto got = client->get("textures/empty.wal");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "");
}

TEST_F(RemoteClientTest, OtherStatusesAreErrors) {
  // Even 204 and 206 from the success range are errors, as are 300 and 304, which carry no
  // Location here.
  for (int status : {404, 403, 500, 204, 206, 304, 300}) {
    HttpsArchive::Answer a;
    a.status = status;
    // HTTP allows no body with 204 and 304, so only the other statuses get one. The error text
    // holds the status alone, without that body.
    a.body = status == 204 || status == 304 ? "" : "error page body";
    archive.set("textures/s.wal", a);
    auto got = client->get("textures/s.wal");
    ASSERT_FALSE(got.ok()) << status;
    EXPECT_EQ(got.error(), "remote HTTP " + std::to_string(status));
  }
  // Not configured at all: the fake archive answers 404.
  auto missing = client->get("textures/missing.wal");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "remote HTTP 404");
}

// A chain of n redirects inside the archive's host, ending at the file.
void chain(HttpsArchive& archive, int n, const std::string& hostBase) {
  // With n = 3, hop0 answers 301 to hop1, hop1 302 to hop2, hop2 301 to hop3, and hop3 is the
  // file. hostBase must end in "/", as the path is appended directly.
  for (int i = 0; i < n; ++i) {
    HttpsArchive::Answer a;
    a.status = i % 2 ? 302 : 301;
    a.location = hostBase + "textures/hop" + std::to_string(i + 1) + ".wal";
    archive.set("textures/hop" + std::to_string(i) + ".wal", a);
  }
  archive.setFile("textures/hop" + std::to_string(n) + ".wal", "END");
}

TEST_F(RemoteClientTest, FollowsThreeRedirectsWithinTheHost) {
  chain(archive, 3, archive.base());
  auto got = client->get("textures/hop0.wal");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "END");
  EXPECT_EQ(archive.hits("textures/hop3.wal"), 1);
}

TEST_F(RemoteClientTest, RefusesTheFourthRedirect) {
  chain(archive, 4, archive.base());
  auto got = client->get("textures/hop0.wal");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().ends_with("too many redirects")) << got.error();
  // Three redirects are followed, so hop0 to hop3 are all requested. The answer of hop3 is the
  // fourth redirect, and its target hop4 is not asked for.
  EXPECT_EQ(archive.hits("textures/hop3.wal"), 1);
  EXPECT_EQ(archive.hits("textures/hop4.wal"), 0);
}

TEST_F(RemoteClientTest, RedirectKindsAndRelativeLocations) {
  for (int status : {301, 302, 303, 307, 308}) {
    HttpsArchive::Answer a;
    a.status = status;
    // The ".." removes "textures" below the base, so the request goes to pics/target.pcx, still
    // inside the archive.
    a.location = "../pics/target.pcx";  // relative to textures/r.wal
    archive.set("textures/r.wal", a);
    archive.setFile("pics/target.pcx", "T");
    auto got = client->get("textures/r.wal");
    ASSERT_TRUE(got.ok()) << status << ": " << got.error();
    EXPECT_EQ(*got, "T");
  }
  // A redirect status without a Location is just another status.
  HttpsArchive::Answer bare;
  bare.status = 302;
  archive.set("textures/bare.wal", bare);
  auto got = client->get("textures/bare.wal");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "remote HTTP 302");
}

TEST_F(RemoteClientTest, RefusesRedirectToAnotherHostAtOnce) {
  // localhost is this machine, even the same server, but not the archive's host name.
  HttpsArchive::Answer a;
  a.status = 302;
  a.location = archive.baseWithHost("localhost") + "textures/x.wal";
  archive.set("textures/away.wal", a);
  archive.setFile("textures/x.wal", "X");
  auto got = client->get("textures/away.wal");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().ends_with("unexpected redirect host")) << got.error();
  // Because localhost leads to the same server, a followed redirect would show up in this counter.
  // Zero hits prove that the refusal came before any request was sent.
  EXPECT_EQ(archive.hits("textures/x.wal"), 0);

  // The same error as above, and not one about a failed lookup or connection, shows that the host
  // is compared before connecting.
  a.location = "https://evil.example/x.wal";
  archive.set("textures/away.wal", a);
  got = client->get("textures/away.wal");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().ends_with("unexpected redirect host")) << got.error();
}

TEST_F(RemoteClientTest, AnotherHostLaterInTheChainIsRefusedToo) {
  chain(archive, 2, archive.base());
  HttpsArchive::Answer a;
  a.status = 307;
  a.location = archive.baseWithHost("localhost") + "textures/hop3.wal";
  // This replaces the file that chain() put at hop2. It is the third redirect and so within the
  // permitted number, which leaves the host as the only ground for refusal.
  archive.set("textures/hop2.wal", a);
  archive.setFile("textures/hop3.wal", "X");
  auto got = client->get("textures/hop0.wal");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().ends_with("unexpected redirect host")) << got.error();
  EXPECT_EQ(archive.hits("textures/hop3.wal"), 0);
}

// Only the host name is compared. The second archive listens on a port of its own, and a redirect
// there is still followed.
TEST_F(RemoteClientTest, SameHostOnAnotherPortIsTheArchivesHost) {
  HttpsArchive other;
  ASSERT_TRUE(other.running());
  other.setFile("textures/there.wal", "THERE");
  HttpsArchive::Answer a;
  a.status = 302;
  a.location = other.base() + "textures/there.wal";
  archive.set("textures/moved.wal", a);
  auto got = client->get("textures/moved.wal");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "THERE");
}

TEST_F(RemoteClientTest, RefusesRedirectToPlainHttp) {
  HttpsArchive::Answer a;
  a.status = 302;
  a.location = "http://127.0.0.1:" + std::to_string(archive.port()) + "/x.wal";
  archive.set("textures/down.wal", a);
  auto got = client->get("textures/down.wal");
  ASSERT_FALSE(got.ok());
  // The error names the redirect's target and not the address first asked for, so it must begin
  // with the plain http scheme.
  EXPECT_EQ(got.error().rfind("Get \"http://127.0.0.1", 0), 0u) << got.error();
}

TEST_F(RemoteClientTest, ReadsAtMostOneBytePastTheFileLimit) {
  const std::size_t limit = 32u * 1024u * 1024u;
  struct Case {
    std::size_t size;
    bool chunked;
    std::size_t want;
  };
  // A file of exactly 32 MiB (33554432 bytes) arrives whole; larger ones are cut at 33554433. The
  // extra byte lets a caller tell an oversized file from one that just fits. The chunked case
  // announces no length, so the limit must hold while reading.
  for (const Case c : {Case{limit, false, limit}, Case{limit + 5000, false, limit + 1},
                       Case{40u * 1024u * 1024u, true, limit + 1}}) {
    HttpsArchive::Answer a;
    a.body = std::string(c.size, 'w');
    // The last byte differs from the filler, so the check below can tell a complete body, ending
    // in 'E', from a cut one, ending in 'w'.
    a.body.back() = 'E';
    a.chunked = c.chunked;
    archive.set("textures/big.png", a);
    auto got = client->get("textures/big.png");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->size(), c.want) << c.size;
    EXPECT_EQ(got->back(), c.want == c.size ? 'E' : 'w');
  }
}

TEST_F(RemoteClientTest, UntrustedCertificateIsRefusedWithoutTheExtraAuthority) {
  archive.setFile("textures/x.wal", "X");
  auto plain = clientFor(archive.base(), 18000ms, /*trustTestCA=*/false);
  ASSERT_TRUE(plain);
  auto got = plain->get("textures/x.wal");
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().find("certificate"), std::string::npos) << got.error();
  // The TLS handshake fails before HTTP begins, so the archive counts no request.
  EXPECT_EQ(archive.hits("textures/x.wal"), 0);
}

TEST(RemoteClientCreate, RefusesBadSettings) {
  RemoteClientConfig c;
  c.base = "http://example.com/";
  EXPECT_FALSE(RemoteClient::create(c).ok());
  c.base = "https://example.com/base";
  EXPECT_FALSE(RemoteClient::create(c).ok());
  c.base = "https://example.com/";
  // The base is acceptable from here on, so the remaining errors come from the certificate file.
  c.extraCAFile = "/nonexistent/ca.pem";
  auto missing = RemoteClient::create(c);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("/nonexistent/ca.pem"), std::string::npos);

  // mkstemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/vantorel-notpem-XXXXXX";
  const int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(tmpl) << "not a certificate\n";
  c.extraCAFile = tmpl;
  auto notPem = RemoteClient::create(c);
  // Removed before the assertions, because a failing ASSERT returns at once and would leave the
  // file behind.
  std::remove(tmpl);
  ASSERT_FALSE(notPem.ok());
  EXPECT_NE(notPem.error().find("no PEM certificate"), std::string::npos) << notPem.error();
}

// Time limits: the client is made with a short limit here; the program uses 18 seconds.
TEST_F(RemoteClientTest, TimeLimitEndsAStalledRequest) {
  auto quick = clientFor(archive.base(), 700ms);
  ASSERT_TRUE(quick);
  HttpsArchive::Answer headers;
  headers.stallBeforeHeaders = true;
  archive.set("textures/slow.wal", headers);
  HttpsArchive::Answer body;
  body.body = std::string(100000, 'b');
  // Here the answer begins and then stalls partway through its body, so the limit must also cover
  // reading and not just the wait for headers.
  body.stallAfter = 1000;
  archive.set("textures/slowbody.wal", body);
  for (const char* path : {"textures/slow.wal", "textures/slowbody.wal"}) {
    auto got = quick->get(path);
    ASSERT_FALSE(got.ok()) << path;
    EXPECT_NE(got.error().find("timed out"), std::string::npos) << got.error();
  }
}

TEST_F(RemoteClientTest, TimeLimitCoversTheWholeRedirectChain) {
  auto quick = clientFor(archive.base(), 700ms);
  ASSERT_TRUE(quick);
  // The first hop answers at once and only its target stalls. A limit that ended with the first
  // answer would leave this request hanging.
  HttpsArchive::Answer hop;
  hop.status = 302;
  hop.location = archive.base() + "textures/stall.wal";
  archive.set("textures/first.wal", hop);
  HttpsArchive::Answer stall;
  stall.stallBeforeHeaders = true;
  archive.set("textures/stall.wal", stall);
  auto got = quick->get("textures/first.wal");
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().find("timed out"), std::string::npos) << got.error();
}

TEST_F(RemoteClientTest, AStalledRequestDoesNotHoldOthers) {
  HttpsArchive::Answer stall;
  stall.stallBeforeHeaders = true;
  archive.set("textures/stall.wal", stall);
  archive.setFile("textures/quick.wal", "Q");
  // std::launch::async forces a thread of its own. A deferred call would not start before
  // stalled.get(), and the wait for its hit below would fail.
  auto stalled = std::async(std::launch::async, [this] { return client->get("textures/stall.wal"); });
  ASSERT_TRUE(archive.waitForHits("textures/stall.wal", 1, 10s));
  // Several requests while the first one is still waiting for its answer.
  std::vector<std::future<Result<std::string>>> others;
  for (int i = 0; i < 6; ++i) {
    others.push_back(std::async(std::launch::async, [this] { return client->get("textures/quick.wal"); }));
  }
  // All six answers are collected before releaseStalls(), so they must have been served while the
  // first request was still open.
  for (auto& f : others) {
    auto got = f.get();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, "Q");
  }
  archive.releaseStalls();
  auto late = stalled.get();
  ASSERT_TRUE(late.ok()) << late.error();
  EXPECT_EQ(*late, "");
}

TEST(RemoteClientDead, ConnectionRefusedIsTheClientsError) {
  // A port with nothing listening: bind one, note it, close it.
  int port = 0;
  {
    HttpsArchive gone;
    ASSERT_TRUE(gone.running());
    // The port is read while the server runs; the end of this block destroys the server and frees
    // the port.
    port = gone.port();
  }
  auto c = clientFor("https://127.0.0.1:" + std::to_string(port) + "/");
  // Creating a client succeeds although nothing listens, so a dead archive shows up only in get().
  ASSERT_TRUE(c);
  auto got = c->get("textures/x.wal");
  ASSERT_FALSE(got.ok());
  // Only the prefix with the method and full address is compared, as the rest is the reason for
  // the failed connection.
  EXPECT_EQ(got.error().rfind("Get \"https://127.0.0.1:" + std::to_string(port) + "/textures/x.wal\": ", 0), 0u)
      << got.error();
}

}  // namespace
