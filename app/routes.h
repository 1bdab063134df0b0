// The route table: exact paths, each with the method it takes, its handler and the most request-body
// bytes it reads.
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

// The method a route takes; a request with another is refused with 405 ("POST only", "GET only")
// after its body has been read, before the handler runs. HEAD counts as a method of its own.
enum class Method { Any, Get, Post };

struct Route {
  std::string path;
  Method method = Method::Any;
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

// The object of "/api/status", read from one snapshot of the library (also the answer of a
// successful load).
nlohmann::ordered_json statusJson(App& app);

// Whether the request's method is one the route takes; otherwise the 405 refusal is written.
bool methodAllowed(Method method, const httplib::Request& req, httplib::Response& res);
