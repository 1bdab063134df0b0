/*
 * Builds replies as values, maps error kinds to statuses and writes both into the HTTP library's
 * response. A handler answers directly through respond or fail, or passes a finished Reply to
 * writeReply. There, hold decides the path: without it the body moves into the response, with it
 * the body is sent from the kept reply.
 */
#include "app/reply.h"

#include <algorithm>

#include "common/text.h"

Reply Reply::text(int status, const std::string& message) {
  Reply r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
  r.body = message + "\n";
  return r;
}

Reply Reply::text(const Error& error) { return text(httpStatus(error.kind), error.message); }

void holdBody(Reply& reply, MemoryBudget::Lease lease) {
  // Shrinking comes first, so a lease left with no bytes sets no hold and writeReply takes its
  // plain path.
  lease.shrinkTo(static_cast<std::int64_t>(reply.body.size()));
  if (lease.bytes() > 0) reply.hold = std::make_shared<MemoryBudget::Lease>(std::move(lease));
}

int httpStatus(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Refused: return 400;
    case ErrorKind::Missing: return 404;
    case ErrorKind::Changed: return 409;
    case ErrorKind::TooLarge: return 413;
    case ErrorKind::Undecodable: return 422;
    case ErrorKind::Internal: return 500;
    case ErrorKind::Upstream: return 502;
  }
  // Reached only by a value outside the listed kinds.
  return 500;
}

std::string jsonText(const nlohmann::ordered_json& value) {
  std::string out;
  // The replace handler matters: by default dump throws on invalid UTF-8.
  appendHtmlSafeJson(out, value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  return out;
}

void respond(httplib::Response& res, const nlohmann::ordered_json& value) {
  res.status = 200;
  res.set_content(jsonText(value) + "\n", "application/json; charset=utf-8");
}

void fail(httplib::Response& res, const std::string& message, int code) {
  res.status = code;
  // set_header adds a header and does not replace one, so old values are erased first.
  res.headers.erase("Content-Length");
  res.headers.erase("X-Content-Type-Options");  // the guard may have set it already
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(message + "\n", "text/plain; charset=utf-8");
}

void fail(httplib::Response& res, const Error& error) { fail(res, error.message, httpStatus(error.kind)); }

namespace {

// The status and headers of a reply; returns its content type.
std::string writeHead(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  std::string type = "application/octet-stream";
  for (const auto& [name, value] : reply.headers) {
    // Content-Type is returned, not set, because the library's content calls take it as an
    // argument.
    if (equalsIgnoreAsciiCase(name, "Content-Type")) {
      type = value;
    } else {
      // Erasing first means that a name listed twice keeps its last value.
      res.headers.erase(name);
      res.set_header(name, value);
    }
  }
  return type;
}

}  // namespace

void writeReply(httplib::Response& res, const Reply& reply) { res.set_content(reply.body, writeHead(res, reply)); }

void writeReply(httplib::Response& res, Reply&& reply) {
  // Must run before the reply is moved from below.
  const std::string type = writeHead(res, reply);
  if (!reply.hold) {
    // Moving the body avoids the copy that set_content would make, so Content-Type is replaced by
    // hand.
    res.body = std::move(reply.body);
    res.headers.erase("Content-Type");
    res.set_header("Content-Type", type);
    return;
  }
  // The body is sent from the reply itself, which lives with what it holds (the lease of the
  // body's memory) until the server has sent it or given up.
  auto kept = std::make_shared<const Reply>(std::move(reply));
  res.set_content_provider(
      kept->body.size(), type,
      [kept](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // Clamped to what remains: at offset 900 of a 1000-byte body, at most 100 bytes are
        // written.
        return sink.write(kept->body.data() + offset, std::min(length, kept->body.size() - offset));
      },
      [kept](bool) {});
}
