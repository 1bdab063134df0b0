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
  if (!requireGet(req, res)) return;
  bool ready = false;
  std::string origin;
  {
    std::shared_lock lock(app.mu);
    ready = app.palette.has_value();
    origin = app.paletteOrigin;
  }
  res.status = 200;
  res.set_content(studioPresetsJSON(ready, origin) + "\n", "application/json; charset=utf-8");
}

void studioPreviewHandler(App& app, const httplib::Request& req, httplib::Response& res, const std::string& body) {
  if (!requirePost(req, res)) return;
  writeReply(res, studioPreview(body, *app.memory));
}

// The palette is copied under the read lock; the pack is built without any lock. The archive is
// sent from the reply itself (it can be tens of megabytes), without a copy.
void studioExportHandler(App& app, const httplib::Request& req, httplib::Response& res, const std::string& body) {
  if (!requirePost(req, res)) return;
  std::optional<Palette> palette;
  {
    std::shared_lock lock(app.mu);
    palette = app.palette;
  }
  writeReply(res, studioExport(body, palette, *app.memory));
}

}  // namespace

void addStudioRoutes(std::vector<Route>& routes) {
  routes.push_back({"/api/studio/presets", studioPresetsHandler});
  routes.push_back({"/api/studio/preview", studioPreviewHandler, limits::kStudioBodyBytes});
  routes.push_back({"/api/studio/export", studioExportHandler, limits::kStudioBodyBytes});
}
