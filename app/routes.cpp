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

bool requirePost(const httplib::Request& req, httplib::Response& res) {
  if (req.method == "POST") return true;
  fail(res, "POST only", 405);
  return false;
}

bool requireGet(const httplib::Request& req, httplib::Response& res) {
  if (req.method == "GET") return true;
  fail(res, "GET only", 405);
  return false;
}
