/*
 * Cleans remote paths, encodes them for URLs and cuts out their last segment. cleanRemote puts a
 * "/" in front of the path so that normalise can resolve it against a root, tests the resolved
 * form, and takes the "/" off again. All of it is text work; no file system is consulted.
 */
#include "remote/path.h"

#include <vector>

#include "common/text.h"

namespace {

// Textual normalisation of a rooted path: one "/" between segments, no "." segments, ".." removes
// the segment before it and never climbs above the root, no trailing "/".
std::string normalise(std::string_view rooted) {
  std::vector<std::string_view> segments;
  std::size_t i = 0;
  // With "<=" the empty piece after a final "/" is visited too and skipped like other empty
  // segments. "/a//b/../c" leaves a and c, giving "/a/c".
  while (i <= rooted.size()) {
    std::size_t end = rooted.find('/', i);
    if (end == std::string_view::npos) end = rooted.size();
    const std::string_view seg = rooted.substr(i, end - i);
    if (seg.empty() || seg == ".") {
      // nothing
    } else if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else {
      segments.push_back(seg);
    }
    i = end + 1;
  }
  std::string out;
  for (auto seg : segments) {
    out += '/';
    out.append(seg);
  }
  return out.empty() ? "/" : out;
}

bool keptInUrl(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '$': case '&': case '+': case ':': case '=': case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<std::string> cleanRemote(std::string_view path) {
  if (path.empty() || path == "textures" || path == "textures/") return std::string("textures/");
  path = trimSpace(path);
  // The explicit length 5 keeps the NUL in the set; a plain literal would end before it.
  if (path.find_first_of(std::string_view("\\:?#\0", 5)) != std::string_view::npos) {
    return err("invalid remote path");
  }
  std::string rooted = "/";
  rooted.append(path);
  const std::string clean = normalise(rooted);
  // Tested after "..", so "textures/../pics" has become "/pics" and is refused. The "/" after the
  // name keeps out siblings such as "textures2".
  if (clean != "/textures" && clean.rfind("/textures/", 0) != 0) return err("path must be inside textures");
  return clean.substr(1);
}

// Expects an unescaped path: "%" itself becomes %25, so encoding twice changes the result. A space
// (0x20) becomes %20.
std::string urlPath(std::string_view path) {
  std::string out;
  out.reserve(path.size() + path.size() / 2);
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' ) {
      out += '/';  // the separator between segments
    } else if (keptInUrl(c)) {
      out += ch;
    } else {
      out += '%';
      out += upperHexDigit(c >> 4);
      out += upperHexDigit(c & 15);
    }
  }
  return out;
}

// Returns a view into the argument, which must outlive it: "textures/a/" gives "a".
std::string_view lastSegment(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto cut = path.rfind('/');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}
