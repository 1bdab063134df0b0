// HTTP handlers of the local library: "/api/open", "/api/pick-folder", "/api/image", "/api/export".
#include "app/routes.h"
#include "app/startup.h"

void addLibraryRoutes(std::vector<Route>& routes) { (void)routes; }

void openStartDirectory(App& app, const std::string& dir) {
  (void)app;
  (void)dir;
}
