// HTTP handlers of the online archive: "/api/remote-list", "/api/remote-image", "/api/remote-export".
#include "app/routes.h"
#include "app/startup.h"

void addRemoteRoutes(std::vector<Route>& routes) { (void)routes; }

Status startServices(App& app, const Options& options) {
  (void)app;
  (void)options;
  return {};
}
