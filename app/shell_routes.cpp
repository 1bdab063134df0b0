// The page, its scripts, "/api/status", "/api/entries" and the session routes.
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
  std::shared_ptr<const EntryList> entries;
  std::uint64_t generation = 0;
  {
    std::shared_lock lock(app.mu);
    entries = app.entries;
    generation = app.generation;
  }
  // The index these ids belong to, for the page's image requests.
  res.set_header("X-Vantorel-Generation", std::to_string(generation));
  // Published lists never change, so the array is written without the lock.
  if (!entries) return respond(res, nullptr);
  respond(res, *entries);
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
  nlohmann::ordered_json j;
  std::shared_lock lock(app.mu);
  j["count"] = app.entries ? app.entries->size() : 0;
  j["online"] = "TastySpleen";
  j["openWindows"] = windows;
  j["palette"] = app.hasPalette;
  j["paletteSource"] = app.paletteOrigin;
  j["root"] = app.root;
  j["generation"] = app.generation;
  j["readErrors"] = app.readErrors;
  auto problems = nlohmann::ordered_json::array();
  for (const auto& p : app.problems) problems.push_back({{"path", p.path}, {"reason", p.reason}});
  j["problems"] = std::move(problems);
  return j;
}

void pageHandler(App&, const httplib::Request& req, httplib::Response& res, const std::string&) {
  if (req.path != "/") return fail(res, "404 page not found", 404);
  serveAsset(res, "web/index.html", "text/html; charset=utf-8");
}

void addShellRoutes(std::vector<Route>& routes) {
  routes.push_back({"/api/status", status});
  routes.push_back({"/api/entries", list});
  routes.push_back({"/api/quit", quit});
  routes.push_back({"/api/session/events", sessionEvents});
  routes.push_back({"/studio.js", script("web/studio.js")});
  routes.push_back({"/paint.js", script("web/paint.js")});
  routes.push_back({"/ux.js", script("web/ux.js")});
}
