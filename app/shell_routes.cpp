// The page, its scripts, "/api/status", "/api/entries" and the session routes.
#include <algorithm>
#include <memory>
#include <string_view>

#include "app/reply.h"
#include "app/routes.h"
#include "app/session.h"

bool webAsset(std::string_view name, std::string_view& out);  // generated from web/

namespace {

void serveAsset(httplib::Response& res, const char* name, const char* type) {
  std::string_view content;
  if (!webAsset(name, content)) return fail(res, "404 page not found", 404);
  res.set_header("Cache-Control", "no-store");
  res.set_content(content.data(), content.size(), type);
}

void status(App& app, const httplib::Request&, httplib::Response& res, const std::string&) {
  respond(res, statusJson(app));
}

void list(App& app, const httplib::Request&, httplib::Response& res, const std::string&) {
  const auto library = app.library.load();
  // The index these ids belong to, for the page's image requests.
  res.set_header("X-Vantorel-Generation", std::to_string(library->generation));
  // What the pictures are drawn from, for the page's image URLs.
  res.set_header("X-Vantorel-Pictures", library->pictures);
  if (!library->entriesJson) return respond(res, nullptr);
  res.status = 200;
  // Sent from the published text itself, part after part, not from a copy (a large library's list
  // is megabytes): the provider keeps the text alive until the server has sent it or given up.
  std::shared_ptr<const TextParts> text = library->entriesJson;
  const std::size_t size = text->size();
  res.set_content_provider(
      size, "application/json; charset=utf-8",
      [text = std::move(text)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        const std::string_view run = text->runAt(offset);
        return sink.write(run.data(), std::min(length, run.size()));
      },
      // The index this one replaced waited for the list to go out: it is freed now.
      [&app](bool) { app.released.releaseHeld(); });
}

Handler script(const char* name) {
  return [name](App&, const httplib::Request&, httplib::Response& res, const std::string&) {
    serveAsset(res, name, "text/javascript; charset=utf-8");
  };
}

}  // namespace

nlohmann::ordered_json statusJson(App& app) {
  std::int64_t windows = 0;
  {
    std::lock_guard lock(app.windowsMu);
    windows = app.activeWindows;
  }
  const auto library = app.library.load();
  nlohmann::ordered_json j;
  j["count"] = library->entries ? library->entries->size() : 0;
  j["online"] = "TastySpleen";
  j["openWindows"] = windows;
  j["palette"] = library->palette.has_value();
  j["paletteSource"] = library->paletteOrigin;
  j["root"] = library->root;
  j["generation"] = library->generation;
  j["pictures"] = library->pictures;
  j["readErrors"] = library->readErrors;
  auto problems = nlohmann::ordered_json::array();
  for (const auto& p : library->problems) problems.push_back({{"path", p.path}, {"reason", p.reason}});
  j["problems"] = std::move(problems);
  return j;
}

void pageHandler(App&, const httplib::Request& req, httplib::Response& res, const std::string&) {
  if (req.path != "/") return fail(res, "404 page not found", 404);
  serveAsset(res, "web/index.html", "text/html; charset=utf-8");
}

void addShellRoutes(std::vector<Route>& routes) {
  routes.push_back({"/api/status", Method::Any, status});
  routes.push_back({"/api/entries", Method::Any, list});
  routes.push_back({"/api/quit", Method::Post, quit});
  routes.push_back({"/api/session/events", Method::Get, sessionEvents});
  routes.push_back({"/studio.js", Method::Any, script("web/studio.js")});
  routes.push_back({"/paint.js", Method::Any, script("web/paint.js")});
  routes.push_back({"/ux.js", Method::Any, script("web/ux.js")});
}
