#include "app/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "app/connection.h"
#include "app/connection_threads.h"
#include "app/head_waiter.h"
#include "app/guard.h"
#include "app/reply.h"
#include "app/routes.h"
#include "common/memory_budget.h"

namespace {

// Adjusts a request before anyone looks at it (the server hands the pre-routing step its own,
// mutable request object):
// - Replies are never compressed: they travel over loopback, where compression only costs time,
//   and a compressor would hold back the small events of the session stream.
// - A request without Content-Length or Transfer-Encoding has no body; without this the server
//   would wait for one until the read limit runs out.
void normalize(httplib::Request& req) {
  req.headers.erase("Accept-Encoding");
  if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
    req.headers.emplace("Content-Length", "0");
  }
}

using SteadyClock = std::chrono::steady_clock;

// A request's head must arrive within this time from its first byte; a body's next bytes, and an
// idle keep-alive connection's next request, are waited for as long.
constexpr auto kHeadTime = std::chrono::seconds(8);
constexpr auto kKeepAliveIdle = std::chrono::seconds(8);
// A client that takes no byte of a reply for this long is cut off (an open event stream writes
// only every few seconds, so this never ends one that is read).
constexpr auto kWriteIdle = std::chrono::seconds(30);

constexpr ConnectionLimits kConnectionLimits{kHeadTime,          limits::kMaxHeadBytes, limits::kMaxHeadLines,
                                             limits::kMaxHeaderLineBytes, kHeadTime, kWriteIdle};

// The HTTP library runs each accepted connection through this queue on its accepting thread: the
// first step only looks at what has arrived and hands the connection on, without waiting.
class OnAcceptingThread : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// The HTTP library's server with connections of our own: a connection waits for its request head
// among all the others on one thread, bounded in time, bytes and lines; only a complete request
// takes one of the bounded connection threads; a client that half-closes its sending side still
// gets its answer, and a reply that the client stops reading times out.
class LoopbackServer : public httplib::Server {
 public:
  LoopbackServer()
      : workers_(std::chrono::seconds(10), limits::kMaxConnectionThreads, [this] { return stopping(); }),
        waiter_(limits::kMaxWaitingConnections, kHeadTime,
                [this](std::unique_ptr<Connection> c) { serveLater(std::move(c)); }) {}

  // The connection a request arrived on, while its handler runs; null otherwise.
  Connection* connectionOf(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    auto it = serving_.find(&req);
    return it == serving_.end() ? nullptr : it->second;
  }

  bool stopping() const { return svr_sock_ == INVALID_SOCKET; }

 protected:
  bool process_and_close_socket(socket_t sock) override {
    admit(std::make_unique<Connection>(sock, kConnectionLimits), SteadyClock::now() + kHeadTime);
    return true;
  }

 private:
  // A connection between requests: served now when its next head is here, else it waits.
  void admit(std::unique_ptr<Connection> c, SteadyClock::time_point deadline) {
    if (stopping()) return;
    switch (c->fillHead()) {
      case HeadState::Ready: return serveLater(std::move(c));
      case HeadState::Waiting: return waiter_.park(std::move(c), deadline);
      case HeadState::Closed: return;
    }
  }

  void serveLater(std::unique_ptr<Connection> c) {
    auto held = std::make_shared<std::unique_ptr<Connection>>(std::move(c));
    workers_.enqueue([this, held] { serve(std::move(*held)); });
  }

  // Serves requests for as long as their heads are already here; then the connection waits again.
  void serve(std::unique_ptr<Connection> conn) {
    for (;;) {
      if (stopping()) return;
      conn->beginRequest();
      bool closed = false;
      const httplib::Request* current = nullptr;
      const bool ok = process_request(*conn, false, closed, [&](httplib::Request& req) {
        conn->headDone();
        current = &req;
        std::lock_guard lock(mu_);
        serving_[&req] = conn.get();
      });
      if (current) {
        std::lock_guard lock(mu_);
        serving_.erase(current);
      }
      if (!ok || closed || !conn->reusable()) return;
      const HeadState next = conn->fillHead();
      if (next == HeadState::Ready) continue;
      if (next == HeadState::Waiting) waiter_.park(std::move(conn), SteadyClock::now() + kKeepAliveIdle);
      return;
    }
  }

  std::mutex mu_;
  std::unordered_map<const httplib::Request*, Connection*> serving_;
  ConnectionThreads workers_;
  HeadWaiter waiter_;  // last: its thread ends before the rest goes
};

// The Content-Length a request declares; 0 when it has none.
std::uint64_t declaredLength(const httplib::Request& req) {
  const std::string text = req.get_header_value("Content-Length");
  std::uint64_t n = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || p != text.data() + text.size()) return UINT64_MAX;
  return n;
}

bool chunked(const httplib::Request& req) { return req.has_header("Transfer-Encoding"); }

constexpr const char* kBodyTooLarge = "request body too large";

}  // namespace

std::unique_ptr<httplib::Server> makeServer(App& app) {
  // Start-up sizes the budget from the command line; a server made without it gets the machine's.
  if (!app.memory) {
    app.memory = std::make_shared<MemoryBudget>(budgetForMemory(physicalMemory()), limits::kBudgetSmallBytes);
  }
  auto srv = std::make_unique<LoopbackServer>();
  LoopbackServer* server = srv.get();
  srv->new_task_queue = [] { return new OnAcceptingThread; };
  // Replies go out in several writes (headers, body): without this, Nagle and delayed ACKs add ~40 ms.
  srv->set_tcp_nodelay(true);

  auto table = std::make_shared<std::unordered_map<std::string, Route>>();
  for (auto& r : routeTable()) table->emplace(r.path, std::move(r));
  auto find = [table](const std::string& path) -> const Route* {
    auto it = table->find(path);
    return it == table->end() ? nullptr : &it->second;
  };

  srv->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    normalize(const_cast<httplib::Request&>(req));
    return guard(req, res) ? httplib::Server::HandlerResponse::Unhandled : httplib::Server::HandlerResponse::Handled;
  });

  // Every method reads its body through the route's limit. POST bodies are read up to it and the
  // bytes beyond are consumed and dropped; no other method's route reads a body, so a larger one
  // is refused with 413 without reading it, and the connection closes after the answer.
  auto handle = [&app, find, server](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader* reader) {
    const Route* r = find(req.path);
    const std::size_t limit = r ? r->bodyLimit : limits::kDefaultBodyBytes;
    const bool post = req.method == "POST";
    // The body is left unread: the connection cannot carry another request.
    auto closeAfter = [&] {
      if (Connection* c = server->connectionOf(req)) c->closeAfterReply();
      res.set_header("Connection", "close");
    };
    auto refuse = [&] {
      closeAfter();
      fail(res, kBodyTooLarge, 413);
    };
    const std::uint64_t declared = chunked(req) ? 0 : declaredLength(req);
    if (!post && declared > limit) return refuse();
    std::string body;
    bool over = false;
    if (reader) {
      auto keep = [&](const char* data, size_t n) {
        if (body.size() + n > limit) {
          body.append(data, limit - body.size());
          over = true;
          return post;  // POST: consume and drop the rest; others: stop reading
        }
        body.append(data, n);
        return true;
      };
      if (req.is_multipart_form_data()) {
        (*reader)([](const httplib::MultipartFormData&) { return true; }, keep);
      } else {
        (*reader)(keep);
      }
      if (over && !post) return refuse();
    } else if (declared > 0 || chunked(req)) {
      closeAfter();  // the server does not read bodies of this method
    }
    if (r) {
      if (!methodAllowed(r->method, req, res)) return;
      r->handler(app, req, res, body);
    } else {
      pageHandler(app, req, res, body);
    }
  };
  auto plain = [handle](const httplib::Request& req, httplib::Response& res) { handle(req, res, nullptr); };
  auto reading = [handle](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    handle(req, res, &reader);
  };
  const char* any = ".*";
  srv->Get(any, plain);
  srv->Options(any, plain);
  srv->Post(any, reading);
  srv->Put(any, reading);
  srv->Delete(any, reading);
  srv->Patch(any, reading);
  srv->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    fail(res, "internal error", 500);
  });
  return srv;
}

namespace {

// The connection of a request whose handler runs; null for a server of another kind.
Connection* connectionOf(App& app, const httplib::Request& req) {
  auto* server = dynamic_cast<LoopbackServer*>(app.srv);
  return server ? server->connectionOf(req) : nullptr;
}

}  // namespace

void streamUntilClientLeaves(App& app, const httplib::Request& req) {
  if (Connection* c = connectionOf(app, req)) c->endWithClient();
}

std::function<bool()> clientLeft(App& app, const httplib::Request& req) {
  Connection* c = connectionOf(app, req);
  return [c] { return c != nullptr && c->peerClosed(); };
}

void widenListenBacklog(int port) {
  for (int fd = 3; fd < 1024; ++fd) {
    int listening = 0;
    socklen_t len = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
    sockaddr_in addr{};
    socklen_t alen = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) != 0 || addr.sin_family != AF_INET) continue;
    if (ntohs(addr.sin_port) == port && addr.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
      ::listen(fd, SOMAXCONN);  // listening again only changes the backlog
      return;
    }
  }
}
