/*
 * Finds a folder dialog program and runs it as a child process, turning its output and exit status
 * into a chosen path, a cancel or an error. folderPickerCommand builds the argument list that
 * runFolderPicker spawns. The child writes into two pipes, which a single loop empties while it
 * also watches for the child's end, the caller giving up and the deadline. Once the child is
 * spawned, a Child object owns it, so an early return still kills its process group and reaps it.
 */
#include "app/picker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fileio.h"
#include "common/text.h"

extern char** environ;

namespace {

constexpr std::size_t kMaxOutput = 64 * 1024;   // a folder path, with plenty of room
constexpr std::size_t kMaxErrorText = 4 * 1024;  // kept of the dialog's error output
// Upper bound on one wait in the loop, and so on how late an ended child, a passed deadline or an
// abandoned request is noticed.
constexpr int kPollMs = 100;

#ifndef _WIN32
std::string findOnPath(const std::string& pathEnv, const std::string& program) {
  std::size_t start = 0;
  // The "<=" admits an empty last piece: for "/bin:" the second round starts at 5, the length, and
  // tries the current directory. An empty pathEnv likewise gives one round with ".".
  while (start <= pathEnv.size()) {
    std::size_t colon = pathEnv.find(':', start);
    if (colon == std::string::npos) colon = pathEnv.size();
    std::string dir = pathEnv.substr(start, colon - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    struct stat st {};
    // Directories usually carry the execute bit as well, so access alone would accept a folder
    // with the program's name.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = colon + 1;
  }
  return {};
}
#endif

// Trimming comes first so that trailing newlines don't make the last line empty:
// "warning\nfailed\n" gives "failed".
std::string lastLine(const std::string& s) {
  const std::string_view t = trimAsciiSpace(s);
  const auto nl = t.find_last_of('\n');
  return std::string(nl == std::string_view::npos ? t : trimAsciiSpace(t.substr(nl + 1)));
}

// Ties the init and destroy calls of the file actions to a scope. Destroy runs only after a
// successful init, and ok() must be checked before get() is used.
class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&a_) == 0; }
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&a_);
  }
  posix_spawn_file_actions_t* get() { return &a_; }
  bool ok() const { return ok_; }

 private:
  posix_spawn_file_actions_t a_;
  bool ok_ = false;
};

// The same arrangement for the spawn attributes: check ok() before passing get() on.
class SpawnAttr {
 public:
  SpawnAttr() { ok_ = posix_spawnattr_init(&a_) == 0; }
  ~SpawnAttr() {
    if (ok_) posix_spawnattr_destroy(&a_);
  }
  posix_spawnattr_t* get() { return &a_; }
  bool ok() const { return ok_; }

 private:
  posix_spawnattr_t a_;
  bool ok_ = false;
};

// The child and its process group: killed and reaped on every path out.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    // The negative id below addresses the whole process group, which works because the child is
    // spawned as leader of its own group. After reaped() the id is -1 and nothing is signalled.
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      int st = 0;
      while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
      }
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  // Reaped by the caller: nothing left to do.
  void reaped() { pid_ = -1; }

 private:
  pid_t pid_;
};

// Reads what is available from fd into out (up to cap); false at end of file or on error.
bool drain(int fd, std::string& out, std::size_t cap, bool& overflow) {
  // The descriptor must be non-blocking, or the read after the last available byte would stall the
  // caller's loop.
  char buf[4096];
  while (true) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0) {
      // Bytes past cap are still read but dropped, so the writer doesn't block on a full pipe.
      // With cap 4096, 4000 bytes held and 200 read, 96 are kept and overflow is set.
      const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(got), cap - std::min(cap, out.size()));
      out.append(buf, keep);
      if (keep < static_cast<std::size_t>(got)) overflow = true;
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    // An empty pipe that still has a writer reports EAGAIN, which counts as open; other errors end
    // the reading.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

}  // namespace

Result<std::vector<std::string>> folderPickerCommand(const std::string& pathEnv, bool hasDisplay) {
#ifdef _WIN32
  (void)pathEnv;
  (void)hasDisplay;
  return std::vector<std::string>{
      "powershell.exe", "-NoProfile", "-STA", "-Command",
      "Add-Type -AssemblyName System.Windows.Forms; $f=New-Object System.Windows.Forms.FolderBrowserDialog; "
      "$f.Description='Select Quake II installation directory'; $f.ShowNewFolderButton=$false; "
      "if($f.ShowDialog() -eq 'OK'){[Console]::Out.Write($f.SelectedPath)}"};
#else
  const std::string zenity = findOnPath(pathEnv, "zenity");
  const std::string kdialog = zenity.empty() ? findOnPath(pathEnv, "kdialog") : std::string();
  // A missing program is reported before a missing display, so without both the user first reads
  // what to install.
  if (zenity.empty() && kdialog.empty()) {
    return err("no folder dialog available (install zenity or kdialog, or type the folder's path)");
  }
  if (!hasDisplay) return err("no graphical display (DISPLAY and WAYLAND_DISPLAY are not set)");
  if (!zenity.empty()) {
    return std::vector<std::string>{zenity, "--file-selection", "--directory", std::string("--title=") + kPickerTitle};
  }
  return std::vector<std::string>{kdialog, "--getexistingdirectory", ".", "--title", kPickerTitle};
#endif
}

Result<PickerOutcome> runFolderPicker(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                      const std::function<bool()>& abandoned) {
  if (argv.empty()) return err("no command");
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps these descriptors out of programs started elsewhere in the process; the
  // dup2 copies made for the child don't carry the flag.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return err(std::string("pipe: ") + std::strerror(errno));
  FileHandle outRead(outPipe[0]), outWrite(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return err(std::string("pipe: ") + std::strerror(errno));
  FileHandle errRead(errPipe[0]), errWrite(errPipe[1]);

  SpawnActions actions;
  SpawnAttr attr;
  if (!actions.ok() || !attr.ok()) return err("cannot prepare the process");
  // Standard input is the null device, so the dialog cannot read from the server's terminal.
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), outWrite.get(), 1);
  posix_spawn_file_actions_adddup2(actions.get(), errWrite.get(), 2);
  // Its own process group, so that a kill reaches whatever the dialog started.
  posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means a new group whose id equals the child's pid; the kills of -pid rely on it.
  posix_spawnattr_setpgroup(attr.get(), 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Blocked and ignored signals survive an exec, so without the empty mask and this reset the
  // dialog would inherit the server's settings.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(attr.get(), &none);
  posix_spawnattr_setsigdefault(attr.get(), &defaults);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The argument array must end with a null pointer; the strings still belong to argv, which
  // outlives the call.
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), actions.get(), attr.get(), args.data(), environ);
  // posix_spawn returns the error number itself, so rc is used here and not errno.
  if (rc != 0) return err("exec " + argv[0] + ": " + std::strerror(rc));
  Child child(pid);
  // The parent's write ends have to go: while one stayed open, the pipes would never report end of
  // file.
  outWrite = FileHandle();
  errWrite = FileHandle();
  ::fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(errRead.get(), F_SETFL, O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out, errText;
  bool outOpen = true, errOpen = true, overflow = false, errOverflow = false;
  int status = 0;
  while (true) {
    pollfd fds[2];
    nfds_t n = 0;
    if (outOpen) fds[n++] = {outRead.get(), POLLIN, 0};
    if (errOpen) fds[n++] = {errRead.get(), POLLIN, 0};
    // Both pipes can close while the child still runs; the sleep then keeps the loop from
    // spinning.
    if (n > 0) {
      ::poll(fds, n, kPollMs);
    } else {
      ::usleep(kPollMs * 1000);
    }
    if (outOpen) outOpen = drain(outRead.get(), out, kMaxOutput, overflow);
    if (errOpen) errOpen = drain(errRead.get(), errText, kMaxErrorText, errOverflow);
    // Only too much standard output is an error, since a cut path would be a wrong path. Excess
    // error text is merely dropped.
    if (overflow) return err("output too long");
    // Looked at without reaping: while the ended child is a zombie its id (and group id) cannot be
    // reused, so the group kill below reaches only what it left behind.
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 when nothing has ended; si_pid then stays 0, hence the
    // second test.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      // Must follow the waitpid, or the destructor would signal and wait for an id that may
      // already belong to another process.
      child.reaped();
      // Whatever it wrote before it ended is already in the pipe.
      if (outOpen) drain(outRead.get(), out, kMaxOutput, overflow);
      if (errOpen) drain(errRead.get(), errText, kMaxErrorText, errOverflow);
      break;
    }
    if (abandoned && abandoned()) return err("request abandoned");
    if (std::chrono::steady_clock::now() >= deadline) {
      // Rounds up to whole seconds: 1500 ms is reported as 2.
      return err("no folder chosen within " + std::to_string((limit.count() + 999) / 1000) + " seconds");
    }
  }
  // Checked again because the last drain after the child's end can also pass the cap.
  if (overflow) return err("output too long");

  const std::string chosen(trimAsciiSpace(out));
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    // Status 1 counts as a cancel only with nothing printed; with output it falls through to the
    // error below, as does any other non-zero status.
    if (chosen.empty() && (code == 0 || code == 1)) return PickerOutcome{true, {}};
    if (code == 0) return PickerOutcome{false, chosen};
    std::string msg = "exit status " + std::to_string(code);
    const std::string why = lastLine(errText);
    if (!why.empty()) msg += ": " + why;
    return err(msg);
  }
  if (WIFSIGNALED(status)) return err(std::string("signal: ") + strsignal(WTERMSIG(status)));
  return err("ended abnormally");
}
