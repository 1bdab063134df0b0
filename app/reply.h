// respond (JSON replies), fail and the plain-text error reply, and writing a Reply out.
#pragma once

#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/reply.h"

// JSON text as replies carry it: UTF-8 written raw, invalid bytes replaced, and "<", ">", "&"
// inside strings written as \u003c, \u003e, \u0026.
std::string jsonText(const nlohmann::ordered_json& value);

// 200, application/json, the value and one newline.
void respond(httplib::Response& res, const nlohmann::ordered_json& value);

// The plain-text error reply: status, text/plain, nosniff, the message and one newline.
void fail(httplib::Response& res, const std::string& message, int code);

// Writes a finished reply (status, headers, body) from a lower layer.
void writeReply(httplib::Response& res, const Reply& reply);
// The same, taking the reply over: a reply that holds something (such as the memory lease of its
// body) keeps it until the body has been sent.
void writeReply(httplib::Response& res, Reply&& reply);
