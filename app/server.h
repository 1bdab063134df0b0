// The loopback HTTP server: a thread per connection, the guard in front of the route table.
#pragma once

#include <memory>

#include <httplib.h>

#include "app/app.h"

// Builds the server with the guarded router; the caller binds and listens.
std::unique_ptr<httplib::Server> makeServer(App& app);
