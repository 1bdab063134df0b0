// Session lifetime: the event stream each open page holds, the window watcher, Exit, and stopping.
#pragma once

#include <chrono>
#include <string>

#include <httplib.h>

#include "app/app.h"

// "/api/session/events": counts the page while its stream is open.
void sessionEvents(App& app, const httplib::Request& req, httplib::Response& res, const std::string& body);

// "/api/quit": answers {"closing":true}, then stops the server 150 ms later.
void quit(App& app, const httplib::Request& req, httplib::Response& res, const std::string& body);

// Background watcher: stops the server when no page connected within noPage of the start, or
// when the last page has been closed for more than grace.
void watchWindows(App& app, std::chrono::milliseconds noPage, std::chrono::milliseconds grace);

// Stops the server; only the first call in the process's life has an effect.
void stopServer(App& app);
