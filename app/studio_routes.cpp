// HTTP handlers of the studio: "/api/studio/presets", "/api/studio/preview", "/api/studio/export".
#include <mutex>
#include <shared_mutex>

#include "app/reply.h"
#include "app/routes.h"
#include "studio/pack.h"
#include "studio/presets.h"
#include "studio/preview.h"

namespace {

void studioPresetsHandler(App& app, const httplib::Request& req, httplib::Response& res, const std::string&) {
  bool ready = false;
  std::string origin;
  {
    std::shared_lock lock(app.mu);
    ready = app.hasPalette;
    origin = app.paletteOrigin;
  }
  res.status = 200;
  res.set_content(studioPresetsJSON(ready, origin) + "\n", "application/json; charset=utf-8");
}

void studioPreviewHandler(App& app, const httplib::Request& req, httplib::Response& res, const std::string& body) {
  writeReply(res, studioPreview(body, *app.memory));
}

// The palette is copied under the read lock; the pack is built without any lock. The archive is
// sent from the reply itself (it can be tens of megabytes), without a copy.
void studioExportHandler(App& app, const httplib::Request& req, httplib::Response& res, const std::string& body) {
  Palette palette{};
  bool hasPalette = false;
  {
    std::shared_lock lock(app.mu);
    palette = app.palette;
    hasPalette = app.hasPalette;
  }
  writeReply(res, studioExport(body, hasPalette, palette, *app.memory));
}

}  // namespace

void addStudioRoutes(std::vector<Route>& routes) {
  routes.push_back({"/api/studio/presets", Method::Get, studioPresetsHandler});
  routes.push_back({"/api/studio/preview", Method::Post, studioPreviewHandler, limits::kStudioBodyBytes});
  routes.push_back({"/api/studio/export", Method::Post, studioExportHandler, limits::kStudioBodyBytes});
}
