// The loopback HTTP server: a thread per connection, the guard in front of the route table.
#pragma once

#include <functional>
#include <memory>

#include <httplib.h>

#include "app/app.h"

// Builds the server with the guarded router; the caller binds and listens.
std::unique_ptr<httplib::Server> makeServer(App& app);

// Marks the reply to req, while its handler runs, as a stream that ends when the client leaves (an
// event stream): a client that closes its sending side is then taken as gone. Other replies are
// still sent to a client that has only stopped sending.
void streamUntilClientLeaves(App& app, const httplib::Request& req);

// Tells, while the handler of req runs, whether its client has closed the connection or its
// sending side (pending request bytes are left unread); always false for a server of another kind.
std::function<bool()> clientLeft(App& app, const httplib::Request& req);

// The HTTP library listens with a backlog of 5, so a burst of connections (a grid of thumbnails)
// overflows it and waits for SYN retransmits (1 s, 3 s ...). Raises the backlog of our bound
// listener on 127.0.0.1:port to the system's maximum.
void widenListenBacklog(int port);
