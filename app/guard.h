// The request guard: loopback host check, security headers, POST origin and application-header rules.
#pragma once

#include <string>

#include <httplib.h>

inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'unsafe-inline' 'self'; "
    "script-src 'unsafe-inline' 'self'; connect-src 'self'; base-uri 'none'; frame-ancestors 'none'";

// The request's host value: its Host header, or the host of an absolute request target.
std::string requestHost(const httplib::Request& req);

// Returns true when the request may go on to the router; otherwise the refusal is in res.
bool guard(const httplib::Request& req, httplib::Response& res);
