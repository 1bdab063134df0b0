/*
 * Runs a TLS server on a background thread and answers each GET from a table of prepared answers
 * that tests may change while it runs. The handler and the owning object share one State under a
 * single mutex: the handler records the request, copies the answer out and then replies without
 * the lock. One condition variable serves both directions, waking tests that wait for requests and
 * handlers that wait to be released. Stalled handlers must be released before the server is
 * stopped, because stopping joins their threads.
 */
#include "support/https_archive.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <filesystem>

#include <httplib.h>

namespace {

// One thread per connection, all joined when the server stops, so stalled answers never starve
// other requests and nothing outlives the server.
class JoiningThreads : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    threads_.emplace_back(std::move(fn));
  }
  void shutdown() override {
    // The threads are moved out under the lock and joined without it, so a long join does not
    // block enqueue. A join lasts until its handler returns, which for a stalled one means after
    // releaseStalls.
    std::vector<std::thread> all;
    {
      std::lock_guard lock(mu_);
      all.swap(threads_);
    }
    for (auto& t : all) t.join();
  }

 private:
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

struct CertificateFiles {
  TestCertificate cert;
  std::string dir;
  CertificateFiles() {
    char tmpl[] = "/tmp/vantorel-cert-XXXXXX";
    // mkdtemp writes the final name into tmpl, hence the writable array. On failure dir stays
    // empty and the destructor has nothing to remove.
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    const std::string certFile = dir + "/cert.pem";
    const std::string keyFile = dir + "/key.pem";
    const std::string cmd =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
        keyFile + " -out " + certFile + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return;
    // The names are set only after openssl succeeds, so a non-empty certFile means both files were
    // made. dir is set earlier, so the folder is removed even when openssl fails.
    cert.certFile = certFile;
    cert.keyFile = keyFile;
  }
  ~CertificateFiles() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

const TestCertificate& testCertificate() {
  // Made on the first call and destroyed at process exit, when the folder goes too.
  static CertificateFiles files;
  return files.cert;
}

// The request handler holds its own shared_ptr to this. mu guards every field.
struct HttpsArchive::State {
  mutable std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, Answer> answers;  // by full decoded path
  std::map<std::string, int> hits;
  std::vector<std::string> targets;
  std::string userAgent;
  bool released = false;

  // Waits until releaseStalls (or the end of the server).
  void stall() {
    // released is never set back to false, so after the first release later stalls return at once.
    std::unique_lock lock(mu);
    cv.wait(lock, [this] { return released; });
  }
};

// Each early return leaves port_ at 0, so running() reports false and the destructor has no server
// to stop.
HttpsArchive::HttpsArchive() : state_(std::make_shared<State>()) {
  const TestCertificate& cert = testCertificate();
  if (cert.certFile.empty()) return;
  auto srv = std::make_unique<httplib::SSLServer>(cert.certFile.c_str(), cert.keyFile.c_str());
  if (!srv->is_valid()) return;
  srv->new_task_queue = [] { return new JoiningThreads; };
  // One request per connection, so a connection's thread ends with its answer instead of waiting
  // for a further request.
  srv->set_keep_alive_max_count(1);
  std::shared_ptr<State> state = state_;
  srv->Get(".*", [state](const httplib::Request& req, httplib::Response& res) {
    Answer answer;
    bool found = false;
    {
      std::lock_guard lock(state->mu);
      // Counted before the lookup and before any stall, so unknown paths count too and waitForHits
      // can see a request that is still held.
      state->hits[req.path]++;
      state->targets.push_back(req.target);
      state->userAgent = req.get_header_value("User-Agent");
      auto it = state->answers.find(req.path);
      if (it != state->answers.end()) {
        // A copy, so a later set or remove does not affect an answer already being sent.
        answer = it->second;
        found = true;
      }
      state->cv.notify_all();
    }
    if (!found) {
      res.status = 404;
      res.set_content("<h1>Not Found</h1>", "text/html");
      return;
    }
    if (answer.stallBeforeHeaders) state->stall();
    res.status = answer.status;
    if (!answer.location.empty()) res.set_header("Location", answer.location);
    // The content provider runs after this handler has returned, so the body needs shared
    // ownership.
    auto body = std::make_shared<std::string>(std::move(answer.body));
    const std::size_t stallAfter = answer.stallAfter;
    if (!answer.chunked && stallAfter == std::string::npos) {
      res.set_content(*body, answer.contentType);
      return;
    }
    // Sends pieces of at most 65536 bytes and cuts one short at the stall point. With a body of
    // 100000 and stallAfter 70000 it sends 65536, then 4464, waits at offset 70000, and sends the
    // last 30000 once released.
    auto provide = [state, body, stallAfter](size_t offset, httplib::DataSink& sink) {
      if (offset >= stallAfter) state->stall();
      if (offset >= body->size()) {
        sink.done();
        return true;
      }
      std::size_t end = std::min(body->size(), offset + 65536);
      if (offset < stallAfter) end = std::min(end, stallAfter);
      return sink.write(body->data() + offset, end - offset);
    };
    if (answer.chunked) {
      res.set_chunked_content_provider(answer.contentType, provide);
    } else {
      res.set_content_provider(body->size(), answer.contentType,
                               [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
    }
  });
  // Binding before the thread starts makes the chosen port known here.
  const int port = srv->bind_to_any_port("127.0.0.1");
  if (port <= 0) return;
  server_ = std::move(srv);
  httplib::Server* raw = server_.get();
  thread_ = std::thread([raw] { raw->listen_after_bind(); });
  // stop() does nothing until the server runs: wait for it, so a quick destruction cannot hang.
  while (!raw->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  port_ = port;
}

HttpsArchive::~HttpsArchive() {
  // Must come before stop(): the listening thread ends only after the connection threads are
  // joined, and a stalled one would never finish.
  releaseStalls();
  if (server_) {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
}

std::string HttpsArchive::base() const { return baseWithHost("127.0.0.1"); }

std::string HttpsArchive::baseWithHost(const std::string& host) const {
  return "https://" + host + ":" + std::to_string(port_) + kRoot;
}

void HttpsArchive::set(const std::string& path, Answer answer) {
  std::lock_guard lock(state_->mu);
  state_->answers[kRoot + path] = std::move(answer);
}

void HttpsArchive::setPage(const std::string& path, const std::string& html) {
  Answer a;
  a.body = html;
  set(path, std::move(a));
}

void HttpsArchive::setFile(const std::string& path, std::string bytes) {
  Answer a;
  a.body = std::move(bytes);
  a.contentType = "application/octet-stream";
  set(path, std::move(a));
}

// Later requests for the path get the 404 page; its hit count stays.
void HttpsArchive::remove(const std::string& path) {
  std::lock_guard lock(state_->mu);
  state_->answers.erase(kRoot + path);
}

int HttpsArchive::hits(const std::string& path) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->hits.find(kRoot + path);
  return it == state_->hits.end() ? 0 : it->second;
}

std::vector<std::string> HttpsArchive::targets() const {
  std::lock_guard lock(state_->mu);
  return state_->targets;
}

std::string HttpsArchive::lastUserAgent() const {
  std::lock_guard lock(state_->mu);
  return state_->userAgent;
}

bool HttpsArchive::waitForHits(const std::string& path, int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mu);
  // The handler notifies after each recorded request, and the condition is checked again under the
  // lock. When the limit passes, the result is that of a last check.
  return state_->cv.wait_for(lock, limit, [&] {
    auto it = state_->hits.find(kRoot + path);
    return it != state_->hits.end() && it->second >= count;
  });
}

void HttpsArchive::releaseStalls() {
  // Setting the flag under the lock keeps a handler from missing the wake-up between its check and
  // its wait. notify_all is needed since handlers and waitForHits callers share cv.
  std::lock_guard lock(state_->mu);
  state_->released = true;
  state_->cv.notify_all();
}
