// Raw HTTP/1.1 requests over a fresh loopback connection, with full control of every header
// (the Host header included), for tests against the running binary.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct RawResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;                                          // de-chunked
  // The first value of a header, compared without regard to case; empty when absent.
  std::string header(const std::string& name) const;
  bool has(const std::string& name) const;
};

// Sends one request with "Connection: close" and reads the whole answer. headers are written as
// given; no Host header is added unless listed.
RawResponse rawRequest(int port, const std::string& method, const std::string& target,
                       const std::vector<std::pair<std::string, std::string>>& headers,
                       const std::string& body = {},
                       std::chrono::milliseconds limit = std::chrono::seconds(30));

// Parses raw response bytes (status line, headers, body with chunked decoding).
RawResponse parseResponse(const std::string& raw);
