// HTTP handlers of the studio area.
#include "app/routes.h"

void addStudioRoutes(std::vector<Route>& routes) { (void)routes; }
