// Reply: a finished HTTP answer (status, headers, body) that layers below app/ can return
// without knowing the HTTP library; app/ writes it out.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Kept alive until the body has been sent (or the send failed): for example the memory lease
  // that accounts for the body.
  std::shared_ptr<const void> hold;

  // The plain-text error reply: the message followed by one newline.
  static Reply text(int status, const std::string& message) {
    Reply r;
    r.status = status;
    r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
    r.body = message + "\n";
    return r;
  }
};
