// HTTP handlers of the studio: "/api/studio/presets", "/api/studio/preview", "/api/studio/export".
#include "app/routes.h"

void addStudioRoutes(std::vector<Route>& routes) { (void)routes; }
