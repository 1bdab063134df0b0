// HTTP handlers of the library area.
#include "app/routes.h"

void addLibraryRoutes(std::vector<Route>& routes) { (void)routes; }
