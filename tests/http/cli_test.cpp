// The command line and start-up of the real binary: usage, exit statuses, port in use.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/raw_http.h"
#include "support/server_process.h"

namespace {

using namespace std::chrono_literals;

// Passes when each description occurs somewhere in the text, so the order and the wording around
// them stay free. The caller chooses the stream that counts: both for help, stderr alone for a
// malformed line.
void expectUsage(const std::string& text) {
  for (const char* description : {"Quake II installation directory to open at startup",
                                  "Local web server port (default: random)", "Do not open default browser"}) {
    EXPECT_NE(text.find(description), std::string::npos) << description;
  }
}

TEST(CommandLine, HelpPrintsUsageAndExitsZero) {
  for (const char* flag : {"-h", "-help", "--help", "--h"}) {
    SCOPED_TRACE(flag);
    const RunResult r = runBinary({flag}, 10s);
    EXPECT_EQ(r.status, 0);
    expectUsage(r.out + r.err);
  }
}

TEST(CommandLine, MalformedLinesPrintUsageAndExitTwo) {
  // 70000 is a well-formed number but lies above 65535, the highest TCP port, so the range is
  // checked as well as the syntax.
  const std::vector<std::vector<std::string>> cases = {
      {"-bogus"},  {"-port"},         {"-port", "abc"},      {"-port=-1"},           {"-port", "70000"},
      {"stray"},   {"-dir"},          {"---port=1"},         {"-no-browser=maybe"},  {"-remote-base", "http://x/"},
      {"-port="},  {"-port", "1.5"},  {"-remote-base=https://host/no-slash"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    const RunResult r = runBinary(args, 10s);
    EXPECT_EQ(r.status, 2);
    expectUsage(r.err);
    EXPECT_EQ(r.out, "") << "a malformed command line never starts a server";
  }
}

TEST(CommandLine, ValueFormsAllStartTheServer) {
  const std::vector<std::vector<std::string>> cases = {
      {"-no-browser", "-port", "0"},
      {"-no-browser", "-port=0"},
      {"--no-browser", "--port", "0"},
      {"--no-browser", "--port=0"},
      {"-no-browser=true", "-port=0"},
  };
  for (const auto& args : cases) {
    ServerProcess srv(args);
    ASSERT_TRUE(srv.started());
    // Port 0 asks the system for a free port, so the port reported back must be a real one and not
    // the 0 that was passed.
    EXPECT_GT(srv.port(), 0);
    EXPECT_EQ(rawRequest(srv.port(), "GET", "/api/status", {{"Host", srv.host()}}).status, 200);
  }
}

TEST(CommandLine, PortInUseExitsOne) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // The port stays 0 from the braces above, so bind picks a free one; getsockname then writes the
  // choice back into the same address.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Listening matters: on Linux a listening socket makes a second bind to its port fail even when
  // that one sets SO_REUSEADDR.
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  const RunResult r = runBinary({"-no-browser", "-port", std::to_string(port)}, 10s);
  // Closed after the run has ended; closed earlier, the port would be free and the binary could
  // start on it.
  close(fd);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << r.err;
  // The log line starts with the local date and time: "YYYY/MM/DD hh:mm:ss ".
  ASSERT_GE(r.err.size(), 20u);
  // In "YYYY/MM/DD hh:mm:ss " the slashes are at 4 and 7, the first colon at 13 and the closing
  // space at 19, which is why at least 20 characters are required first.
  EXPECT_EQ(r.err[4], '/');
  EXPECT_EQ(r.err[7], '/');
  EXPECT_EQ(r.err[13], ':');
  EXPECT_EQ(r.err[19], ' ');
}

TEST(CommandLine, ExplicitPortIsUsed) {
  // Find a free port, release it, and ask for it.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  // This socket never carried a connection, so no TIME_WAIT state holds the port after the close.
  close(fd);
  ServerProcess srv({"-no-browser", "-port", std::to_string(port)});
  ASSERT_TRUE(srv.started());
  EXPECT_EQ(srv.port(), port);
}

}  // namespace
