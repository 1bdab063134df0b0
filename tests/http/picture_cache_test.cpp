// What lets the browser keep the library's pictures: the picture key (the same for an unchanged
// folder opened again, another one once a file, the list or the palette changes), image URLs that
// carry it, and the ETag of image replies, answered 304 only while the entry's file is unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/library_fixtures.h"
#include "support/server_process.h"

namespace fs = std::filesystem;
using libfix::TempDir;
using libfix::writeFile;

namespace {

const httplib::Headers kPictureApp = {{"X-Vantorel", "1"}};
const char* kReopened = "The library was reopened; reload the page\n";
const char* kChangedOnDisk = "The folder has changed on disk since it was indexed; open it again\n";

// A loose WAL, a PAK with the palette and a WAL, and a spare PCX palette.
struct PictureInstall {
  TempDir dir;
  PictureInstall() {
    writeFile(dir / "textures/a.wal", libfix::walBytes(8, 8, 1));
    writeFile(dir / "pak0.pak", libfix::pakBytes({{"pics/colormap.pcx", libfix::pcxBytes(4, 4, libfix::testPalette(40))},
                                                     {"textures/p.wal", libfix::walBytes(16, 16, 7)}}));
    writeFile(dir / "other.pcx", libfix::pcxBytes(4, 4, libfix::testPalette(90)));
  }
};

class PictureCache : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(srv.started()) << srv.stderrText(); }
  PictureInstall inst;
  ServerProcess srv{{"-no-browser", "-port", "0", "-dir", inst.dir.path()}};

  nlohmann::json status() { return nlohmann::json::parse(srv.client()->Get("/api/status")->body); }
  // The key the entries reply names, checked against the status reply's.
  std::string key() {
    auto list = srv.client()->Get("/api/entries");
    EXPECT_TRUE(list);
    const std::string k = list->get_header_value("X-Vantorel-Pictures");
    EXPECT_EQ(status()["pictures"], k);
    return k;
  }
  std::string idOf(const std::string& path) {
    for (const auto& e : nlohmann::json::parse(srv.client()->Get("/api/entries")->body)) {
      if (e["path"] == path) return std::to_string(e["id"].get<std::int64_t>());
    }
    ADD_FAILURE() << "no entry " << path;
    return "0";
  }
  void reopen() {
    auto r = srv.client()->Post("/api/open", kPictureApp, nlohmann::json{{"path", inst.dir.path()}}.dump(), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
  }
  httplib::Result image(const std::string& query, const std::string& ifNoneMatch = "") {
    httplib::Headers h;
    if (!ifNoneMatch.empty()) h.emplace("If-None-Match", ifNoneMatch);
    return srv.client()->Get("/api/image?" + query, h);
  }
};

TEST_F(PictureCache, AnUnchangedFolderOpenedAgainKeepsItsKey) {
  const std::string first = key();
  EXPECT_EQ(first.size(), 16u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  const auto generation = status()["generation"].get<std::int64_t>();
  reopen();
  EXPECT_EQ(status()["generation"], generation + 1);
  EXPECT_EQ(key(), first);
  // An image URL of the first index is still served, with the key as its validator.
  auto r = image("id=" + idOf("textures/a.wal") + "&key=" + first + "&mip=0&thumb=1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("ETag"), "\"" + first + "\"");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "private, max-age=1800");
}

TEST_F(PictureCache, ConditionalRequestsAnswer304OnlyForTheSamePicture) {
  const std::string k = key(), tag = "\"" + k + "\"";
  const std::string loose = idOf("textures/a.wal"), member = idOf("pak0.pak \xE2\x86\x92 textures/p.wal");
  struct Case {
    const char* name;
    std::string query;
    std::string ifNoneMatch;
    int status;
  };
  const std::vector<Case> cases = {
      {"loose file, same tag", "id=" + loose + "&key=" + k + "&mip=0&thumb=1", tag, 304},
      {"PAK member, same tag", "id=" + member + "&key=" + k + "&mip=1", tag, 304},
      {"without the key parameter", "id=" + loose + "&mip=0", tag, 304},
      {"another tag", "id=" + loose + "&key=" + k + "&mip=0", "\"0123456789abcdef\"", 200},
      {"no tag", "id=" + loose + "&key=" + k + "&mip=0", "", 200},
      {"tag without quotes", "id=" + loose + "&key=" + k + "&mip=0", k, 200},
      {"another key", "id=" + loose + "&key=0123456789abcdef&mip=0", tag, 409},
      {"no such entry", "id=99&key=" + k + "&mip=0", tag, 404},
  };
  for (const Case& c : cases) {
    auto r = image(c.query, c.ifNoneMatch);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
    if (c.status == 304) {
      EXPECT_EQ(r->body, "") << c.name;
      EXPECT_EQ(r->get_header_value("ETag"), tag) << c.name;
      EXPECT_EQ(r->get_header_value("Cache-Control"), "private, max-age=1800") << c.name;
    }
    if (c.status == 200) {
      EXPECT_EQ(r->get_header_value("ETag"), tag) << c.name;
    }
    if (c.status == 409) {
      EXPECT_EQ(r->body, kReopened) << c.name;
    }
  }
}

TEST_F(PictureCache, AChangedFileIsNeverAnsweredFromTheOldPicture) {
  const std::string k = key(), tag = "\"" + k + "\"";
  const std::string id = idOf("textures/a.wal");
  const std::string url = "id=" + id + "&key=" + k + "&mip=0";
  auto before = image(url);
  ASSERT_TRUE(before);
  ASSERT_EQ(before->status, 200);
  // The texture is replaced on disk by one of another size: its old validator no longer holds.
  writeFile(inst.dir / "textures/a.wal", libfix::walBytes(16, 8, 5));
  auto stale = image(url, tag);
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 409);
  EXPECT_EQ(stale->body, kChangedOnDisk);
  // Opened again, the folder has another key: the old URLs are refused, the new ones draw the new file.
  reopen();
  const std::string next = key();
  EXPECT_NE(next, k);
  auto old = image(url);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 409);
  EXPECT_EQ(old->body, kReopened);
  auto fresh = image("id=" + idOf("textures/a.wal") + "&key=" + next + "&mip=0", tag);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->status, 200);
  EXPECT_EQ(fresh->get_header_value("ETag"), "\"" + next + "\"");
  EXPECT_NE(fresh->body, before->body);
}

TEST_F(PictureCache, AnotherPaletteGivesAnotherKey) {
  const std::string k = key();
  const std::string id = idOf("textures/a.wal");
  auto r = srv.client()->Post("/api/palette", kPictureApp, nlohmann::json{{"path", inst.dir / "other.pcx"}}.dump(),
                              "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const std::string chosen = nlohmann::json::parse(r->body)["pictures"];
  EXPECT_NE(chosen, k);
  EXPECT_EQ(key(), chosen);
  auto old = image("id=" + id + "&key=" + k + "&mip=0", "\"" + k + "\"");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 409);
  auto now = image("id=" + id + "&key=" + chosen + "&mip=0", "\"" + k + "\"");
  ASSERT_TRUE(now);
  EXPECT_EQ(now->status, 200);
  // Opening the folder again drops the chosen palette: the key of the folder's own palette is back.
  reopen();
  EXPECT_EQ(key(), k);
}

// A list long enough to be written and digested in several blocks on several threads: the list
// comes whole and in order, and a change of any one file, at the beginning, in the middle or at the
// end of the list, gives another key.
TEST(PictureKey, EveryPartOfALongListCounts) {
  TempDir dir;
  constexpr int kFiles = 900;
  const auto name = [](int i) { return "textures/t" + std::to_string(100 + i) + ".wal"; };
  for (int i = 0; i < kFiles; ++i) writeFile(dir / name(i), libfix::walBytes(8, 8, i));
  ServerProcess srv({"-no-browser", "-port", "0", "-dir", dir.path()});
  ASSERT_TRUE(srv.started()) << srv.stderrText();
  const auto keyNow = [&] {
    auto r = srv.client()->Post("/api/open", kPictureApp, nlohmann::json{{"path", dir.path()}}.dump(), "application/json");
    EXPECT_TRUE(r && r->status == 200);
    auto list = srv.client()->Get("/api/entries");
    EXPECT_TRUE(list);
    const auto entries = nlohmann::json::parse(list->body);
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(kFiles));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i]["id"], static_cast<std::int64_t>(i + 1));
      EXPECT_EQ(entries[i]["path"], name(static_cast<int>(i)));
    }
    return list->get_header_value("X-Vantorel-Pictures");
  };
  std::string previous = keyNow();
  for (const int changed : {0, 1, kFiles / 2, kFiles - 2, kFiles - 1}) {
    writeFile(dir / name(changed), libfix::walBytes(16, 8, changed));  // another size
    const std::string next = keyNow();
    EXPECT_NE(next, previous) << "file " << changed;
    previous = next;
  }
}

}  // namespace
