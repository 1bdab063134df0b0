/*
 * Checks how parseOptions turns an argument list into settings or into an exact error message, and
 * that usageText names the flags. Most tests are tables run through one loop, with SCOPED_TRACE
 * putting the arguments of the failing row into the report. The result is asserted to be ok before
 * its fields are read, and asserted to have failed before its error is. The tests share no state,
 * so a new form needs only a new row.
 */
#include <gtest/gtest.h>

#include "app/options.h"

namespace {

// One accepted command line and the settings it must give. Where a row does not set a field, the
// expected value is the default: empty dir, port 0, noBrowser false.
struct Case {
  std::vector<std::string> args;
  std::string dir;
  int port;
  bool noBrowser;
};

TEST(Options, AcceptedForms) {
  // One or two dashes are equal, and a value follows either as the next argument or after "=".
  // Only the first "=" separates, so "-dir=a=b" gives "a=b".
  const std::vector<Case> cases = {
      {{}, "", 0, false},
      {{"-dir", "/games/q2"}, "/games/q2", 0, false},
      {{"-dir=/games/q2"}, "/games/q2", 0, false},
      {{"--dir", "/a b"}, "/a b", 0, false},
      {{"-dir=a=b"}, "a=b", 0, false},
      {{"-port", "8080"}, "", 8080, false},
      {{"--port=65535"}, "", 65535, false},
      {{"-no-browser"}, "", 0, true},
      {{"-no-browser=false"}, "", 0, false},
      {{"-no-browser", "-port", "1", "-dir", "x"}, "x", 1, true},
      {{"-dir", "-port"}, "-port", 0, false},  // a value may begin with a dash
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto o = parseOptions(c.args);
    ASSERT_TRUE(o.ok()) << o.error();
    EXPECT_EQ(o->dir, c.dir);
    EXPECT_EQ(o->port, c.port);
    EXPECT_EQ(o->noBrowser, c.noBrowser);
    EXPECT_FALSE(o->help);
  }
}

TEST(Options, RemoteArchiveSettings) {
  auto d = parseOptions({});
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->remoteBase, "https://tastyspleen.net/~quake2/baseq2/");
  auto o = parseOptions({"-remote-base", "https://127.0.0.1:8443/q2/", "-remote-ca=/tmp/ca.pem"});
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_EQ(o->remoteBase, "https://127.0.0.1:8443/q2/");
  EXPECT_EQ(o->remoteCA, "/tmp/ca.pem");
  // The base must be https with a host and end in a slash. The last row does end in one but has it
  // inside a query, so looking at the final character alone would not be enough.
  for (const char* bad : {"http://host/", "https://host/path", "https:///", "ftp://x/", "https://h/?q=/"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseOptions({"-remote-base", bad}).ok());
  }
}

TEST(Options, Refusals) {
  // A missing value, a bad value and an unknown flag each have their own message. Port 65535 is
  // accepted above and 65536 refused here; a leading space is not skipped, and a lone "-" counts
  // as an argument, not a flag.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-port"}, "flag needs an argument: -port"},
      {{"-port", "x"}, "invalid value \"x\" for flag -port"},
      {{"-port", "-1"}, "invalid value \"-1\" for flag -port"},
      {{"-port", "65536"}, "invalid value \"65536\" for flag -port"},
      {{"-port", " 1"}, "invalid value \" 1\" for flag -port"},
      {{"file"}, "unexpected argument: file"},
      {{"-"}, "unexpected argument: -"},
      {{"---dir"}, "bad flag syntax: ---dir"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    auto o = parseOptions(args);
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(o.error(), message);
  }
}

TEST(Options, PaletteRetryAndMemoryBudget) {
  auto d = parseOptions({});
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->paletteRetry, std::chrono::seconds(60));
  EXPECT_EQ(d->memoryBudget, 0);  // sized from the machine
  auto o = parseOptions({"-remote-palette-retry", "0", "-memory-budget=300"});
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_EQ(o->paletteRetry, std::chrono::seconds(0));
  // The flag counts in MiB while the option holds bytes: 300 becomes 314572800.
  EXPECT_EQ(o->memoryBudget, 300 * 1024 * 1024);
  // Zero is a valid retry time but not a valid budget: a memoryBudget of 0 already stands for a
  // budget that was not given.
  const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
      {{"-remote-palette-retry", "-1"}, "invalid value \"-1\" for flag -remote-palette-retry"},
      {{"-remote-palette-retry", "1.5"}, "invalid value \"1.5\" for flag -remote-palette-retry"},
      {{"-remote-palette-retry"}, "flag needs an argument: -remote-palette-retry"},
      {{"-memory-budget", "0"}, "invalid value \"0\" for flag -memory-budget"},
      {{"-memory-budget", "x"}, "invalid value \"x\" for flag -memory-budget"},
      {{"-memory-budget", "1000000001"}, "invalid value \"1000000001\" for flag -memory-budget"},
  };
  for (const auto& [args, message] : bad) {
    SCOPED_TRACE(testing::PrintToString(args));
    auto r = parseOptions(args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), message);
  }
}

TEST(Options, HelpWins) {
  for (const char* h : {"-h", "-help", "--help"}) {
    auto o = parseOptions({h});
    // Asking for help is a successful parse with help set, not an error.
    ASSERT_TRUE(o.ok());
    EXPECT_TRUE(o->help);
  }
  const std::string usage = usageText();
  for (const char* text : {"-dir", "Quake II installation directory to open at startup", "-port",
                           "Local web server port (default: random)", "-no-browser", "Do not open default browser",
                           "-remote-base", "-remote-ca", "-remote-palette-retry", "-memory-budget"}) {
    EXPECT_NE(usage.find(text), std::string::npos) << text;
  }
}

}  // namespace
