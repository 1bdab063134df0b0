// The heads of the texture and studio replies against the real binary: status, content type,
// caching and the file name a download is offered under, for successes and refusals alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/library_fixtures.h"
#include "support/raw_http.h"
#include "support/server_process.h"

namespace {

// A folder with one good WAL, one that does not decode, and a PAK with the palette.
struct HeadsFolder {
  // The files are written in the constructor, so the folder is complete as soon as the object
  // exists and a server started on it afterwards finds all three.
  libfix::TempDir dir;
  HeadsFolder() {
    libfix::writeFile(dir / "w/wall.wal", libfix::walBytes(16, 16, 3));
    // These 13 bytes still have to be listed as an entry, because the test looks up an id for
    // them. Decoding is refused with 422, while a download of the original returns the same 13
    // bytes with 200.
    libfix::writeFile(dir / "w/bad.wal", "no wal at all");
    // WAL pixels are palette indices, and the colours for them come from pics/colormap.pcx in this
    // archive.
    libfix::writeFile(dir / "pak0.pak",
                      libfix::pakBytes({{"pics/colormap.pcx", libfix::pcxBytes(4, 4, libfix::testPalette(9))}}));
  }
};

// A complete recipe that the studio preview accepts. Its name has 10 characters, starts with a
// letter and so meets the 2 to 22 rule that the empty recipe "{}" fails on.
const std::string kPreviewRecipe =
    R"({"name":"ir_panel01","style":"panel","theme":"gunmetal","size":64,"seed":101,"wear":0.42,"grime":0.39,)"
    R"("accent":0.42,"flags":1,"contents":8,"value":300,"animName":""})";

class ReplyHeads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(srv.started()) << srv.stderrText(); }
  // Must stay above srv: members are built in order and srv takes its path from here. Destruction
  // runs backwards, so the server object goes before the folder does.
  HeadsFolder folder;
  ServerProcess srv{{"-no-browser", "-port", "0", "-dir", folder.dir.path()}};

  // Ids are given out by the server, so the test asks for them by path instead of assuming
  // numbers. An unknown path records a failure with the whole listing and returns "0", which lets
  // the test run on; an empty listing sent as null ends there too, since looping over a JSON null
  // does nothing.
  std::string idOf(const std::string& path) {
    const RawResponse r = rawRequest(srv.port(), "GET", "/api/entries", {{"Host", srv.host()}});
    for (const auto& e : nlohmann::json::parse(r.body)) {
      if (e["path"] == path) return std::to_string(e["id"].get<std::int64_t>());
    }
    ADD_FAILURE() << "no entry " << path << " in " << r.body;
    return "0";
  }
};

TEST_F(ReplyHeads, StatusTypeCachingAndOfferedName) {
  const std::string wall = idOf("w/wall.wal");
  const std::string bad = idOf("w/bad.wal");
  struct Case {
    const char* what;
    std::string method, target, body;
    int status;
    std::string type;
    std::string cache;        // empty: no Cache-Control
    std::string disposition;  // empty: no Content-Disposition
    std::string text;         // the body of a plain-text reply
  };
  // Also the switch for the signature check at the end of the loop, which runs for rows whose type
  // equals this string.
  const std::string png = "image/png";
  const std::string plain = "text/plain; charset=utf-8";
  // 1800 seconds is half an hour. Successful library images carry this, a studio preview says
  // no-store, and refusals and downloads have no Cache-Control at all.
  const std::string kept = "private, max-age=1800";
  // Each row is a request followed by the head it must produce. The two wall ids go into the
  // targets when the table is built, so the lookups above have to come first. Refusal texts
  // include their final newline because bodies are compared whole.
  const std::vector<Case> cases = {
      {"preview", "GET", "/api/image?id=" + wall, "", 200, png, kept, "", ""},
      {"thumbnail", "GET", "/api/image?id=" + wall + "&thumb=1", "", 200, png, kept, "", ""},
      {"mip level", "GET", "/api/image?id=" + wall + "&mip=2", "", 200, png, kept, "", ""},
      {"preview that does not decode", "GET", "/api/image?id=" + bad, "", 422, plain, "", "", "invalid WAL header\n"},
      {"preview of another generation", "GET", "/api/image?id=" + wall + "&generation=7", "", 409, plain, "", "",
       "The library was reopened; reload the page\n"},
      {"preview of no texture", "GET", "/api/image?id=99", "", 404, plain, "", "", "texture not found\n"},
      {"preview without a number", "GET", "/api/image?id=x", "", 400, plain, "", "",
       "parsing \"x\": invalid syntax\n"},
      {"original download", "GET", "/api/export?id=" + wall + "&as=original", "", 200, "application/octet-stream", "",
       "attachment; filename=\"wall.wal\"", ""},
      {"original download of a broken file", "GET", "/api/export?id=" + bad + "&as=original", "", 200,
       "application/octet-stream", "", "attachment; filename=\"bad.wal\"", "no wal at all"},
      {"PNG download", "GET", "/api/export?id=" + wall, "", 200, png, "", "attachment; filename=\"wall.png\"", ""},
      {"PNG download that does not decode", "GET", "/api/export?id=" + bad + "&as=png", "", 422, plain, "", "",
       "invalid WAL header\n"},
      {"studio preview", "POST", "/api/studio/preview", kPreviewRecipe, 200, png, "no-store", "", ""},
      {"studio preview refused", "POST", "/api/studio/preview", "{}", 400, plain, "", "",
       "Texture name must be 2\u201322 lowercase letters, digits or underscores, starting with a letter\n"},
      {"studio export refused", "POST", "/api/studio/export", R"({"mode":"bogus"})", 400, plain, "", "",
       "Unknown pack mode\n"},
      {"archive image with a bad path", "GET", "/api/remote-image?path=textures/readme.txt", "", 400, plain, "", "",
       "invalid image path\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RawResponse r =
        rawRequest(srv.port(), c.method, c.target, {{"Host", srv.host()}, {"X-Vantorel", "1"}}, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.header("Content-Type"), c.type);
    // Presence and value are checked separately: the value of a missing header has to compare
    // equal to "", so the value check alone could not tell an absent header from an empty one.
    EXPECT_EQ(r.has("Cache-Control"), !c.cache.empty());
    EXPECT_EQ(r.header("Cache-Control"), c.cache);
    EXPECT_EQ(r.has("Content-Disposition"), !c.disposition.empty());
    EXPECT_EQ(r.header("Content-Disposition"), c.disposition);
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    // An empty text means the body is not compared, as for the images and for the original
    // wall.wal.
    if (!c.text.empty()) {
      EXPECT_EQ(r.body, c.text);
    }
    if (c.type == png) {
      // The eight bytes every PNG starts with. A shorter body gives a shorter substring and a
      // plain mismatch, not an exception.
      EXPECT_EQ(r.body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
  }
}

}  // namespace
