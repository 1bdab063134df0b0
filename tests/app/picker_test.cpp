// The folder-picker process: which dialog is chosen, and how its output, exit, time limit and
// abandonment are handled. Fake dialogs are small shell scripts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/picker.h"
#include "support/library_fixtures.h"

using libfix::TempDir;
using namespace std::chrono_literals;

namespace {

// Writes an executable shell script and returns its path. A second call with the same name
// replaces the first script, which the outcome table relies on.
std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string p = dir / name;
  libfix::writeFile(p, "#!/bin/sh\n" + body + "\n");
  ::chmod(p.c_str(), 0755);
  return p;
}

// Gone, or a zombie waiting for a parent that is not ours.
bool processGone(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the process can be signalled.
  if (::kill(pid, 0) != 0) return true;
  const std::string stat = libfix::readFile("/proc/" + std::to_string(pid) + "/stat");
  // The state letter follows the command name, which stands in parentheses and may itself contain
  // ")", hence the search from the end. In "42 (sleep) Z 1" the last ")" is at 9 and the state at
  // 11.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// A kill is delivered asynchronously: give the process up to five seconds to die.
bool processEnded(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (processGone(pid)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(PickerCommand, ChoosesTheDialog) {
  TempDir both, kdeOnly, none;
  const std::string zenity = script(both, "zenity", "exit 0");
  script(both, "kdialog", "exit 0");
  const std::string kdialog = script(kdeOnly, "kdialog", "exit 0");
  // A file of the right name that cannot be executed must be passed over, so the search goes on to
  // the next folder in the list.
  libfix::writeFile(none / "zenity", "not executable");

  // The folder with both dialogs yields zenity, so it is preferred to kdialog.
  auto z = folderPickerCommand(none.path() + ":" + both.path(), true);
  ASSERT_TRUE(z.ok()) << z.error();
  EXPECT_EQ(*z, (std::vector<std::string>{zenity, "--file-selection", "--directory",
                                          "--title=Select Quake II installation directory"}));
  auto k = folderPickerCommand(kdeOnly.path(), true);
  ASSERT_TRUE(k.ok()) << k.error();
  EXPECT_EQ(*k, (std::vector<std::string>{kdialog, "--getexistingdirectory", ".", "--title",
                                          "Select Quake II installation directory"}));

  auto missing = folderPickerCommand(none.path(), true);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no folder dialog available (install zenity or kdialog, or type the folder's path)");
  // Both dialogs are installed here, yet without a display the answer is about the display.
  auto noDisplay = folderPickerCommand(both.path(), false);
  ASSERT_FALSE(noDisplay.ok());
  EXPECT_EQ(noDisplay.error(), "no graphical display (DISPLAY and WAYLAND_DISPLAY are not set)");
}

TEST(RunPicker, Outcomes) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string body;
    bool ok;
    bool cancelled;
    std::string text;  // the path, or the error
  };
  // Empty output with status 0 or 1 means cancelled, but output together with status 1 is a
  // failure. White space is trimmed at the ends only, so "  /a b/c " keeps its inner space. The
  // first line a dialog writes to stderr is added to the exit status as the reason.
  const std::vector<Case> cases = {
      {"a folder with a line end", "echo '/games/quake2'", true, false, "/games/quake2"},
      {"a folder with spaces around", "printf '  /a b/c \\n\\n'", true, false, "/a b/c"},
      {"nothing, success", "exit 0", true, true, ""},
      {"only white space", "printf ' \\n'", true, true, ""},
      {"nothing, status 1 (the dialog's cancel)", "exit 1", true, true, ""},
      {"output with status 1", "echo /x; exit 1", false, false, "exit status 1"},
      {"failure with a reason", "echo 'cannot open display' >&2; exit 3", false, false,
       "exit status 3: cannot open display"},
      {"failure without a reason", "exit 2", false, false, "exit status 2"},
      {"killed by a signal", "kill -TERM $$", false, false, "signal: Terminated"},
      {"output too long", "head -c 100000 /dev/zero | tr '\\0' a", false, false, "output too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string prog = script(dir, "dialog", c.body);
    auto r = runFolderPicker({prog}, 20s, {});
    ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? r->path : r.error());
    if (c.ok) {
      EXPECT_EQ(r->cancelled, c.cancelled);
      EXPECT_EQ(r->path, c.text);
    } else {
      EXPECT_EQ(r.error(), c.text);
    }
  }
}

TEST(RunPicker, ArgumentsArePassedWithoutAShell) {
  TempDir dir;
  // The script prints each argument it receives followed by "|". A shell in between would have
  // split the title at the semicolon, expanded $HOME and replaced "*" with file names.
  const std::string prog = script(dir, "dialog", "printf '%s|' \"$@\"");
  auto r = runFolderPicker({prog, "--title=a b; echo $HOME", "*"}, 20s, {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->path, "--title=a b; echo $HOME|*|");
}

TEST(RunPicker, MissingProgram) {
  auto r = runFolderPicker({"/nonexistent/zenity"}, 20s, {});
  ASSERT_FALSE(r.ok());
  // A program that cannot be started is reported with the system's reason, not as an exit status.
  EXPECT_EQ(r.error(), "exec /nonexistent/zenity: No such file or directory");
}

TEST(RunPicker, TimeLimitKillsTheDialogAndItsChildren) {
  TempDir dir;
  const std::string pidFile = dir / "child.pid";
  // The script starts a child of its own, notes its pid and waits. Killing the script alone would
  // leave that child running, and its 30 seconds outlast the five processEnded allows, so it
  // cannot pass by ending naturally.
  const std::string prog = script(dir, "dialog", "sleep 30 & echo $! > '" + pidFile + "'; wait");
  auto r = runFolderPicker({prog}, 1s, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no folder chosen within 1 seconds");
  const pid_t child = std::stoi(libfix::readFile(pidFile));
  EXPECT_TRUE(processEnded(child));
}

TEST(RunPicker, AbandonedRequestKillsTheDialog) {
  TempDir dir;
  const std::string pidFile = dir / "child.pid";
  const std::string prog = script(dir, "dialog", "sleep 30 & echo $! > '" + pidFile + "'; wait");
  // Counts how often the picker asks whether the client has gone. The answer turns to yes only
  // after the pid file holds a complete line, so the child exists and its pid can be read below.
  // The 60s limit is far off, so the kill must come from the abandonment.
  std::atomic<int> asked{0};
  // The client goes away after the dialog has been asked about a few times.
  auto r = runFolderPicker({prog}, 60s, [&] { return ++asked > 3 && libfix::readFile(pidFile).find('\n') != std::string::npos; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "request abandoned");
  const pid_t child = std::stoi(libfix::readFile(pidFile));
  EXPECT_TRUE(processEnded(child));
}

}  // namespace
