// HTTP handlers of the remote area.
#include "app/routes.h"

void addRemoteRoutes(std::vector<Route>& routes) { (void)routes; }
