// The batch commands' command line against the real binary: help, usage errors with their messages
// and exit status 2, progress on a terminal and in plain lines, and the JSON summary.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "batch/batch_support.h"
#include "support/server_process.h"

namespace {

using namespace std::chrono_literals;
using libfix::TempDir;

// Runs the batch commands as child processes and checks their standard output, standard error and
// exit status. Two table-driven tests cover the help texts and the usage errors. The other three
// extract from the folder that progressInstall builds and differ in how progress is reported.
// runBinary hands back the two streams apart, while runOnTerminal puts the same binary on a
// pseudo-terminal, where both streams arrive mixed in one text. Each test creates its own
// temporary folder when it needs files.
TEST(BatchCommandLine, HelpForEveryCommand) {
  const struct {
    // Only a fragment of each help text is pinned, so the rest of the wording can change without
    // touching this table.
    std::vector<std::string> args;
    std::string wanted;
  } cases[] = {
      {{"help"}, "vantorel extract --dir FOLDER --out DIR"},
      {{"help", "wal"}, "Usage: vantorel wal (--palette FILE | --dir FOLDER) --out DIR"},
      {{"extract", "--help"}, "Usage: vantorel extract --dir FOLDER --out DIR"},
      {{"wal", "-h"}, "--no-dither"},
      {{"pack", "-help"}, "Usage: vantorel pack --mode single|starter|collection|creative|architecture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = runBinary(c.args, 10s);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.wanted), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Exit status: 0 when everything was done, 1 when some inputs failed"), std::string::npos);
    // Help is a requested result and goes to standard output; usage errors do the reverse and
    // leave standard output empty.
    EXPECT_EQ(r.err, "");
  }
}

TEST(BatchCommandLine, UsageErrorsExitTwo) {
  // Some command lines break more than one rule, so the table also fixes which message wins: a
  // bare "extract" lacks both --dir and --out and must name --dir. Names such as x, p and o.zip
  // are not created here, so the message has to come from the arguments alone. 2147483648 is one
  // above the largest accepted number.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"extract"}, "vantorel extract: --dir is required"},
      {{"extract", "--dir", "x"}, "vantorel extract: --out is required"},
      {{"extract", "--dir", "x", "--out", "y", "--format", "jpeg"},
       "vantorel extract: invalid value \"jpeg\" for --format: png or original is required"},
      {{"extract", "--dir", "x", "--out", "y", "--mip", "4"},
       "vantorel extract: invalid value \"4\" for --mip: a whole number from 0 to 3 is required"},
      {{"extract", "--dir", "x", "--out", "y", "--mip", "1x"},
       "vantorel extract: invalid value \"1x\" for --mip: a whole number from 0 to 3 is required"},
      {{"extract", "--dir", "x", "--out", "y", "--format", "original", "--mip", "1"},
       "vantorel extract: --mip applies to --format png only"},
      {{"extract", "--bogus"}, "vantorel extract: unknown option: --bogus"},
      {{"extract", "stray"}, "vantorel extract: unexpected argument: stray"},
      {{"extract", "--dir"}, "vantorel extract: --dir needs a value"},
      {{"extract", "--dir", "a", "--dir", "b"}, "vantorel extract: --dir given twice"},
      {{"extract", "--force=yes"}, "vantorel extract: --force takes no value"},
      {{"wal", "--palette", "p", "--out", "o"}, "vantorel wal: no IMAGE given"},
      {{"wal", "--palette", "p", "a.png"}, "vantorel wal: --out is required"},
      {{"wal", "--out", "o", "a.png"}, "vantorel wal: --palette or --dir is required"},
      {{"wal", "--palette", "p", "--dir", "d", "--out", "o", "a.png"}, "vantorel wal: give --palette or --dir, not both"},
      {{"wal", "--palette", "p", "--out", "o", "--flags", "-1", "a.png"},
       "vantorel wal: invalid value \"-1\" for --flags: a whole number from 0 to 2147483647 is required"},
      {{"wal", "--palette", "p", "--out", "o", "--value", "2147483648", "a.png"},
       "vantorel wal: invalid value \"2147483648\" for --value: a whole number from 0 to 2147483647 is required"},
      {{"wal", "--palette", "p", "--out", "o", "--contents", "", "a.png"},
       "vantorel wal: invalid value \"\" for --contents: a whole number from 0 to 2147483647 is required"},
      {{"wal", "--palette", "p", "--out", "o", "--anim=", "a.png"}, "vantorel wal: --anim needs a texture name"},
      {{"pack", "--out", "o.zip"}, "vantorel pack: --mode is required"},
      {{"pack", "--mode", "starter"}, "vantorel pack: --out is required"},
      {{"pack", "--mode", "huge", "--out", "o.zip"},
       "vantorel pack: invalid value \"huge\" for --mode: single, starter, collection, creative or architecture"},
      {{"pack", "--mode", "single", "--no-wal", "--out", "o.zip"}, "vantorel pack: --mode single needs --recipe"},
      {{"pack", "--mode", "starter", "--out", "o.zip"},
       "vantorel pack: WAL files need the game palette: give --palette or --dir, or --no-wal"},
      {{"pack", "--mode", "starter", "--palette", "p", "--dir", "d", "--out", "o.zip"},
       "vantorel pack: give --palette or --dir, not both"},
      {{"help", "nothing"}, "vantorel help: unknown command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = runBinary(c.args, 10s);
    EXPECT_EQ(r.status, 2);
    // The message must be the whole first line; the usage text may only follow it. Without a
    // newline, find gives npos and substr takes everything.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
    EXPECT_NE(r.err.find("Usage: vantorel"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
}

// A small install of five textures for the progress tests.
std::string progressInstall(const TempDir& tmp) {
  const std::string root = tmp / "q2";
  libfix::writeFile(root + "/pics/colormap.pcx", libfix::pcxBytes(4, 4, libfix::testPalette(1), 0));
  // Four WALs and the palette picture make five: colormap.pcx is itself counted and extracted as a
  // texture.
  for (int i = 0; i < 4; ++i) libfix::writeFile(root + "/t" + std::to_string(i) + ".wal", libfix::walBytes(8, 8, 9));
  return root;
}

// Runs the binary on a pseudo-terminal: everything it wrote there, and its exit status.
std::pair<std::string, int> runOnTerminal(const std::vector<std::string>& args) {
  int master = -1;
  // The child gets the new terminal as its standard input, output and error; the parent keeps the
  // master side, from which it reads all that the child prints.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // execv wants pointers to non-const characters and a null pointer at the end. The pointers
    // refer to the strings in args, which the forked child has as its own copy, so they hold until
    // execv replaces the process.
    std::vector<char*> argv = {const_cast<char*>(VANTOREL_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VANTOREL_BINARY, argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stream buffers inherited
    // from the test process, which a normal exit would run and flush a second time.
    _exit(127);
  }
  std::string out;
  char buf[4096];
  // The output is drained before waitpid, or a child that fills the terminal's buffer would block
  // while the parent waits for it. On Linux the master side reports an error, not end of file,
  // once the child has gone, so the loop ends on either.
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status and gives -1, which matches no expected value.
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(BatchCommandLine, ProgressBarOnATerminal) {
  TempDir tmp;
  const std::string install = progressInstall(tmp);
  const auto [text, status] = runOnTerminal({"extract", "--dir", install, "--out", tmp / "out"});
  EXPECT_EQ(status, 0) << text;
  // Carriage return plus the erase-line sequence lets each drawing of the bar replace the previous
  // one on the same row.
  EXPECT_NE(text.find("\r\x1b[2Kextract ["), std::string::npos) << text;
  EXPECT_NE(text.find("##############################] 5/5 textures"), std::string::npos) << text;
  // The slash binds tighter than the plus, so the path is built first. The text is searched for
  // without its line end because a terminal turns a newline into carriage return and newline.
  EXPECT_NE(text.find("Wrote 5 of 5 textures to " + tmp / "out"), std::string::npos) << text;
}

TEST(BatchCommandLine, PlainLinesWithoutATerminal) {
  TempDir tmp;
  const std::string install = progressInstall(tmp);
  const RunResult r = runBinary({"extract", "--dir", install, "--out", tmp / "out"}, 30s);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("\x1b"), std::string::npos) << r.err;
  // Checks that the last line starts with the final count. The text ends in a newline, so the
  // search for the one before starts at size - 2: in "a\nbc\n" it finds index 1, and adding 1
  // gives 2, the start of "bc". With a single line rfind returns npos, and adding 1 wraps to 0.
  EXPECT_EQ(r.err.rfind("extract: 5/5 textures  "), r.err.rfind('\n', r.err.size() - 2) + 1) << r.err;
  EXPECT_NE(r.err.find("/s  done\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "Wrote 5 of 5 textures to " + tmp / "out" + "\n");
}

TEST(BatchCommandLine, JsonSummaryInsteadOfProgress) {
  TempDir tmp;
  const std::string install = progressInstall(tmp);
  // Two bytes cannot hold a WAL header, so the file is found by its name but fails when it is
  // read.
  libfix::writeFile(install + "/broken.wal", "xx");
  // Its PNG would have the same name as t0.wal's: the first in library order keeps it.
  libfix::writeFile(install + "/t0.pcx", libfix::pcxBytes(8, 8, libfix::testPalette(2), 1));
  // This archive adds to readErrors, not to found or failed, as it yields no texture.
  libfix::writeFile(install + "/pak9.pak", "PACK but nothing else");
  const RunResult r = runBinary({"extract", "--json", "--dir", install, "--out", tmp / "out"}, 30s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["command"], "extract");
  // The five textures of progressInstall plus broken.wal and t0.pcx make 7; the two failures leave
  // 5 written.
  EXPECT_EQ(j["found"], 7);
  EXPECT_EQ(j["matched"], 7);
  EXPECT_EQ(j["written"], 5);
  EXPECT_EQ(j["readErrors"], 1);
  EXPECT_EQ(j["palette"], "pics/colormap.pcx");
  ASSERT_EQ(j["failed"].size(), 2u);
  // The indexes pin the order of the failures as well as their content. The name clash is booked
  // on t0.wal because t0.pcx comes before it.
  EXPECT_EQ(j["failed"][0]["path"], "broken.wal");
  EXPECT_FALSE(j["failed"][0]["reason"].get<std::string>().empty());
  EXPECT_EQ(j["failed"][1]["path"], "t0.wal");
  EXPECT_EQ(j["failed"][1]["reason"], "same output file t0.png as t0.pcx");
  // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(libfix::readFile(tmp / "out/t0.png").substr(1, 3), "PNG");
  // Without --json the unreadable archive is told too.
  const RunResult text = runBinary({"extract", "--dir", install, "--out", tmp / "out2"}, 30s);
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.err.find("vantorel extract: 1 read errors (unreadable folders or archives) while indexing " + install),
            std::string::npos)
      << text.err;
  // A folder that cannot be indexed fails the whole job, in the summary too.
  const RunResult missing = runBinary({"extract", "--json", "--dir", tmp / "none", "--out", tmp / "o2"}, 30s);
  EXPECT_EQ(missing.status, 1);
  const auto m = nlohmann::json::parse(missing.out);
  // The summary stays valid JSON even when nothing could be indexed. The folder shows up twice:
  // once as the job's prefix and once in the text of the failed stat call.
  EXPECT_EQ(m["error"], tmp / "none" + ": stat " + tmp / "none" + ": No such file or directory");
}

}  // namespace
