// "/api/studio/export" against the real binary: refusals with their exact messages and no archive,
// the cut of oversized bodies, and a pack built with the palette of the indexed folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "support/imaging_fixtures.h"
#include "support/raw_http.h"
#include "support/server_process.h"
#include "support/zip_probe.h"

namespace {

namespace fs = std::filesystem;
using OrderedJson = nlohmann::ordered_json;

// Each test launches its own server process, sends it a JSON pack request and judges the raw HTTP
// reply. Bodies are pasted together as text rather than built with a JSON library, which lets the
// same helpers produce valid, invalid and truncated input. Refusals go through one shared check of
// status, text and headers. The success case first writes a palette file into a temporary folder,
// starts the server on that folder, then unpacks the returned archive there and reads single
// members by their position in it.
const std::string kWalMessage =
    "WAL export requires Quake II's original palette: load your Quake II installation containing "
    "baseq2/pak0.pak first. PNG export works without it.";

// A recipe of the given name and size as the page sends it.
std::string recipe(const std::string& name, int size, const std::string& extra = "") {
  // The name is spliced in unescaped, so it must not contain quotes or backslashes. The extra text
  // follows the last field directly and therefore has to begin with its own comma.
  return R"({"name":")" + name + R"(","style":"panel","theme":"gunmetal","size":)" + std::to_string(size) +
         R"(,"seed":101,"wear":0.42,"grime":0.39,"accent":0.42,"flags":1,"contents":8,"value":300,"animName":"")" +
         extra + "}";
}

// The single argument is raw JSON, not a string value: a recipe or "{}" goes in without quotes
// around it.
std::string packBody(const std::string& mode, bool wal, const std::string& single) {
  return R"({"mode":")" + mode + R"(","includeWAL":)" + (wal ? "true" : "false") + R"(,"single":)" + single + "}";
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the X's in place, so the template must be a writable array. On failure
    // the path stays empty, which the destructor skips and the test asserts against.
    char tmpl[] = "/tmp/vantorel-export-XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
  }
  ~TempDir() {
    if (!path.empty()) fs::remove_all(path);
  }
  std::string path;
};

RawResponse post(const ServerProcess& srv, const std::string& body) {
  return rawRequest(srv.port(), "POST", "/api/studio/export",
                    {{"Host", srv.host()}, {"X-Vantorel", "1"}, {"Content-Type", "application/json"}}, body, std::chrono::seconds(120));
}

// Counts repeats, ignoring case, because a lookup by name alone would not reveal a header sent
// twice.
int countHeader(const RawResponse& r, const std::string& name) {
  int n = 0;
  for (const auto& [k, v] : r.headers) n += strcasecmp(k.c_str(), name.c_str()) == 0;
  return n;
}

// An empty message skips the text comparison, for errors whose wording belongs to the JSON
// decoder. "PK" is how a zip archive starts, so the last check proves that no archive bytes were
// sent with the error.
void expectRefusal(const RawResponse& r, int status, const std::string& message) {
  EXPECT_EQ(r.status, status);
  if (!message.empty()) {
    EXPECT_EQ(r.body, message + "\n");
  }
  EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_FALSE(r.has("Content-Disposition"));
  EXPECT_NE(r.body.substr(0, 2), "PK");
}

TEST(StudioExport, RefusalsWithoutAPalette) {
  ServerProcess srv{{"-no-browser", "-port", "0"}};
  ASSERT_TRUE(srv.started()) << srv.stderrText();
  const RawResponse get = rawRequest(srv.port(), "GET", "/api/studio/export", {{"Host", srv.host()}});
  expectRefusal(get, 405, "POST only");

  const std::string paintNotPNG = R"(,"paintPNG":"bm90IGEgcG5n")";  // "not a png"
  // Several rows break two rules at once to pin the order of the checks: mode "everything" with
  // WAL and size 7 must report the mode, and a WAL request must report the missing palette before
  // its recipe is judged.
  const struct {
    const char* what;
    std::string body;
    std::string message;  // empty: the JSON decoder's own words
  } cases[] = {
      {"not JSON", "{\"mode\":", ""},
      {"wrong type", R"({"mode":5})", ""},
      {"unknown mode, even with WAL", packBody("everything", true, recipe("A", 7)), "Unknown pack mode"},
      {"WAL without a palette", packBody("single", true, recipe("ir_panel01", 128)), kWalMessage},
      {"WAL without a palette, before the recipe", packBody("single", true, recipe("A", 128)), kWalMessage},
      {"WAL without a palette, preset mode", packBody("starter", true, "{}"), kWalMessage},
      {"invalid recipe", packBody("single", false, recipe("ir_panel01", 100)), "Native size must be 64, 128, 256 or 512"},
      {"failing render", packBody("single", false, recipe("ir_panel01", 64, paintNotPNG)), "Paint layer must be PNG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RawResponse r = post(srv, c.body);
    expectRefusal(r, 400, c.message);
    // Rows with an empty message are not compared by text above, so this makes sure they still
    // explain themselves.
    EXPECT_FALSE(r.body.empty());
  }
}

TEST(StudioExport, BodiesAreCutAt36MiB) {
  ServerProcess srv{{"-no-browser", "-port", "0"}};
  ASSERT_TRUE(srv.started()) << srv.stderrText();
  const std::string head = R"({"mode":"single","includeWAL":false,"single":)" + recipe("ir_panel01", 64) + R"(,"pad":")";
  // Under the limit the padding is an unknown key and the export succeeds; past it the closing
  // quote and brace are cut off and the body no longer decodes.
  const std::size_t limit = 36u * 1024u * 1024u;
  // The 2 leaves room for the closing quote and brace, so the body is exactly 37,748,736 bytes
  // long. The second body is 12 bytes over: ten x's and those two closing characters.
  RawResponse r = post(srv, head + std::string(limit - head.size() - 2, 'x') + "\"}");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/zip");
  r = post(srv, head + std::string(limit - head.size() + 10, 'x') + "\"}");
  expectRefusal(r, 400, "");
}

// The palette of the indexed folder: two usable colours, black at 17 and white at 42, and a grey at
// 255 that would be the nearest colour of most pixels if 255 could be chosen.
Palette twoColourPalette() {
  // Entry n occupies bytes 3n to 3n+2. All entries start as magenta (255, 0, 255), then 17, 42 and
  // 255 (bytes 765 to 767) are overwritten.
  Palette p{};
  for (int n = 0; n < 256; ++n) {
    p[3 * n] = 255;
    p[3 * n + 1] = 0;
    p[3 * n + 2] = 255;
  }
  p[3 * 17] = p[3 * 17 + 1] = p[3 * 17 + 2] = 0;
  p[3 * 42] = p[3 * 42 + 1] = p[3 * 42 + 2] = 255;
  p[765] = p[766] = p[767] = 110;
  return p;
}

TEST(StudioExport, SinglePackWithTheFolderPalette) {
  if (std::system("python3 -c 'import zipfile' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  fs::create_directories(fs::path(dir.path) / "game" / "pics");
  const Palette palette = twoColourPalette();
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the server starts. The picture's pixels don't matter here, only its attached palette.
  std::ofstream(fs::path(dir.path) / "game" / "pics" / "colormap.pcx", std::ios::binary)
      << fixtures::makePCX(std::vector<std::uint8_t>(64, 3), 8, 8, &palette);
  ServerProcess srv{{"-no-browser", "-port", "0", "-dir", (fs::path(dir.path) / "game").string()}};
  ASSERT_TRUE(srv.started()) << srv.stderrText();

  const RawResponse r = post(srv, packBody("single", true, recipe("ir_panel01", 128)));
  // Without a palette this request would get kWalMessage, so status 200 already shows that the
  // folder's palette was found.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("Content-Type"), "application/zip");
  EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=\"Vantorel-ir_panel01-v1.4.1.zip\"");
  EXPECT_EQ(countHeader(r, "Content-Length"), 1);
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));

  const ZipProbe probe = probeZip(r.body, dir.path);
  const OrderedJson& report = probe.report;
  ASSERT_FALSE(report.is_discarded()) << probe.text;
  EXPECT_TRUE(report["bad"].is_null());
  std::vector<std::string> names;
  for (const auto& m : report["members"]) names.push_back(m["name"]);
  const std::string f = "Vantorel-Industrial-Single/";
  // The comparison includes order, which the reads below depend on: "out/4" is the WAL and "out/6"
  // the manifest, counted from zero.
  EXPECT_EQ(names, (std::vector<std::string>{f + "recipes/ir_panel01.vantorel.json", f + "masters/ir_panel01.png",
                                             f + "textures/vantorel/ir_panel01.png",
                                             f + "native-previews/ir_panel01.png",
                                             f + "textures/vantorel/ir_panel01.wal", f + "contact-sheet.png",
                                             f + "manifest.json", f + "INSTALL.txt"}));
  ASSERT_EQ(names.size(), 8u);

  std::ifstream walFile(fs::path(dir.path) / "out" / "4", std::ios::binary);
  const std::string wal((std::istreambuf_iterator<char>(walFile)), {});
  // A 100-byte header plus four mip levels: 128² + 64² + 32² + 16² = 16384 + 4096 + 1024 + 256 =
  // 21760, and 100 more gives 21860.
  ASSERT_EQ(wal.size(), 21860u);
  EXPECT_EQ(wal.substr(0, 20), std::string("vantorel/ir_panel01\0", 20));
  // Three little-endian 32-bit fields carry the recipe's flags 1, contents 8 and value 300 (0x12c,
  // stored as 2c 01 00 00).
  EXPECT_EQ(wal.substr(88, 12), std::string("\x01\0\0\0\x08\0\0\0\x2c\x01\0\0", 12));
  // Only the folder palette's two usable entries appear, never 255.
  int seen[256] = {};
  // Starts after the header and covers all four mip levels. The cast matters because a signed char
  // of 128 or more would index below the array.
  for (std::size_t i = 100; i < wal.size(); ++i) ++seen[static_cast<unsigned char>(wal[i])];
  EXPECT_EQ(seen[17] + seen[42], static_cast<int>(wal.size() - 100));
  EXPECT_GT(seen[17], 0);

  std::ifstream manifestFile(fs::path(dir.path) / "out" / "6", std::ios::binary);
  const OrderedJson manifest = OrderedJson::parse(std::string((std::istreambuf_iterator<char>(manifestFile)), {}));
  EXPECT_EQ(manifest["mode"], "single");
  EXPECT_EQ(manifest["hasWAL"], true);
  EXPECT_EQ(manifest["textures"][0]["value"], 300);

  // The same server refuses an unknown mode with its message, palette or not.
  expectRefusal(post(srv, packBody("bogus", true, "{}")), 400, "Unknown pack mode");
}

}  // namespace
