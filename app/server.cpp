#include "app/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>
#include <unordered_map>

#include "app/connection_threads.h"
#include "app/guard.h"
#include "app/reply.h"
#include "app/routes.h"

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

constexpr time_t kHeaderReadSeconds = 8;
constexpr time_t kNoLimitSeconds = 24 * 60 * 60;

}  // namespace

std::unique_ptr<httplib::Server> makeServer(App& app) {
  auto srv = std::make_unique<httplib::Server>();
  srv->new_task_queue = [] { return new ConnectionThreads; };
  // Replies go out in several writes (headers, body): without this, Nagle and delayed ACKs add ~40 ms.
  srv->set_tcp_nodelay(true);
  srv->set_read_timeout(kHeaderReadSeconds, 0);
  srv->set_keep_alive_timeout(kHeaderReadSeconds);
  srv->set_keep_alive_max_count(1u << 30);
  srv->set_write_timeout(kNoLimitSeconds, 0);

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

  auto dispatch = [&app, find](const httplib::Request& req, httplib::Response& res) {
    if (const Route* r = find(req.path)) {
      const std::string body = req.body.size() > r->bodyLimit ? req.body.substr(0, r->bodyLimit) : req.body;
      r->handler(app, req, res, body);
    } else {
      pageHandler(app, req, res, {});
    }
  };
  const char* any = ".*";
  srv->Get(any, dispatch);
  srv->Put(any, dispatch);
  srv->Delete(any, dispatch);
  srv->Options(any, dispatch);
  srv->Patch(any, dispatch);
  // POST bodies are read through the route's limit: bytes beyond it are consumed and dropped.
  srv->Post(any, [&app, find](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) {
    const Route* r = find(req.path);
    const std::size_t limit = r ? r->bodyLimit : limits::kDefaultBodyBytes;
    std::string body;
    auto keep = [&](const char* data, size_t n) {
      if (body.size() < limit) body.append(data, std::min(n, limit - body.size()));
      return true;
    };
    if (req.is_multipart_form_data()) {
      reader([](const httplib::MultipartFormData&) { return true; }, keep);
    } else {
      reader(keep);
    }
    if (r) {
      r->handler(app, req, res, body);
    } else {
      pageHandler(app, req, res, body);
    }
  });
  srv->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    fail(res, "internal error", 500);
  });
  return srv;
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
