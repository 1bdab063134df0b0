/*
 * Turns a raw request path into fetched data, or into the status and message to answer with. Both
 * functions clean the path first and ask the client only for the cleaned form. Each failure
 * returns early, so items or data stay empty whenever the status is not 200.
 */
#include "app/remote_fetch.h"

#include "app/reply.h"
#include "common/limits.h"
#include "imaging/decode.h"
#include "remote/path.h"

ListingOutcome listRemote(RemoteClient& client, std::string_view rawPath) {
  ListingOutcome out;
  auto folder = cleanRemote(rawPath);
  if (!folder) {
    out.status = httpStatus(ErrorKind::Refused);
    out.error = folder.error();
    return out;
  }
  out.folder = std::move(*folder);
  // The fetch and the parser both get the slash form: "/a/b" is requested as "/a/b/".
  if (out.folder.back() != '/') out.folder += '/';
  auto page = client.get(out.folder);
  if (!page) {
    out.status = httpStatus(ErrorKind::Upstream);
    out.error = page.error();
    return out;
  }
  // A page longer than the read limit is parsed as far as it was read.
  out.items = parseListing(out.folder, *page);
  sortListing(out.items);
  return out;
}

ImageFile fetchImageFile(RemoteClient& client, std::string_view rawPath) {
  ImageFile out;
  auto path = cleanRemote(rawPath);
  // The left test guards the dereference on the right, and both failures share one message.
  if (!path || !isImage(formatOf(*path))) {
    out.status = httpStatus(ErrorKind::Refused);
    out.error = "invalid image path";
    return out;
  }
  out.path = std::move(*path);
  out.format = formatOf(out.path);
  out.name = std::string(lastSegment(out.path));
  auto body = client.get(out.path);
  if (!body) {
    out.status = httpStatus(ErrorKind::Upstream);
    out.error = body.error();
    return out;
  }
  // Measured on the bytes received; a body of exactly kMaxFileBytes still passes.
  if (body->size() > static_cast<std::size_t>(limits::kMaxFileBytes)) {
    out.status = httpStatus(ErrorKind::TooLarge);
    out.error = "remote image too large";
    return out;
  }
  out.data = std::move(*body);
  return out;
}
