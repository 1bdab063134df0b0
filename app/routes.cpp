/*
 * Joins the rows of the separate areas into one table and refuses, with 405, a method that does
 * not fit its row.
 */
#include "app/routes.h"

#include "app/reply.h"

std::vector<Route> routeTable() {
  std::vector<Route> routes;
  addShellRoutes(routes);
  addLibraryRoutes(routes);
  addRemoteRoutes(routes);
  addStudioRoutes(routes);
  return routes;
}

bool methodAllowed(Method method, const httplib::Request& req, httplib::Response& res) {
  switch (method) {
    case Method::Any: return true;
    // The match is exact, so HEAD is refused here too.
    case Method::Get:
      if (req.method == "GET") return true;
      fail(res, "GET only", 405);
      return false;
    case Method::Post:
      if (req.method == "POST") return true;
      fail(res, "POST only", 405);
      return false;
  }
  return true;
}
