// ServerProcess: the real vantorel binary started for a test, its port read from the start-up line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

class ServerProcess {
 public:
  // Starts the binary with the arguments (for example {"-no-browser", "-port", "0"}) and waits for
  // its start-up line. extraEnv: "NAME=value" pairs added to the environment.
  explicit ServerProcess(std::vector<std::string> args, std::vector<std::string> extraEnv = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // A number of the process's /proc/PID/status: sizes in kB ("VmHWM", the peak resident size;
  // "VmRSS"), or a count ("Threads"); -1 when absent.
  std::int64_t statusField(const std::string& field) const;
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string startupLine() const { return startupLine_; }

  // A client for 127.0.0.1:port (Host header 127.0.0.1:port).
  std::unique_ptr<httplib::Client> client() const;

  // Waits for the process to end; the exit status, or nothing when it did not end in time.
  std::optional<int> waitExit(std::chrono::milliseconds limit);
  bool running();

  std::string stderrText();
  std::string stdoutText();
  // True once the process's standard error holds text, waiting up to limit for it: what the
  // process writes reaches the test through a reader thread, a little later than its replies.
  bool stderrHas(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string startupLine_;
  std::optional<int> exitCode_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  std::string out_, err_;
  std::thread outReader_, errReader_;
};

// Runs the binary to completion (for command-line tests): exit status, stdout, stderr.
struct RunResult {
  int status = -1;
  std::string out, err;
};
RunResult runBinary(const std::vector<std::string>& args, std::chrono::milliseconds limit);

// A raw HTTP exchange over one TCP connection: sends the bytes, returns everything received until
// the server closes or the limit passes.
std::string rawExchange(int port, const std::string& request, std::chrono::milliseconds limit);
