// Typed and pasted paths read the way a user means them.
#include <gtest/gtest.h>

#include "library/typed_path.h"

namespace {

// Each row goes through one call of cleanTypedPath, and the combined rows pin how its steps build
// on each other: quotes come off before a tilde or a file URL is recognised, and blanks are
// trimmed again inside the quotes.
TEST(TypedPath, Cleaning) {
  struct Case {
    const char* what;
    std::string typed;
    std::string home;
    std::string meant;
  };
  // A lone quote stays because one character cannot be both the opening and the closing mark.
  // Percent escapes are decoded only in file URLs, and only when two hex digits follow: in
  // "100%/a%2" the first % is followed by "/a" and the last by a single digit, so both stay as
  // typed.
  const std::vector<Case> cases = {
      {"plain", "/games/q2", "/home/u", "/games/q2"},
      {"spaces and tabs around", " \t/games/q2 \r\n", "/home/u", "/games/q2"},
      {"double quotes (Copy as path)", "\"/games/quake 2\"", "/home/u", "/games/quake 2"},
      {"single quotes", "'/games/q2'", "/home/u", "/games/q2"},
      {"spaces inside the quotes", "\" /games/q2 \"", "/home/u", "/games/q2"},
      {"quotes that do not pair", "\"/games/q2'", "/home/u", "\"/games/q2'"},
      {"a lone quote", "\"", "/home/u", "\""},
      {"inner quotes stay", "/games/\"q2\"", "/home/u", "/games/\"q2\""},
      {"tilde alone", "~", "/home/u", "/home/u"},
      {"tilde and a path", "~/games/q2", "/home/u", "/home/u/games/q2"},
      {"home with a trailing slash", "~/q2", "/home/u/", "/home/u/q2"},
      {"tilde of another user stays", "~bob/q2", "/home/u", "~bob/q2"},
      {"tilde without a home stays", "~/q2", "", "~/q2"},
      {"tilde inside stays", "/games/~/q2", "/home/u", "/games/~/q2"},
      {"quoted tilde", "\"~/q2\"", "/home/u", "/home/u/q2"},
      {"file URL", "file:///games/q2", "/home/u", "/games/q2"},
      {"file URL with escapes", "file:///games/Quake%20II/%7Eold", "/home/u", "/games/Quake II/~old"},
      {"file URL, scheme in capitals", "FILE:///games/q2", "/home/u", "/games/q2"},
      {"file URL on localhost", "file://localhost/games/q2", "/home/u", "/games/q2"},
      {"a broken escape stays", "file:///games/100%/a%2", "/home/u", "/games/100%/a%2"},
      {"escapes outside a URL stay", "/games/Quake%20II", "/home/u", "/games/Quake%20II"},
      {"quoted file URL", "'file:///games/q2'", "/home/u", "/games/q2"},
      {"empty", "", "/home/u", ""},
      {"only spaces", "   ", "/home/u", ""},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message; EXPECT_EQ does not stop the loop, so later rows still
    // run.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cleanTypedPath(c.typed, c.home), c.meant);
  }
}

}  // namespace
