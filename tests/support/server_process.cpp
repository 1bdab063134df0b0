/*
 * Launches the binary with its output streams on pipes, either as a long-lived ServerProcess or
 * through runBinary, which waits for the end or kills at the limit. ServerProcess runs one reader
 * thread per pipe; these append to out_ and err_ under mu_ and signal cv_, on which the
 * constructor and stderrHas wait. rawExchange stands apart and speaks plain TCP to a loopback
 * port.
 */
#include "support/server_process.h"

#include <fstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace {

struct Spawned {
  pid_t pid = -1;
  int out = -1, err = -1;
};

// Returns the child's pid and the read ends of its two pipes, which the callers' reader threads
// close.
Spawned spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  posix_spawn_file_actions_addclose(&fa, outPipe[0]);
  posix_spawn_file_actions_addclose(&fa, errPipe[0]);
  std::vector<std::string> argStore{VANTOREL_BINARY};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argStore's strings, so argStore must be complete before this loop and
  // outlive posix_spawn.
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  // Keep a test's browser launch harmless: no desktop to open anything on.
  envStore.emplace_back("DISPLAY=");
  envStore.emplace_back("BROWSER=true");
  for (auto& e : extraEnv) {
    // An extra entry replaces one of the same name (getenv would find the first otherwise).
    const std::string name = e.substr(0, e.find('=') + 1);
    // The name keeps its "=", so "PORT=1" removes "PORT=2" but not "PORTAL=2".
    std::erase_if(envStore, [&](const std::string& have) { return have.rfind(name, 0) == 0; });
    envStore.push_back(e);
  }
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  Spawned s;
  if (posix_spawn(&s.pid, VANTOREL_BINARY, &fa, nullptr, argv.data(), envp.data()) != 0) s.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its write ends, because a reader sees end of file only once no write end
  // is left open.
  close(outPipe[1]);
  close(errPipe[1]);
  s.out = outPipe[0];
  s.err = errPipe[0];
  return s;
}

}  // namespace

ServerProcess::ServerProcess(std::vector<std::string> args, std::vector<std::string> extraEnv) {
  Spawned s = spawn(args, extraEnv);
  pid_ = s.pid;
  if (pid_ < 0) return;
  auto pump = [this](int fd, std::string* into) {
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard lock(mu_);
      into->append(buf, static_cast<size_t>(n));
      cv_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  };
  outReader_ = std::thread(pump, s.out, &out_);
  errReader_ = std::thread(pump, s.err, &err_);
  std::unique_lock lock(mu_);
  // A stream that closes also ends the wait, so a binary that exits at once does not cost the full
  // 60 seconds.
  cv_.wait_for(lock, std::chrono::seconds(60), [this] { return out_.find('\n') != std::string::npos || closed_; });
  const auto nl = out_.find('\n');
  if (nl == std::string::npos) return;
  startupLine_ = out_.substr(0, nl);
  const auto colon = startupLine_.rfind(':');
  // The port follows the last colon: a line ending in ":8080/" gives 8080, as atoi stops at the
  // slash. Without a port, started() stays false.
  if (colon != std::string::npos) port_ = std::atoi(startupLine_.c_str() + colon + 1);
}

ServerProcess::~ServerProcess() {
  // A process already reaped by waitExit is not signalled, since its pid may have been reused. The
  // kill comes before the joins because the readers block until the pipes close.
  if (pid_ > 0 && !exitCode_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

std::unique_ptr<httplib::Client> ServerProcess::client() const {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
  c->set_read_timeout(30, 0);
  c->set_connection_timeout(5, 0);
  return c;
}

std::optional<int> ServerProcess::waitExit(std::chrono::milliseconds limit) {
  if (exitCode_) return exitCode_;
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Kept in exitCode_ because a child can be reaped only once. Death by signal becomes 128
      // plus its number, so SIGKILL (9) gives 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitCode_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A zero limit means a single check, which also reaps an ended process and records its exit code.
bool ServerProcess::running() { return !waitExit(std::chrono::milliseconds(0)).has_value(); }

std::string ServerProcess::stderrText() {
  std::lock_guard lock(mu_);
  return err_;
}

bool ServerProcess::stderrHas(const std::string& text, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // The wait also ends on closed_, so the text is searched again to tell a match from a stream
  // that ended without one.
  return cv_.wait_for(lock, limit, [&] { return err_.find(text) != std::string::npos || closed_; }) &&
         err_.find(text) != std::string::npos;
}

std::string ServerProcess::stdoutText() {
  std::lock_guard lock(mu_);
  return out_;
}

RunResult runBinary(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  Spawned s = spawn(args, {});
  RunResult r;
  if (s.pid < 0) return r;
  auto drain = [](int fd, std::string* into) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) into->append(buf, static_cast<size_t>(n));
    close(fd);
  };
  // Both pipes are drained while the child runs; a full pipe would block its writes and keep it
  // from exiting.
  std::thread a(drain, s.out, &r.out), b(drain, s.err, &r.err);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    if (waitpid(s.pid, &status, WNOHANG) == s.pid) {
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(s.pid, SIGKILL);
      waitpid(s.pid, &status, 0);
      r.status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  a.join();
  b.join();
  return r;
}

std::string rawExchange(int port, const std::string& request, std::chrono::milliseconds limit) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
      // The time left is worked out anew for each poll, so limit covers the whole exchange; bytes
      // received before it passes are still returned.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return got;
}

std::int64_t ServerProcess::statusField(const std::string& field) const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // For "VmRSS", a line "VmRSS:  1234 kB" gives 1234: stoll skips the blanks and stops before
    // the unit.
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}
