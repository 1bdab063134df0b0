// The local library against the real binary: -dir, "/api/open", "/api/pick-folder", "/api/image",
// "/api/export", and a reload under load.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "support/library_fixtures.h"
#include "support/raw_http.h"
#include "support/server_process.h"

namespace fs = std::filesystem;
using libfix::TempDir;
using libfix::writeFile;
using namespace std::chrono_literals;

namespace {

// Sent with the POSTs made through the HTTP client; PathWithNulIsRefusedAtOnce spells the same
// header out for its raw request.
const httplib::Headers kApp = {{"X-Vantorel", "1"}};
// A right arrow (U+2192) in UTF-8 between spaces, the separator between an archive's path and a
// member's name.
const std::string kArrow = " \xE2\x86\x92 ";

std::string pathBody(const std::string& path) { return nlohmann::json{{"path", path}}.dump(); }


// A small installation: loose WALs, a PAK with the palette and two WALs, a ZIP with one WAL.
struct Install {
  // Has to come before pal and the constructor body, which writes every file below it.
  TempDir dir;
  std::vector<std::uint8_t> pal = libfix::testPalette(40);
  Install() {
    writeFile(dir / "loose/a.wal", libfix::walBytes(8, 8, 1));
    // Six files, n0.wal to n5.wal. With a.wal, bad.wal, two PAK members and one ZIP member they
    // make the 11 entries that many tests count on; adding a file here changes those counts and
    // the ids.
    for (int i = 0; i < 6; ++i) writeFile(dir / ("loose/n" + std::to_string(i) + ".wal"), libfix::walBytes(8, 8, 2));
    // Listed like the other WALs and not counted as a read error by the scan; the failure shows
    // when its image is asked for.
    writeFile(dir / "loose/bad.wal", "not a wal");
    // The colormap in this PAK is what the scan takes as the library's palette, so images here are
    // in color from the start.
    writeFile(dir / "pak0.pak", libfix::pakBytes({{"pics/colormap.pcx", libfix::pcxBytes(4, 4, pal)},
                                                     {"textures/p.wal", libfix::walBytes(16, 16, 7)}}));
    // The backslash is part of the stored member name, and the entry's path is expected to keep
    // it.
    libfix::writeZip(dir / "z.zip", {{"textures\\q.wal", libfix::walBytes(8, 8, 9)}});
  }
};

// Every test starts its own server on its own Install, so the generation begins at 1 and files may
// be changed or removed freely.
class Library : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(srv.started()) << srv.stderrText(); }
  // Must stay above srv, whose command line reads the folder's path and which is destroyed first.
  Install inst;
  ServerProcess srv{{"-no-browser", "-port", "0", "-dir", inst.dir.path()}};

  nlohmann::json entries() {
    auto r = srv.client()->Get("/api/entries");
    EXPECT_TRUE(r);
    // Without an answer this is a null value, which has size 0, so callers fail on their counts
    // rather than on a parse.
    return r ? nlohmann::json::parse(r->body) : nlohmann::json();
  }
  // Fetches the list anew, so the id belongs to the index in place at the time of the call. An
  // unknown path records a failure and gives 0, an id no entry has.
  std::int64_t idOf(const std::string& path) {
    for (const auto& e : entries()) {
      if (e["path"] == path) return e["id"].get<std::int64_t>();
    }
    ADD_FAILURE() << "no entry " << path;
    return 0;
  }
};

TEST_F(Library, StartDirectoryIsIndexedBeforeServing) {
  const auto list = entries();
  // 8 loose WALs + the colormap and p.wal in the PAK + q.wal in the ZIP, sorted by lower-cased path.
  ASSERT_EQ(list.size(), 11u) << list.dump() << srv.stderrText();
  EXPECT_EQ(list[0]["path"], "loose/a.wal");
  EXPECT_EQ(list[0]["id"], 1);
  EXPECT_EQ(list[0].size(), 7u);  // the JSON form carries no file, member or offset
  // The eight loose files take positions 0 to 7, since "loose" sorts before "pak0.pak" and that
  // before "z.zip".
  EXPECT_EQ(list[8]["path"], "pak0.pak" + kArrow + "pics/colormap.pcx");
  EXPECT_EQ(list[10]["path"], "z.zip" + kArrow + "textures\\q.wal");
  auto st = nlohmann::json::parse(srv.client()->Get("/api/status")->body);
  EXPECT_EQ(st["count"], 11);
  EXPECT_EQ(st["palette"], true);
  EXPECT_EQ(st["paletteSource"], "pak0.pak" + kArrow + "pics/colormap.pcx");
  EXPECT_EQ(st["root"], inst.dir.path());
  // No read errors although bad.wal is not a WAL, because its content is not judged while
  // indexing.
  EXPECT_TRUE(srv.stderrHas("Indexed 11 textures, 2 archives, 0 read errors, palette=true, root=" + inst.dir.path() + "\n"))
      << srv.stderrText();
}

TEST(LibraryStart, FailingDirectoryServesAnEmptyLibrary) {
  TempDir dir;
  // The folder is never created, so opening it fails, yet the server is expected to start.
  ServerProcess srv({"-no-browser", "-port", "0", "-dir", dir / "missing"});
  ASSERT_TRUE(srv.started()) << srv.stderrText();
  EXPECT_TRUE(srv.stderrHas("Open directory: stat " + (dir / "missing") + ": No such file or directory\n"))
      << srv.stderrText();
  auto r = srv.client()->Get("/api/entries");
  ASSERT_TRUE(r);
  // With no index loaded the list is the JSON value null, not an empty array.
  EXPECT_EQ(r->body, "null\n");
  auto img = srv.client()->Get("/api/image?id=1");
  ASSERT_TRUE(img);
  // Without entries an id is simply unknown, so the answer is 404 and not a server error.
  EXPECT_EQ(img->status, 404);
  EXPECT_EQ(img->body, "texture not found\n");
}

// The entry list is sent whole from the parts it is written in: for libraries of every size (so that
// parts are empty, short or long) the body is one JSON array, written exactly as the JSON value of
// its own entries is, ids counting from 1 in order and every texture once.
TEST(LibraryList, TheEntryListIsOneWholeArray) {
  struct Case {
    int loose;
    int inPak;
  };
  // The last case has 65 entries from two sources; the first has a single one.
  const std::vector<Case> cases = {{1, 0}, {3, 0}, {7, 2}, {9, 0}, {40, 25}};
  for (const auto& c : cases) {
    TempDir dir;
    for (int i = 0; i < c.loose; ++i) {
      // The remainder spreads the files over d0, d1 and d2. The names carry a two-byte UTF-8
      // letter and the characters <, & and >, which the byte comparison below passes through
      // appendHtmlSafeJson.
      writeFile(dir / ("d" + std::to_string(i % 3) + "/\xC3\xA9<&>" + std::to_string(i) + ".wal"), libfix::walBytes(8, 8, 1));
    }
    std::vector<libfix::Member> members;
    // A quote inside the name has to be escaped in the JSON, or the array would no longer parse.
    for (int i = 0; i < c.inPak; ++i) members.push_back({"textures/q\"" + std::to_string(i) + ".wal", libfix::walBytes(8, 8, 2)});
    // Without members no PAK is written, so those cases have loose files alone.
    if (c.inPak > 0) writeFile(dir / "pak0.pak", libfix::pakBytes(members));
    ServerProcess srv{{"-no-browser", "-port", "0", "-dir", dir.path()}};
    ASSERT_TRUE(srv.started()) << srv.stderrText();
    auto r = srv.client()->Get("/api/entries");
    ASSERT_TRUE(r);
    const std::string label = std::to_string(c.loose) + " loose, " + std::to_string(c.inPak) + " in a PAK";
    // A body cut short would lack the closing bracket, so this is asked before parsing.
    ASSERT_TRUE(r->body.ends_with("]\n")) << label;
    // With exceptions off, malformed text gives a discarded value that is not an array; the next
    // check then fails with the label of the case.
    const auto list = nlohmann::json::parse(r->body, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(list.is_array()) << label;
    ASSERT_EQ(list.size(), static_cast<std::size_t>(c.loose + c.inPak)) << label;
    // The id is the position plus one, so a part that is missing, repeated or out of order shows
    // here.
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]["id"], i + 1) << label;
    std::string again;
    // ordered_json keeps the keys as they stood in the body. The plain json type sorts them, and
    // the text written again would differ even for a correct reply.
    appendHtmlSafeJson(again, nlohmann::ordered_json::parse(r->body).dump());
    EXPECT_EQ(r->body, again + "\n") << label;
  }
}

TEST_F(Library, OpenRequests) {
  TempDir other;
  writeFile(other / "x.wal", libfix::walBytes(8, 8));
  // Gives the successful opens one read error, so the log line checked at the end differs from
  // that of the start folder.
  writeFile(other / "bad.pak", "PACK");
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string error;  // expected body for failures ("*" = any non-empty message)
  };
  // The filler alone is 5,000 bytes, so the closing brace lies past byte 4,096 and the object
  // cannot be complete within the limit.
  std::string padded = "{\"path\":\"" + other.path() + "\"," + "\"pad\":\"" + std::string(5000, 'x') + "\"}";
  // Filled with spaces to exactly 5,000 bytes. The object itself ends early, which makes this the
  // counterpart of the padded case: the body's length alone is no reason to refuse. The
  // subtraction needs a path body shorter than 5,000 bytes.
  std::string trailing = pathBody(other.path()) + std::string(5000 - pathBody(other.path()).size(), ' ');
  // A path of spaces is treated like a missing one. The last case shows that the key is matched
  // without regard to case and that unknown keys are ignored.
  const std::vector<Case> cases = {
      {"spaces only", pathBody("   "), 400, "Enter a directory\n"},
      {"missing key", "{}", 400, "Enter a directory\n"},
      {"not JSON", "path=/x", 400, "*"},
      {"empty body", "", 400, "*"},
      {"array", "[\"/x\"]", 400, "request body is not a JSON object\n"},
      {"path is a number", "{\"path\":5}", 400, "\"path\" must be a string, not number\n"},
      {"object ends after byte 4,096", padded, 400, "*"},
      {"a file", pathBody(other / "x.wal"), 400, "The selected path is not a directory\n"},
      {"missing folder", pathBody(other / "nope"), 400, "stat " + (other / "nope") + ": No such file or directory\n"},
      {"object within 4,096 bytes of a 5,000-byte body", trailing, 200, ""},
      {"key in another case", "{\"PaTh\":\"" + other.path() + "\",\"other\":1}", 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = srv.client()->Post("/api/open", kApp, c.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    if (c.status != 200) {
      EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
      // The wording comes from the parser, so the check asks for more than a lone newline and no
      // exact text.
      if (c.error == "*") {
        EXPECT_GT(r->body.size(), 1u);
      } else {
        EXPECT_EQ(r->body, c.error);
      }
      // A failed load leaves the start index in place.
      EXPECT_EQ(entries().size(), 11u);
    } else {
      auto st = nlohmann::json::parse(r->body);
      // The one WAL; bad.pak adds nothing to the count and does not make the open fail.
      EXPECT_EQ(st["count"], 1);
      EXPECT_EQ(st["root"], other.path());
      EXPECT_EQ(st["palette"], false);
      EXPECT_EQ(st["paletteSource"], "");
      // Put the first folder back for the next case.
      ASSERT_EQ(srv.client()->Post("/api/open", kApp, pathBody(inst.dir.path()), "application/json")->status, 200);
    }
  }
  EXPECT_TRUE(srv.stderrHas("Indexed 1 textures, 1 archives, 1 read errors, palette=false, root=" + other.path()));
  auto get = srv.client()->Get("/api/open");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  EXPECT_EQ(get->body, "POST only\n");
}

TEST_F(Library, ImageAndExportStatuses) {
  // Ids run from 1 to this count, so count + 1 is the first one that names nothing.
  const auto count = static_cast<std::int64_t>(entries().size());
  const std::string walId = std::to_string(idOf("loose/a.wal"));
  struct Case {
    const char* what;
    std::string target;
    int status;
    std::string body;  // for failures; "*" any message
  };
  // Text that does not parse as a 64-bit whole number is a 400, and that includes the 20-digit
  // value, which is out of range. A number that parses but names no entry is a 404. An entry that
  // exists but cannot be decoded is a 422.
  std::vector<Case> cases = {
      {"no id", "/api/image", 400, "*"},
      {"empty id", "/api/image?id=", 400, "*"},
      {"letters", "/api/image?id=abc", 400, "*"},
      {"fraction", "/api/image?id=1.5", 400, "*"},
      {"huge", "/api/image?id=99999999999999999999", 400, "*"},
      {"zero", "/api/image?id=0", 404, "texture not found\n"},
      {"negative", "/api/image?id=-1", 404, "texture not found\n"},
      {"one past the end", "/api/image?id=" + std::to_string(count + 1), 404, "texture not found\n"},
      {"undecodable", "/api/image?id=" + std::to_string(idOf("loose/bad.wal")), 422, "*"},
      {"export without id", "/api/export?as=png", 400, "*"},
      {"export past the end", "/api/export?id=" + std::to_string(count + 1), 404, "texture not found\n"},
      {"WAL preview", "/api/image?id=" + walId + "&mip=0", 200, ""},
      {"WAL thumbnail", "/api/image?id=" + walId + "&thumb=1", 200, ""},
      {"PAK member", "/api/image?id=" + std::to_string(idOf("pak0.pak" + kArrow + "textures/p.wal")), 200, ""},
      {"ZIP member", "/api/image?id=" + std::to_string(idOf("z.zip" + kArrow + "textures\\q.wal")), 200, ""},
      {"export as PNG", "/api/export?id=" + walId + "&as=png", 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = srv.client()->Get(c.target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
      // The eight bytes of the PNG signature, so a 200 with some other content under the image
      // type does not pass.
      EXPECT_EQ(r->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    } else if (c.body == "*") {
      EXPECT_GT(r->body.size(), 1u);
      EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    } else {
      EXPECT_EQ(r->body, c.body);
    }
  }
}

TEST_F(Library, PixelsComeInTheGamePalette) {
  // Every pixel of a.wal is index 1; the palette from the PAK maps 1 to (1, 254, 41).
  auto r = srv.client()->Get("/api/export?id=" + std::to_string(idOf("loose/a.wal")) + "&as=png");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  // Both colors asserted in this test fit i, 255 - i, i + 40, where 40 is the number Install gives
  // testPalette: for i = 1 that is 1, 254, 41.
  EXPECT_EQ(libfix::pillowPixel(r->body), "1 254 41 255");
  // The PAK member: index 7 -> (7, 248, 47).
  auto p = srv.client()->Get("/api/image?id=" + std::to_string(idOf("pak0.pak" + kArrow + "textures/p.wal")));
  // Uses the preview route where the check above used the export, so both are shown to apply the
  // palette.
  ASSERT_TRUE(p);
  EXPECT_EQ(libfix::pillowPixel(p->body), "7 248 47 255");
}

TEST_F(Library, IdParsingAndOriginalBytes) {
  // Entries 1..7 are loose/a.wal, loose/bad.wal, loose/n0.wal .. n4.wal: ID 007 is n4.wal.
  auto r = srv.client()->Get("/api/export?id=007&as=original");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->body, libfix::readFile(inst.dir / "loose/n4.wal"));
  // The first of two ids counts: 2 is bad.wal, whose bytes are its own text.
  auto twice = srv.client()->Get("/api/export?id=2&id=1&as=original");
  ASSERT_TRUE(twice);
  // The original export does not decode, so the file that gives 422 as an image is still handed
  // out as it is.
  EXPECT_EQ(twice->body, "not a wal");
  auto zip = srv.client()->Get("/api/export?id=" + std::to_string(idOf("z.zip" + kArrow + "textures\\q.wal")) +
                               "&as=original");
  ASSERT_TRUE(zip);
  // The member comes out unpacked, equal to the bytes that went into the archive.
  EXPECT_EQ(zip->body, libfix::walBytes(8, 8, 9));
}

TEST_F(Library, ChangedFilesAreRefused) {
  // The ids are taken before the files change: the index stays as it was, and the requests below
  // meet a disk that no longer matches it.
  const auto looseId = idOf("loose/a.wal");
  const auto zipId = idOf("z.zip" + kArrow + "textures\\q.wal");
  const auto pakId = idOf("pak0.pak" + kArrow + "textures/p.wal");
  // Three kinds of change: a file that is gone, an archive rebuilt with another member, and a PAK
  // cut to 100 bytes.
  fs::remove(inst.dir / "loose/a.wal");
  libfix::writeZip(inst.dir / "z.zip", {{"other.wal", "x"}});
  fs::resize_file(inst.dir / "pak0.pak", 100);
  struct Case {
    std::int64_t id;
    int status;
    std::string body;
  };
  const std::string changed = "The folder has changed on disk since it was indexed; open it again\n";
  // A loose file that is gone answers 404 with the text of the failed open; an archive that is
  // there but differs answers 409 and asks for a reopen.
  const std::vector<Case> cases = {
      {looseId, 404, "open " + (inst.dir / "loose/a.wal") + ": No such file or directory\n"},
      {zipId, 409, changed},
      {pakId, 409, changed},
  };
  for (const auto& c : cases) {
    for (const char* route : {"/api/image?id=", "/api/export?as=original&id="}) {
      auto r = srv.client()->Get(route + std::to_string(c.id));
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, c.status) << route;
      EXPECT_EQ(r->body, c.body) << route;
    }
  }
}

TEST_F(Library, RebuiltArchivesNeverServeAnotherMember) {
  // A PAK and a ZIP rebuilt with their members reordered: the same size, other offsets.
  const std::string a = libfix::walBytes(64, 64, 11), b = libfix::walBytes(32, 32, 12);
  writeFile(inst.dir / "pak1.pak", libfix::pakBytes({{"a.wal", a}, {"b.wal", b}}));
  libfix::writeZip(inst.dir / "z1.zip", {{"a.wal", a}, {"b.wal", b}});
  // The archives were added after the server started, so they need a new index before their
  // members have ids.
  ASSERT_EQ(srv.client()->Post("/api/open", kApp, pathBody(inst.dir.path()), "application/json")->status, 200);
  const auto pakId = idOf("pak1.pak" + kArrow + "a.wal");
  const auto zipId = idOf("z1.zip" + kArrow + "a.wal");
  for (auto id : {pakId, zipId}) {
    auto before = srv.client()->Get("/api/export?as=original&id=" + std::to_string(id));
    ASSERT_TRUE(before);
    // Shows that the ids work before the rebuild; otherwise the refusals below could have another
    // cause.
    ASSERT_EQ(before->body, a);
  }
  const auto pakSize = fs::file_size(inst.dir / "pak1.pak"), zipSize = fs::file_size(inst.dir / "z1.zip");
  // In the new order the place where a.wal began holds b.wal. Reading by the old offset would hand
  // out the wrong texture.
  writeFile(inst.dir / "pak1.pak", libfix::pakBytes({{"b.wal", b}, {"a.wal", a}}));
  libfix::writeZip(inst.dir / "z1.zip", {{"b.wal", b}, {"a.wal", a}});
  // Equal sizes are the point of the test: a comparison of file sizes alone would not notice the
  // rebuild.
  ASSERT_EQ(fs::file_size(inst.dir / "pak1.pak"), pakSize);
  ASSERT_EQ(fs::file_size(inst.dir / "z1.zip"), zipSize);
  // Rewritten within one tick of a coarse clock, the times could match: set them apart.
  for (const char* f : {"pak1.pak", "z1.zip"}) {
    // Access time first, then modification time, both 1,000,000,000 seconds after the epoch. That
    // is September 2001, far from the time at which the archives were indexed.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (inst.dir / f).c_str(), times, 0), 0);
  }
  for (auto id : {pakId, zipId}) {
    // Each way of reading a member is tried, since a thumbnail or converted export must refuse
    // just as the plain preview does.
    for (const char* route : {"/api/image?id=", "/api/image?thumb=1&id=", "/api/export?as=original&id=",
                              "/api/export?as=png&id="}) {
      auto r = srv.client()->Get(route + std::to_string(id));
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 409) << route << id;
      EXPECT_EQ(r->body, "The folder has changed on disk since it was indexed; open it again\n") << route << id;
    }
  }
  // Opened again, the folder serves the new layout.
  ASSERT_EQ(srv.client()->Post("/api/open", kApp, pathBody(inst.dir.path()), "application/json")->status, 200);
  // One member from each archive, each at a new position; idOf asks again because the reopen made
  // a new index.
  for (const auto& [path, bytes] : {std::pair{"pak1.pak" + kArrow + "a.wal", a}, std::pair{"z1.zip" + kArrow + "b.wal", b}}) {
    auto r = srv.client()->Get("/api/export?as=original&id=" + std::to_string(idOf(path)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->body, bytes) << path;
  }
}

TEST_F(Library, ZipMembersWithOneNameServeTheirOwnBytes) {
  // "a.wal" twice: 5,540 bytes (64 × 64), then 1,460 bytes (32 × 32), the second written as b.wal
  // and renamed in both of its headers.
  const std::string first = libfix::walBytes(64, 64, 1), second = libfix::walBytes(32, 32, 2);
  libfix::writeZip(inst.dir / "dup.zip", {{"a.wal", first}, {"b.wal", second, false}});
  std::string zip = libfix::readFile(inst.dir / "dup.zip");
  // Replaces one letter by another, so no length or offset in the archive moves. Searching again
  // from the same place finds the next name, because the one just changed no longer matches.
  for (std::size_t at = zip.find("b.wal"); at != std::string::npos; at = zip.find("b.wal", at)) zip[at] = 'a';
  writeFile(inst.dir / "dup.zip", zip);
  ASSERT_EQ(srv.client()->Post("/api/open", kApp, pathBody(inst.dir.path()), "application/json")->status, 200);
  std::vector<nlohmann::json> dups;
  for (const auto& e : entries()) {
    // Both entries have the same path, so they are gathered by a scan of the list; idOf would
    // return the first one alone.
    if (e["path"] == "dup.zip" + kArrow + "a.wal") dups.push_back(e);
  }
  ASSERT_EQ(dups.size(), 2u);
  // Entries with equal paths are expected in the order the archive holds them.
  const std::vector<std::pair<std::string, int>> expected = {{first, 64}, {second, 32}};
  for (std::size_t i = 0; i < 2; ++i) {
    // The size listed is that of the unpacked member.
    EXPECT_EQ(dups[i]["size"], expected[i].first.size());
    const std::string id = std::to_string(dups[i]["id"].get<std::int64_t>());
    auto original = srv.client()->Get("/api/export?as=original&id=" + id);
    ASSERT_TRUE(original);
    EXPECT_EQ(original->body, expected[i].first) << i;
    // The preview's width, from the PNG header.
    auto png = srv.client()->Get("/api/image?id=" + id);
    ASSERT_TRUE(png);
    ASSERT_EQ(png->status, 200);
    // Eight bytes of signature, four of chunk length and four of the name IHDR come before the
    // width at byte 16; width and height end at byte 24.
    ASSERT_GE(png->body.size(), 24u);
    const auto* w = reinterpret_cast<const unsigned char*>(png->body.data() + 16);
    // PNG numbers are big-endian: 64 is stored as 0, 0, 0, 64. The width tells which of the two
    // members was decoded.
    EXPECT_EQ((w[0] << 24) | (w[1] << 16) | (w[2] << 8) | w[3], expected[i].second) << i;
  }
}

TEST_F(Library, PathWithNulIsRefusedAtOnce) {
  // Cut at the NUL, the path would name the folder before it, and every path built below it the
  // same folder again.
  const std::vector<std::string> paths = {inst.dir.path() + std::string(1, '\0') + "y", std::string(1, '\0'),
                                          inst.dir.path() + "/" + std::string(1, '\0') + "/.."};
  for (const auto& p : paths) {
    const std::string body = pathBody(p);
    // Makes sure the NUL is in the request as an escape; if it had been lost, the refusal below
    // would prove nothing.
    ASSERT_NE(body.find("\\u0000"), std::string::npos) << body;
    // Written by hand, so Content-Length has to match the JSON text, in which each NUL takes six
    // characters.
    const RawResponse r = rawRequest(srv.port(), "POST", "/api/open",
                                     {{"Host", srv.host()}, {"X-Vantorel", "1"}, {"Content-Type", "application/json"},
                                      {"Content-Length", std::to_string(body.size())}},
                                     body, 20s);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, "The path contains a NUL character\n") << body;
  }
  // The index is the one from the start.
  EXPECT_EQ(entries().size(), 11u);
  EXPECT_EQ(nlohmann::json::parse(srv.client()->Get("/api/status")->body)["root"], inst.dir.path());
}

TEST_F(Library, RequestsOfAnotherGenerationAreRefused) {
  // Reads the generation from the status and checks that the entry list names the same one in its
  // header. The two requests are separate, so this holds because nothing reopens the library
  // between them.
  auto generation = [&] {
    auto st = nlohmann::json::parse(srv.client()->Get("/api/status")->body);
    auto list = srv.client()->Get("/api/entries");
    EXPECT_EQ(list->get_header_value("X-Vantorel-Generation"), std::to_string(st["generation"].get<std::int64_t>()));
    return st["generation"].get<std::int64_t>();
  };
  const std::int64_t first = generation();
  EXPECT_EQ(first, 1);  // the start folder was the first index published
  const std::string id = std::to_string(idOf("loose/a.wal"));
  auto reply = srv.client()->Post("/api/open", kApp, pathBody(inst.dir.path()), "application/json");
  ASSERT_TRUE(reply);
  // Opening the folder that is already open counts as a new index too.
  EXPECT_EQ(nlohmann::json::parse(reply->body)["generation"], first + 1);
  EXPECT_EQ(generation(), first + 1);
  // With the start at 1, older is 1 and current is 2; first + 2 is 3, a generation that does not
  // exist yet.
  const std::string older = std::to_string(first), current = std::to_string(first + 1);
  struct Case {
    std::string query;
    int status;
    std::string body;  // "" for a success
  };
  // The case with id 999 and the older generation answers 409 and not 404, so the generation is
  // judged before the id is looked up. An empty value is not the same as leaving the parameter
  // out: it is a 400.
  const std::vector<Case> cases = {
      {"id=" + id + "&generation=" + current, 200, ""},
      {"id=" + id, 200, ""},  // without one: the current index
      {"id=" + id + "&generation=" + older, 409, "The library was reopened; reload the page\n"},
      {"id=" + id + "&generation=" + std::to_string(first + 2), 409, "The library was reopened; reload the page\n"},
      {"id=999&generation=" + older, 409, "The library was reopened; reload the page\n"},
      {"id=" + id + "&generation=abc", 400, "parsing \"abc\": invalid syntax\n"},
      {"id=" + id + "&generation=", 400, "parsing \"\": invalid syntax\n"},
  };
  for (const auto& c : cases) {
    for (const std::string route : {"/api/image?", "/api/image?thumb=1&", "/api/export?as=original&"}) {
      auto r = srv.client()->Get(route + c.query);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, c.status) << route << c.query;
      if (!c.body.empty()) {
        EXPECT_EQ(r->body, c.body) << route << c.query;
      }
    }
  }
}

TEST_F(Library, ReloadWhileImagesAreInFlight) {
  // A second installation with the same number of entries but other pixels and another palette.
  Install second;
  // The constructor has already written a PAK with the first palette, so the PAK is replaced
  // below, before the server opens this folder.
  second.pal = libfix::testPalette(90);
  writeFile(second.dir / "pak0.pak", libfix::pakBytes({{"pics/colormap.pcx", libfix::pcxBytes(4, 4, second.pal)},
                                                         {"textures/p.wal", libfix::walBytes(16, 16, 3)}}));
  // Holds for both folders, as their file and member names are the same; an id therefore stands
  // for the same path in each.
  const auto count = static_cast<int>(entries().size());
  // Result i belongs to id i + 1. For bad.wal the body is the error text, which takes part in the
  // comparison like an image.
  auto fetchAll = [&] {
    std::vector<std::string> out;
    for (int id = 1; id <= count; ++id) out.push_back(srv.client()->Get("/api/image?id=" + std::to_string(id))->body);
    return out;
  };
  auto open = [&](const std::string& p) {
    auto r = srv.client()->Post("/api/open", kApp, pathBody(p), "application/json");
    return r ? r->status : 0;  // 0: no answer
  };
  const auto firstBodies = fetchAll();
  ASSERT_EQ(open(second.dir.path()), 200);
  const auto secondBodies = fetchAll();
  // If both folders gave the same bodies, a mixture could not be told apart and the test would
  // pass without meaning.
  ASSERT_NE(firstBodies, secondBodies);

  std::atomic<bool> stop{false};
  // From here to the join no ASSERT may be used: returning early would destroy a running
  // std::thread, which ends the whole program.
  std::thread reloader([&] {
    // Even rounds open the first folder and odd ones the second, without pause, until stop is set.
    for (int i = 0; !stop; ++i) open(i % 2 ? second.dir.path() : inst.dir.path());
  });
  std::vector<std::future<std::pair<int, std::string>>> inFlight;
  for (int i = 0; i < 50; ++i) {
    // The counter is captured by value because the loop moves on while the task runs; the rest is
    // captured by reference and outlives the futures.
    inFlight.push_back(std::async(std::launch::async, [&, i] {
      // With 11 entries the 50 requests go round the ids more than four times.
      const int id = 1 + i % count;
      auto r = srv.client()->Get("/api/image?id=" + std::to_string(id));
      // A lost connection becomes a text that equals neither body, so it is counted as a mismatch.
      return std::pair{id, r ? r->body : std::string("no answer")};
    }));
  }
  int mixed = 0;
  for (auto& f : inFlight) {
    auto [id, body] = f.get();
    // Each answer is entry `id` of one index with that index's palette, never a mixture.
    if (body != firstBodies[id - 1] && body != secondBodies[id - 1]) ++mixed;
  }
  // The loads go on until the last answer is in, so every request runs against a library that is
  // being replaced.
  stop = true;
  reloader.join();
  EXPECT_EQ(mixed, 0);
}

TEST_F(Library, OpensAtTheSameTimeEachIndexTheirFolder) {
  // Opens that overlap share out the program's indexing threads: one has them, the others make
  // their own; every one of them indexes its own folder whole.
  TempDir other;
  for (int i = 0; i < 30; ++i) writeFile(other / ("textures/o" + std::to_string(i) + ".wal"), libfix::walBytes(8, 8, 3));
  writeFile(other / "pak1.pak", libfix::pakBytes({{"textures/p.wal", libfix::walBytes(8, 8, 4)}}));
  const std::string folders[] = {inst.dir.path(), other.path()};
  // The second folder has 30 loose WALs and one in its PAK. The counts differ, so an index that
  // mixed or lost files shows in the answer.
  const int counts[] = {11, 31};
  std::vector<std::future<std::string>> opens;
  // Twelve opens, alternating, make six of each folder.
  for (int i = 0; i < 12; ++i) {
    opens.push_back(std::async(std::launch::async, [&, i] {
      auto r = srv.client()->Post("/api/open", kApp, pathBody(folders[i % 2]), "application/json");
      if (!r || r->status != 200) return std::string("failed");
      const auto st = nlohmann::json::parse(r->body);
      return st["root"].get<std::string>() + " " + std::to_string(st["count"].get<int>());
    }));
  }
  for (auto& f : opens) {
    const std::string answer = f.get();
    // The status of the index published last, which may already be another open's.
    EXPECT_TRUE(answer == folders[0] + " " + std::to_string(counts[0]) || answer == folders[1] + " " + std::to_string(counts[1]))
        << answer;
  }
  // Six opens of each folder, and the start folder's own at the start.
  const std::string lines[] = {"Indexed 11 textures, 2 archives, 0 read errors, palette=true, root=" + folders[0] + "\n",
                               "Indexed 31 textures, 1 archives, 0 read errors, palette=false, root=" + folders[1] + "\n"};
  // Counts how often a complete line occurs in the log so far; the text is fetched anew on each
  // call.
  const auto logged = [&](const std::string& line) {
    const std::string text = srv.stderrText();
    int n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  // The log may trail behind the replies, so the counts are polled every 100 ms for at most 100
  // rounds, about ten seconds.
  for (int waited = 0; (logged(lines[0]) < 7 || logged(lines[1]) < 6) && waited < 100; ++waited) std::this_thread::sleep_for(100ms);
  // Exact counts: a missing line means an open that did not index its folder whole, an extra one
  // an open that ran twice.
  EXPECT_EQ(logged(lines[0]), 7);
  EXPECT_EQ(logged(lines[1]), 6);
  // And a later open on the kept threads still indexes the whole folder.
  ASSERT_EQ(srv.client()->Post("/api/open", kApp, pathBody(other.path()), "application/json")->status, 200);
  EXPECT_EQ(entries().size(), 31u);
}

// The folder picker with a fake zenity on the PATH whose behaviour a file chooses.
class Picker : public ::testing::Test {
 protected:
  Picker() {
    // The script notes its arguments and then runs the file "mode" inside itself. An exit or
    // output written there is therefore the dialog's own, and a test can change it while the
    // server runs.
    libfix::writeFile(bin / "zenity", "#!/bin/sh\n"
                                        "echo \"$@\" > '" + (bin / "args") + "'\n"
                                        ". '" + (bin / "mode") + "'\n");
    ::chmod((bin / "zenity").c_str(), 0755);
  }
  void SetUp() override { ASSERT_TRUE(srv.started()) << srv.stderrText(); }
  // To be called before pick(), since the script reads this file each time it is started.
  void mode(const std::string& shell) { writeFile(bin / "mode", shell + "\n"); }
  httplib::Result pick() { return srv.client()->Post("/api/pick-folder", kApp, "{}", "application/json"); }

  // Both folders come before srv because its PATH is built from bin.
  TempDir bin, lib;
  // The fake is found first on the PATH; the system folders stay behind it for commands such as
  // sleep.
  ServerProcess srv{{"-no-browser", "-port", "0"},
                    {"PATH=" + bin.path() + ":/usr/bin:/bin", "DISPLAY=:77"}};
};

TEST_F(Picker, Flow) {
  writeFile(lib / "t.wal", libfix::walBytes(8, 8));
  struct Case {
    const char* what;
    std::string script;
    int status;
    std::string body;  // exact body, or "" for the status reply of lib
  };
  // The chosen folder has to come first, as each later case checks that the root is still lib.
  // Exit status 1, or success with nothing printed, means cancelled; status 3 is an error that
  // carries the dialog's own message. In the last case the text before the NUL is an existing
  // folder, so cutting it there would wrongly succeed.
  const std::vector<Case> cases = {
      {"chosen folder", "echo '" + lib.path() + "'", 200, ""},
      {"cancelled with nothing printed", "exit 0", 200, "{\"cancelled\":true}\n"},
      {"cancel button (status 1)", "exit 1", 200, "{\"cancelled\":true}\n"},
      {"dialog fails", "echo 'Gtk: cannot open display' >&2; exit 3", 500,
       "folder picker: exit status 3: Gtk: cannot open display\n"},
      {"folder that does not exist", "echo '" + (lib / "gone") + "'", 400,
       "stat " + (lib / "gone") + ": No such file or directory\n"},
      {"a file", "echo '" + (lib / "t.wal") + "'", 400, "The selected path is not a directory\n"},
      {"a path holding a NUL", "printf '%s\\000y' '" + lib.path() + "'", 400, "The path contains a NUL character\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mode(c.script);
    auto r = pick();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, c.status) << r->body;
    if (c.body.empty()) {
      auto st = nlohmann::json::parse(r->body);
      EXPECT_EQ(st["root"], lib.path());
      EXPECT_EQ(st["count"], 1);
    } else {
      EXPECT_EQ(r->body, c.body);
    }
    // After the first case the library holds lib; nothing else changes it.
    EXPECT_EQ(nlohmann::json::parse(srv.client()->Get("/api/status")->body)["root"], lib.path());
  }
  // The script overwrites this file on each start, so it shows the last call; echo joins the
  // arguments with spaces, which is why the title appears without quotes.
  EXPECT_EQ(libfix::readFile(bin / "args"),
            "--file-selection --directory --title=Select Quake II installation directory\n");
  auto get = srv.client()->Get("/api/pick-folder");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  EXPECT_EQ(get->body, "POST only\n");
}

TEST_F(Picker, AbandonedRequestKillsTheDialog) {
  // The dialog starts a child of its own, notes its process id and waits. The test watches the
  // child, so ending the shell alone would not be enough.
  mode("sleep 60 & echo $! > '" + (bin / "child.pid") + "'; wait");
  auto c = srv.client();
  c->set_read_timeout(1, 0);  // the client gives up after a second and closes the connection
  auto r = c->Post("/api/pick-folder", kApp, "{}", "application/json");
  // No reply at all: the sleep lasts 60 seconds, the client's patience one.
  EXPECT_FALSE(r);
  // Destroys the client, so no connection of it remains open while the test waits.
  c.reset();
  std::string pid;
  bool ended = false;
  // Up to 100 rounds of 50 ms, about five seconds, far less than the sleep would need to end by
  // itself.
  for (int i = 0; i < 100 && !ended; ++i) {
    std::this_thread::sleep_for(50ms);
    pid = libfix::readFile(bin / "child.pid");
    // The process id may not have been written yet; the next round tries again.
    if (pid.empty()) continue;
    const std::string stat = libfix::readFile("/proc/" + std::to_string(std::stoi(pid)) + "/stat");
    // The command name stands in parentheses and may itself contain one, so the last is taken. In
    // "123 (sleep) Z" the state letter is two characters after it.
    const auto close = stat.rfind(')');
    // An empty text means the process is gone. Z is a zombie, which has ended but has not been
    // collected by its parent, and that counts as ended too.
    ended = stat.empty() || (close != std::string::npos && stat[close + 2] == 'Z');
  }
  EXPECT_TRUE(ended) << "dialog child " << pid << " still running";
  // The server is still serving.
  auto st = srv.client()->Get("/api/status");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->status, 200);
}

TEST(PickerMissing, NoDialogInstalled) {
  TempDir empty;
  // The PATH is one empty folder, so neither zenity nor kdialog can be found, whatever the machine
  // has installed.
  ServerProcess srv({"-no-browser", "-port", "0"}, {"PATH=" + empty.path(), "DISPLAY=:77"});
  ASSERT_TRUE(srv.started()) << srv.stderrText();
  auto r = srv.client()->Post("/api/pick-folder", kApp, "{}", "application/json");
  ASSERT_TRUE(r);
  // Unlike a cancelled dialog this is an error, and the message tells the user to type the path
  // instead.
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "folder picker: no folder dialog available (install zenity or kdialog, or type the folder's path)\n");
}

}  // namespace
