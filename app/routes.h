// The route table: exact paths, each with its handler and the most request-body bytes it reads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "common/limits.h"

// body: the request body, cut at the route's limit.
using Handler = std::function<void(App&, const httplib::Request&, httplib::Response&, const std::string& body)>;

struct Route {
  std::string path;
  Handler handler;
  std::size_t bodyLimit = limits::kDefaultBodyBytes;
};

// Every row of the table, in the order the areas add them.
std::vector<Route> routeTable();

// Rows of each area, each in its own file.
void addShellRoutes(std::vector<Route>& routes);    // page, scripts, status, entries, session, quit
void addLibraryRoutes(std::vector<Route>& routes);  // open, pick-folder, image, export
void addRemoteRoutes(std::vector<Route>& routes);   // remote-list, remote-image, remote-export
void addStudioRoutes(std::vector<Route>& routes);   // studio presets, preview, export

// Handler for every path that matches no row: "/" is the page, the rest is 404.
void pageHandler(App& app, const httplib::Request& req, httplib::Response& res, const std::string& body);

// The object of "/api/status", read under the read lock of mu (also the answer of a successful load).
nlohmann::ordered_json statusJson(App& app);

// "POST only" / "GET only" refusals.
bool requirePost(const httplib::Request& req, httplib::Response& res);
bool requireGet(const httplib::Request& req, httplib::Response& res);
