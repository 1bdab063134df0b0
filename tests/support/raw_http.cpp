/*
 * Builds HTTP/1.1 request text from a method, target and header list, sends it through rawExchange
 * and splits the bytes that come back into status, headers and body. rawRequest passes the reply
 * to parseResponse, which also works alone on bytes from elsewhere.
 */
#include "support/raw_http.h"

#include <strings.h>

#include "support/server_process.h"

std::string RawResponse::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return {};
}

bool RawResponse::has(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

RawResponse parseResponse(const std::string& raw) {
  RawResponse r;
  const auto headEnd = raw.find("\r\n\r\n");
  // Without a complete header block the status stays 0, as it does after a failed connection, when
  // rawExchange returns an empty string.
  if (headEnd == std::string::npos) return r;
  const std::string head = raw.substr(0, headEnd);
  std::size_t pos = head.find("\r\n");
  const std::string statusLine = head.substr(0, pos);
  const auto sp = statusLine.find(' ');
  if (sp != std::string::npos) r.status = std::atoi(statusLine.c_str() + sp + 1);
  while (pos != std::string::npos && pos < head.size()) {
    const std::size_t start = pos + 2;
    std::size_t next = head.find("\r\n", start);
    const std::string line = head.substr(start, next == std::string::npos ? std::string::npos : next - start);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers.emplace_back(line.substr(0, colon), value);
    }
    pos = next;
  }
  std::string body = raw.substr(headEnd + 4);
  if (strcasecmp(r.header("Transfer-Encoding").c_str(), "chunked") == 0) {
    std::string out;
    std::size_t p = 0;
    while (p < body.size()) {
      const auto eol = body.find("\r\n", p);
      if (eol == std::string::npos) break;
      const std::size_t n = std::stoul(body.substr(p, eol - p), nullptr, 16);
      if (n == 0) break;
      out += body.substr(eol + 2, n);
      // Steps over the size line, the n data bytes and their CRLF: for "5\r\nhello\r\n" at p = 0,
      // eol is 1 and p becomes 1 + 2 + 5 + 2 = 10.
      p = eol + 2 + n + 2;
    }
    body = out;
  }
  r.body = body;
  return r;
}

RawResponse rawRequest(int port, const std::string& method, const std::string& target,
                       const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
                       std::chrono::milliseconds limit) {
  std::string req = method + " " + target + " HTTP/1.1\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  req += "Connection: close\r\n";
  // A POST without a body still sends Content-Length: 0; GET and HEAD omit the header then.
  if (!body.empty() || (method != "GET" && method != "HEAD")) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  return parseResponse(rawExchange(port, req, limit));
}
