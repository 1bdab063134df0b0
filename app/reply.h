// Replies: the reply value, the HTTP status of each kind of failure, JSON replies, the plain-text
// error reply, and writing a reply out.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/memory_budget.h"
#include "common/result.h"

// A finished answer (status, headers, body) that a handler builds before writing it out.
struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Kept alive until the body has been sent (or the send failed): for example the memory lease
  // that accounts for the body.
  std::shared_ptr<const void> hold;

  // The plain-text error reply: the message followed by one newline.
  static Reply text(int status, const std::string& message);
  // The same with the status of the error's kind.
  static Reply text(const Error& error);
};

// Lets the reply keep the part of the lease that accounts for its body until the body has been sent;
// the bytes beyond go back to the budget at once.
void holdBody(Reply& reply, MemoryBudget::Lease lease);

// The HTTP status of each kind of failure: 400, 404, 409, 413, 422, 500, 502.
int httpStatus(ErrorKind kind);

// JSON text as replies carry it: UTF-8 written raw, invalid bytes replaced, and "<", ">", "&"
// inside strings written as \u003c, \u003e, \u0026.
std::string jsonText(const nlohmann::ordered_json& value);

// 200, application/json, the value and one newline.
void respond(httplib::Response& res, const nlohmann::ordered_json& value);

// The plain-text error reply: status, text/plain, nosniff, the message and one newline.
void fail(httplib::Response& res, const std::string& message, int code);
// The same with the status of the error's kind.
void fail(httplib::Response& res, const Error& error);

// Writes a finished reply (status, headers, body) from a lower layer.
void writeReply(httplib::Response& res, const Reply& reply);
// The same, taking the reply over: a reply that holds something (such as the memory lease of its
// body) keeps it until the body has been sent.
void writeReply(httplib::Response& res, Reply&& reply);
