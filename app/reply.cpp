#include "app/reply.h"

#include <strings.h>

std::string jsonText(const nlohmann::ordered_json& value) {
  const std::string raw = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // "<", ">" and "&" can only occur inside strings in JSON text, so replacing them everywhere is exact.
  std::string out;
  out.reserve(raw.size() + 16);
  for (char c : raw) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

void respond(httplib::Response& res, const nlohmann::ordered_json& value) {
  res.status = 200;
  res.set_content(jsonText(value) + "\n", "application/json; charset=utf-8");
}

void fail(httplib::Response& res, const std::string& message, int code) {
  res.status = code;
  res.headers.erase("Content-Length");
  res.headers.erase("X-Content-Type-Options");  // the guard may have set it already
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(message + "\n", "text/plain; charset=utf-8");
}

void writeReply(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  std::string type = "application/octet-stream";
  for (const auto& [name, value] : reply.headers) {
    if (strcasecmp(name.c_str(), "Content-Type") == 0) {
      type = value;
    } else {
      res.headers.erase(name);
      res.set_header(name, value);
    }
  }
  res.set_content(reply.body, type);
}
