// The library in daily use against the real binary: what could not be read ("problems" and
// "readErrors" of "/api/status"), pk3 archives, typed paths on "/api/open", and "/api/palette".
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/library_fixtures.h"
#include "support/server_process.h"

using libfix::TempDir;
using libfix::writeFile;

namespace {

// Sent with the POSTs made through post(); the GET requests in these tests go without it.
const httplib::Headers kDailyApp = {{"X-Vantorel", "1"}};
// The UTF-8 bytes of a right arrow (U+2192) between two spaces. An entry inside an archive has the
// path of the archive, this separator, then the member's name.
const std::string kDailyArrow = " \xE2\x86\x92 ";


// Builds the expected text for a pixel in the form pillowPixel returns: red, green, blue and alpha
// as decimals. The palette holds three bytes per color, so index 5 is read from bytes 15, 16 and
// 17. Alpha is fixed at 255.
std::string rgbaOf(const std::vector<std::uint8_t>& pal, int index) {
  return std::to_string(pal[3 * index]) + " " + std::to_string(pal[3 * index + 1]) + " " +
         std::to_string(pal[3 * index + 2]) + " 255";
}

// An install without a palette: WALs in a PAK and a pk3, a PCX with a palette among the loose
// files, and three archives that cannot be read. Next to it (outside the library) PCX files.
struct DailyInstall {
  // Must stay the first member: root is built from it, and members are initialized in the order
  // they are declared.
  TempDir top;
  // The space in the folder name matters to TypedPathsOpen, which types it plainly, inside quotes
  // and as %20.
  std::string root = top / "Quake II";
  // The two palettes start from different numbers, so a drawn pixel tells which of them is in use.
  std::vector<std::uint8_t> pal = libfix::testPalette(30);
  std::vector<std::uint8_t> other = libfix::testPalette(90);
  DailyInstall() {
    // Each WAL has a color index of its own (5, 7 and 9), so a pixel also shows which texture was
    // served.
    writeFile(root + "/baseq2/textures/w.wal", libfix::walBytes(8, 8, 5));
    // Holds a palette, yet the scan does not adopt it: the tests expect palette=false until a
    // request names this entry.
    writeFile(root + "/baseq2/extras/q2pal.pcx", libfix::pcxBytes(4, 4, pal));
    writeFile(root + "/baseq2/pak0.pak", libfix::pakBytes({{"textures/p.wal", libfix::walBytes(16, 16, 7)}}));
    libfix::writeZip(root + "/mymod/pak9.pk3", {{"textures/k.wal", libfix::walBytes(8, 16, 9)}});
    // Four bytes: the magic of a PAK without the directory offset and length that should follow it
    // in the header.
    writeFile(root + "/baseq2/broken.pak", "PACK");
    writeFile(root + "/baseq2/bad.zip", "not a zip");
    writeFile(root + "/mymod/bad.pk3", "not a zip either");
    writeFile(top / "elsewhere/other palette.pcx", libfix::pcxBytes(4, 4, other));
    writeFile(top / "elsewhere/plain.txt", "no palette here");
  }
};

// Each test gets a new DailyInstall and a new server process, so a palette or folder chosen in one
// test does not reach the next.
class DailyLibrary : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes googletest skip the test body, so the tests can use srv without
  // asking again whether it runs.
  void SetUp() override { ASSERT_TRUE(srv.started()) << srv.stderrText(); }
  // Declared before srv, which reads its paths for the command line; it is also destroyed after
  // srv.
  DailyInstall inst;
  // HOME is the parent of the install, so "~/Quake II" names the library and "~/elsewhere" the
  // files beside it.
  ServerProcess srv{{"-no-browser", "-port", "0", "-dir", inst.root}, {"HOME=" + inst.top.path()}};

  nlohmann::json status() { return nlohmann::json::parse(srv.client()->Get("/api/status")->body); }
  // Looks an entry up by its whole path in a freshly fetched list. A missing path is recorded as a
  // failure and gives 0, which no entry has because ids count from 1.
  std::int64_t idOf(const std::string& path) {
    for (const auto& e : nlohmann::json::parse(srv.client()->Get("/api/entries")->body)) {
      if (e["path"] == path) return e["id"].get<std::int64_t>();
    }
    ADD_FAILURE() << "no entry " << path;
    return 0;
  }
  // Asks for the id on each call, so it can be used again after a reopen has built a new index.
  std::string pixelOf(const std::string& path) {
    auto r = srv.client()->Get("/api/image?id=" + std::to_string(idOf(path)));
    EXPECT_TRUE(r && r->status == 200);
    return r ? libfix::pillowPixel(r->body) : "";
  }
  httplib::Result post(const std::string& route, const std::string& body) {
    return srv.client()->Post(route, kDailyApp, body, "application/json");
  }
};

TEST_F(DailyLibrary, StatusListsWhatCouldNotBeRead) {
  const auto st = status();
  // One each for broken.pak, bad.zip and bad.pk3.
  EXPECT_EQ(st["readErrors"], 3);
  ASSERT_EQ(st["problems"].size(), 3u) << st.dump();
  std::vector<std::string> paths;
  for (const auto& p : st["problems"]) {
    paths.push_back(p["path"]);
    // Two keys and no more: the path and the reason. The wording of the reason is left open, but
    // it may not be empty.
    EXPECT_EQ(p.size(), 2u);
    EXPECT_FALSE(p["reason"].get<std::string>().empty()) << p.dump();
  }
  // The order is checked too: by path, with PAK and ZIP problems mixed, and relative to the
  // library's root.
  EXPECT_EQ(paths, (std::vector<std::string>{"baseq2/bad.zip", "baseq2/broken.pak", "mymod/bad.pk3"}));
  // The archive count includes those that failed: pak0.pak and pak9.pk3 plus the three unreadable
  // ones make 5.
  EXPECT_TRUE(srv.stderrHas(", 5 archives, 3 read errors, palette=false")) << srv.stderrText();
  // A folder without problems answers an empty list.
  TempDir clean;
  writeFile(clean / "a.wal", libfix::walBytes(8, 8));
  auto r = post("/api/open", nlohmann::json{{"path", clean.path()}}.dump());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const auto after = nlohmann::json::parse(r->body);
  EXPECT_EQ(after["readErrors"], 0);
  // The list has to be an empty array here, not null and not a missing key.
  EXPECT_EQ(after["problems"], nlohmann::json::array());
}

TEST_F(DailyLibrary, Pk3MembersAreListedAndServed) {
  const std::string path = "mymod/pak9.pk3" + kDailyArrow + "textures/k.wal";
  const auto id = idOf(path);
  // Stops here when idOf found nothing, since the requests below would then ask for id 0.
  ASSERT_GT(id, 0);
  for (const auto& e : nlohmann::json::parse(srv.client()->Get("/api/entries")->body)) {
    if (e["id"] != id) continue;
    // A pk3 is a ZIP under another extension, and the entry's kind says so; its source is the
    // archive's path without the member.
    EXPECT_EQ(e["kind"], "zip");
    EXPECT_EQ(e["source"], "mymod/pak9.pk3");
  }
  auto img = srv.client()->Get("/api/image?id=" + std::to_string(id));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->status, 200);
  EXPECT_EQ(img->get_header_value("Content-Type"), "image/png");
  auto original = srv.client()->Get("/api/export?id=" + std::to_string(id) + "&as=original");
  ASSERT_TRUE(original);
  // The original export gives the member as it was before it was packed, byte for byte.
  EXPECT_EQ(original->body, libfix::walBytes(8, 16, 9));
}

TEST_F(DailyLibrary, TypedPathsOpen) {
  struct Case {
    const char* what;
    std::string typed;
  };
  // Six spellings of one folder. Surrounding spaces and quotes are dropped, ~ becomes HOME, and a
  // file URL loses its scheme and optional localhost while %20 turns into a space.
  const std::vector<Case> cases = {
      {"double quotes", "\"" + inst.root + "\""},
      {"spaces around", "   " + inst.root + "  "},
      {"quotes and spaces", "  '" + inst.root + "' "},
      {"home", "~/Quake II"},
      {"file URL", "file://" + (inst.top / "Quake%20II")},
      {"file URL on localhost", "file://localhost" + (inst.top / "Quake%20II")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = post("/api/open", nlohmann::json{{"path", c.typed}}.dump());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    // The reply names the resolved folder, without anything left of the typed spelling.
    EXPECT_EQ(nlohmann::json::parse(r->body)["root"], inst.root);
  }
  struct Failure {
    const char* what;
    std::string typed;
    std::string error;
  };
  // The messages show what is echoed for a missing folder: the text without its outer spaces, but
  // with its ~ or quotes still in place. Quotes around a single space count as no input at all.
  const std::vector<Failure> failures = {
      {"home, missing folder", " ~/nowhere ", "stat ~/nowhere: No such file or directory\n"},
      {"quoted missing folder", "\"" + (inst.top / "gone") + "\"", "stat \"" + (inst.top / "gone") + "\": No such file or directory\n"},
      {"quotes around nothing", "\" \"", "Enter a directory\n"},
      {"quoted file", "\"" + (inst.top / "elsewhere/plain.txt") + "\"", "The selected path is not a directory\n"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    auto r = post("/api/open", nlohmann::json{{"path", f.typed}}.dump());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->body, f.error);
  }
}

TEST_F(DailyLibrary, PaletteRefusals) {
  const auto wal = idOf("baseq2/textures/w.wal");
  const std::string large = inst.top / "elsewhere/large.pcx";
  {
    // O_CREAT makes the file but no folder; "elsewhere" exists because DailyInstall wrote files
    // into it.
    const int fd = ::open(large.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 33554433), 0);  // one byte over 32 MiB, without writing it
    ::close(fd);
  }
  // Kept as text so that a digit can be appended below: generation 1 becomes 17, a well-formed
  // number that is not the current one.
  const std::string generation = std::to_string(status()["generation"].get<std::int64_t>());
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string error;  // "*": any message
  };
  // Malformed requests and files without a usable palette give 400, an id beyond the list 404, and
  // another generation 409. The install has four entries, so 999 names none of them.
  const std::vector<Case> cases = {
      {"not JSON", "palette please", 400, "*"},
      {"not an object", "[1]", 400, "request body is not a JSON object\n"},
      {"nothing named", "{}", 400, "Name a palette file: a texture of the library or a path\n"},
      {"an empty path", "{\"path\":\"  \"}", 400, "Name a palette file: a texture of the library or a path\n"},
      {"id as text", "{\"id\":\"3\"}", 400, "\"id\" must be a whole number\n"},
      {"generation as a fraction", "{\"id\":1,\"generation\":1.5}", 400, "\"generation\" must be a whole number\n"},
      {"path as a number", "{\"path\":3}", 400, "\"path\" must be a string\n"},
      {"no such texture", "{\"id\":999}", 404, "texture not found\n"},
      {"another generation", "{\"id\":1,\"generation\":" + generation + "7}", 409,
       "The library was reopened; reload the page\n"},
      {"a WAL is no palette", "{\"id\":" + std::to_string(wal) + "}", 400,
       "baseq2/textures/w.wal holds no 256-color PCX palette\n"},
      {"a missing file", nlohmann::json{{"path", inst.top / "nope.pcx"}}.dump(), 400,
       "open " + (inst.top / "nope.pcx") + ": No such file or directory\n"},
      {"a text file", nlohmann::json{{"path", inst.top / "elsewhere/plain.txt"}}.dump(), 400,
       inst.top / "elsewhere/plain.txt" + " holds no 256-color PCX palette\n"},
      {"a folder", nlohmann::json{{"path", inst.top / "elsewhere"}}.dump(), 400,
       "read " + (inst.top / "elsewhere") + ": Is a directory\n"},
      {"over 32 MiB", nlohmann::json{{"path", large}}.dump(), 400, large + " is larger than 32 MiB\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = post("/api/palette", c.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    if (c.error == "*") {
      // More than one byte, so that a lone newline does not pass as a message.
      EXPECT_GT(r->body.size(), 1u);
    } else {
      EXPECT_EQ(r->body, c.error);
    }
  }
  // Nothing changed: the WAL is still drawn without a palette (grey index 5).
  EXPECT_EQ(status()["palette"], false);
  EXPECT_EQ(pixelOf("baseq2/textures/w.wal"), "5 5 5 255");
  auto get = srv.client()->Get("/api/palette");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  EXPECT_EQ(get->body, "POST only\n");
}

TEST_F(DailyLibrary, ChosenPaletteDrawsTheWals) {
  // The starting point for the comparisons below: without a palette, index 5 is drawn as the grey
  // 5 5 5.
  EXPECT_EQ(pixelOf("baseq2/textures/w.wal"), "5 5 5 255");
  // A PCX of the library, named by its id and the index's generation.
  const auto id = idOf("baseq2/extras/q2pal.pcx");
  const auto generation = status()["generation"].get<std::int64_t>();
  // Sending the generation with the id ties the choice to the index the id was read from.
  auto r = post("/api/palette", nlohmann::json{{"id", id}, {"generation", generation}}.dump());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  auto st = nlohmann::json::parse(r->body);
  EXPECT_EQ(st["palette"], true);
  EXPECT_EQ(st["paletteSource"], "baseq2/extras/q2pal.pcx");
  EXPECT_EQ(st["generation"], generation);  // the ids stay valid
  EXPECT_EQ(pixelOf("baseq2/textures/w.wal"), rgbaOf(inst.pal, 5));
  // The choice holds for the whole library, so a WAL inside the PAK changes along with the loose
  // one.
  EXPECT_EQ(pixelOf("baseq2/pak0.pak" + kDailyArrow + "textures/p.wal"), rgbaOf(inst.pal, 7));
  EXPECT_TRUE(srv.stderrHas("Palette chosen: baseq2/extras/q2pal.pcx\n"));
  // Any file, typed the way "Copy as path" gives it, with ~ for the home folder.
  r = post("/api/palette", nlohmann::json{{"path", " \"~/elsewhere/other palette.pcx\" "}}.dump());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  // A palette from outside the library is reported by its full path, after quotes, spaces and ~
  // have been resolved; one from the library is reported by its entry path.
  EXPECT_EQ(nlohmann::json::parse(r->body)["paletteSource"], inst.top / "elsewhere/other palette.pcx");
  EXPECT_EQ(pixelOf("baseq2/textures/w.wal"), rgbaOf(inst.other, 5));
  // Opening the library again takes what the scan finds: no palette.
  r = post("/api/open", nlohmann::json{{"path", inst.root}}.dump());
  ASSERT_TRUE(r);
  // A chosen palette does not outlive a reopen, even of the same folder.
  EXPECT_EQ(nlohmann::json::parse(r->body)["palette"], false);
  EXPECT_EQ(pixelOf("baseq2/textures/w.wal"), "5 5 5 255");
}

}  // namespace
