// cleanRemote and urlPath: the path rules that keep every remote request inside "textures".
#include <gtest/gtest.h>

#include "remote/path.h"

namespace {

// Runs tables of paths through cleanRemote, urlPath and lastSegment and compares the results
// exactly. cleanRemote yields either a cleaned path or an error message, so one row type serves
// both of its tables and the column that does not apply stays empty. The refusals use two
// messages, one for forbidden characters and one for paths that end outside textures. urlPath only
// encodes: it accepts a path under pics unchanged.
struct CleanCase {
  // A std::string rather than a C string, so that a row can carry an embedded NUL byte; that row
  // passes its length, 15, explicitly.
  std::string in;
  std::string want;   // cleaned path, when ok
  std::string error;  // message, when refused
};

TEST(CleanRemote, AcceptsAndNormalisesPathsInsideTextures) {
  // The final slash stays only when the input is empty, "textures" or "textures/". Input that
  // merely normalises to the root, such as "textures/a/b/../../", gives "textures" without it.
  // Trimming also covers the no-break and ideographic spaces, while the combining accent in the
  // same row is kept as it is.
  const CleanCase cases[] = {
      {"", "textures/", ""},
      {"textures", "textures/", ""},
      {"textures/", "textures/", ""},
      {"textures/metal/", "textures/metal", ""},
      {"textures//metal/./x.wal", "textures/metal/x.wal", ""},
      {"  textures/metal  ", "textures/metal", ""},
      {"/textures/metal", "textures/metal", ""},
      {"textures/a/../b/c.wal", "textures/b/c.wal", ""},
      {"textures/a/b/../../", "textures", ""},
      {"textures/a b/c&d=e@f.wal", "textures/a b/c&d=e@f.wal", ""},
      // ".." never climbs above the root: /../textures is /textures.
      {"../../textures/x", "textures/x", ""},
      {"\xC2\xA0textures/e\xCC\x81.wal\xE3\x80\x80", "textures/e\xCC\x81.wal", ""},
      // Trimming happens after the exact "textures/" test, so these go through normalisation.
      {" textures/ ", "textures", ""},
  };
  for (const auto& c : cases) {
    auto got = cleanRemote(c.in);
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(got.ok()) << "'" << c.in << "': " << got.error();
    EXPECT_EQ(*got, c.want) << "'" << c.in << "'";
  }
}

TEST(CleanRemote, RefusesForbiddenCharactersAndPathsOutsideTextures) {
  // The textures check sees the normalised path: "textures/../pics" becomes "pics" and is refused.
  // It compares a whole segment and its case, hence the rows texturesX and Textures. Three spaces
  // are refused although an empty string means the root.
  const CleanCase cases[] = {
      {"textures\\metal", "", "invalid remote path"},
      {"textures/c:/x.wal", "", "invalid remote path"},
      {"textures/x.wal?x=1", "", "invalid remote path"},
      {"textures/x.wal#top", "", "invalid remote path"},
      {std::string("textures/x\0.wal", 15), "", "invalid remote path"},
      {"https://evil.example/textures/", "", "invalid remote path"},
      // The forbidden-character check comes before the textures check.
      {"pics\\x", "", "invalid remote path"},
      {"textures/../pics", "", "path must be inside textures"},
      {"pics/", "", "path must be inside textures"},
      {"pics/colormap.pcx", "", "path must be inside textures"},
      {"Textures/metal", "", "path must be inside textures"},
      {"texturesX/metal", "", "path must be inside textures"},
      {"textures/a/../../pics/colormap.pcx", "", "path must be inside textures"},
      {"/", "", "path must be inside textures"},
      {"..", "", "path must be inside textures"},
      {"   ", "", "path must be inside textures"},
  };
  for (const auto& c : cases) {
    auto got = cleanRemote(c.in);
    ASSERT_FALSE(got.ok()) << "'" << c.in << "' gave " << *got;
    EXPECT_EQ(got.error(), c.error) << "'" << c.in << "'";
  }
}

TEST(UrlPath, EncodesEachSegment) {
  // Encoding works byte by byte with uppercase hex digits, so a two-byte UTF-8 letter becomes two
  // escapes, C3 A9 giving %C3%A9. Slashes stay as separators.
  const std::pair<std::string, std::string> cases[] = {
      {"textures/", "textures/"},
      {"textures/metal/a.wal", "textures/metal/a.wal"},
      {"textures/a b.wal", "textures/a%20b.wal"},
      {"textures/-._~$&+:=@", "textures/-._~$&+:=@"},
      {"textures/;,?#%\"<>", "textures/%3B%2C%3F%23%25%22%3C%3E"},
      {"textures/\xC3\xA9t\xC3\xA9.wal", "textures/%C3%A9t%C3%A9.wal"},
      {"pics/colormap.pcx", "pics/colormap.pcx"},
      {std::string("a\x01\x7F\xFF", 4), "a%01%7F%FF"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(urlPath(in), want) << in;
}

TEST(LastSegment, IgnoresOneTrailingSlash) {
  EXPECT_EQ(lastSegment("textures/metal/a.wal"), "a.wal");
  // Without dropping the slash, the part after it would be empty.
  EXPECT_EQ(lastSegment("textures/metal/"), "metal");
  EXPECT_EQ(lastSegment("a.wal"), "a.wal");
}

}  // namespace
