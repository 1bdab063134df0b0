/*
 * Interprets typed text as a path in a fixed order: trim, strip one pair of quotes, then treat it
 * as a file URL, a home path or plain text. It does not touch the file system.
 */
#include "library/typed_path.h"

#include "common/text.h"

namespace {

constexpr std::string_view kFileScheme = "file://";
constexpr std::string_view kLocalHost = "localhost";

// %XX escapes decoded; a "%" without two hex digits stays as it is.
std::string percentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // "%20" becomes 2 * 16 + 0 = 32, a space. Decoded output is not scanned again, so "%2541" ends
    // as "%41".
    if (s[i] == '%' && i + 2 < s.size() && hexDigitValue(s[i + 1]) >= 0 && hexDigitValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigitValue(s[i + 1]) * 16 + hexDigitValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsIgnoreAsciiCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace

std::string cleanTypedPath(std::string_view typed, std::string_view home) {
  std::string_view s = trimAsciiSpace(typed);
  // The length test keeps a lone quote from matching itself as a pair.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    s = trimAsciiSpace(s.substr(1, s.size() - 2));
  }
  if (startsWithNoCase(s, kFileScheme)) {
    std::string_view rest = s.substr(kFileScheme.size());
    if (startsWithNoCase(rest, kLocalHost)) rest.remove_prefix(kLocalHost.size());
    return percentDecoded(rest);
  }
  if (!home.empty() && s.starts_with('~') && (s.size() == 1 || s[1] == '/')) {
    std::string out(home);
    // Avoids a doubled slash: home "/home/u/" with "~/maps" gives "/home/u/maps".
    if (out.size() > 1 && out.back() == '/' && s.size() > 1) out.pop_back();
    out += s.substr(1);
    return out;
  }
  return std::string(s);
}
