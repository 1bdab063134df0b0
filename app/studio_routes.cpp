// HTTP handlers of the studio: "/api/studio/presets", "/api/studio/preview", "/api/studio/export".
#include "app/reply.h"
#include "app/routes.h"
#include "app/studio_replies.h"
#include "studio/presets.h"

namespace {

void studioPresetsHandler(App& app, const httplib::Request&, httplib::Response& res, const std::string&) {
  const auto library = app.library.load();
  res.status = 200;
  res.set_content(studioPresetsJSON(library->palette.has_value(), library->paletteOrigin) + "\n",
                  "application/json; charset=utf-8");
}

void studioPreviewHandler(App& app, const httplib::Request&, httplib::Response& res, const std::string& body) {
  writeReply(res, studioPreview(body, *app.memory));
}

// The pack is built with the palette of the library published when the request came. The archive
// is sent from the reply itself (it can be tens of megabytes), without a copy.
void studioExportHandler(App& app, const httplib::Request&, httplib::Response& res, const std::string& body) {
  const auto library = app.library.load();
  writeReply(res, studioExport(body, library->palette, *app.memory));
}

}  // namespace

void addStudioRoutes(std::vector<Route>& routes) {
  routes.push_back({"/api/studio/presets", Method::Get, studioPresetsHandler});
  routes.push_back({"/api/studio/preview", Method::Post, studioPreviewHandler, limits::kStudioBodyBytes});
  routes.push_back({"/api/studio/export", Method::Post, studioExportHandler, limits::kStudioBodyBytes});
}
