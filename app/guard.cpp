#include "app/guard.h"

#include "app/reply.h"

std::string requestHost(const httplib::Request& req) {
  const std::string& target = req.target;
  for (const char* scheme : {"http://", "https://"}) {
    const std::string s = scheme;
    if (target.compare(0, s.size(), s) == 0) {
      const auto end = target.find_first_of("/?#", s.size());
      std::string authority = target.substr(s.size(), end == std::string::npos ? std::string::npos : end - s.size());
      const auto at = authority.rfind('@');
      return at == std::string::npos ? authority : authority.substr(at + 1);
    }
  }
  return req.get_header_value("Host");
}

namespace {

// Splits "name:port" (or "[v6]:port"); false when there is no port part.
bool splitHostPort(const std::string& host, std::string& name) {
  if (!host.empty() && host[0] == '[') {
    const auto close = host.find(']');
    if (close == std::string::npos || close + 1 >= host.size() || host[close + 1] != ':') return false;
    name = host.substr(1, close - 1);
    return true;
  }
  const auto colon = host.find(':');
  // A second colon means an unbracketed IPv6 address such as "::1", where no port can be told
  // apart.
  if (colon == std::string::npos || host.find(':', colon + 1) != std::string::npos) return false;
  name = host.substr(0, colon);
  return true;
}

void setHeader(httplib::Response& res, const char* name, const char* value) {
  // set_header adds to a multimap, so erasing first keeps a single value.
  res.headers.erase(name);
  res.set_header(name, value);
}

}  // namespace

bool guard(const httplib::Request& req, httplib::Response& res) {
  const std::string host = requestHost(req);
  std::string name;
  if (!splitHostPort(host, name) || name != "127.0.0.1") {
    fail(res, "loopback host required", 403);
    return false;
  }
  setHeader(res, "X-Content-Type-Options", "nosniff");
  setHeader(res, "Referrer-Policy", "no-referrer");
  setHeader(res, "Content-Security-Policy", kContentSecurityPolicy);
  if (req.method == "POST") {
    const std::string origin = req.get_header_value("Origin");
    // host still has its port here, so a page served from another port counts as foreign. A
    // request without Origin passes on to the header check.
    if (!origin.empty() && origin != "http://" + host) {
      fail(res, "foreign origin", 403);
      return false;
    }
    if (!req.has_header("X-Vantorel") || req.get_header_value("X-Vantorel") != "1") {
      fail(res, "missing application header", 403);
      return false;
    }
  }
  return true;
}
