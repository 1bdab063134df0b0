// Reading one entry's bytes again: loose files, PAK ranges, ZIP members, and files that changed.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/limits.h"
#include "library/retrieve.h"
#include "library/scan.h"
#include "support/library_fixtures.h"

namespace fs = std::filesystem;
using libfix::TempDir;
using libfix::writeFile;

namespace {

const Entry* byPath(const LibraryIndex& idx, const std::string& path) {
  for (const auto& e : idx.entries) {
    if (e.Path == path) return &e;
  }
  return nullptr;
}

using libfix::kArrow;

class Retrieve : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "loose.wal", loose);
    writeFile(dir / "pak0.pak", libfix::pakBytes({{"textures/a.wal", pakA}, {"textures/b.wal", pakB}}));
    libfix::writeZip(dir / "mods.pkz", {{"textures\\z.wal", zipped}, {"other.wal", "o"}});
    auto r = load(dir.path());
    ASSERT_TRUE(r.ok()) << r.error();
    index = std::move(*r);
  }
  Entry entry(const std::string& path) {
    const Entry* e = byPath(index, path);
    EXPECT_NE(e, nullptr) << path;
    return e ? *e : Entry{};
  }
  TempDir dir;
  LibraryIndex index;
  const std::string loose = libfix::walBytes(8, 8, 3);
  const std::string pakA = libfix::walBytes(16, 8, 4), pakB = libfix::walBytes(8, 16, 5);
  const std::string zipped = libfix::walBytes(8, 8, 6);
};

TEST_F(Retrieve, EachKindReadsItsBytes) {
  struct Case {
    std::string path;
    const std::string& bytes;
  };
  const std::vector<Case> cases = {{"loose.wal", loose},
                                   {"pak0.pak" + kArrow + "textures/a.wal", pakA},
                                   {"pak0.pak" + kArrow + "textures/b.wal", pakB},
                                   {"mods.pkz" + kArrow + "textures\\z.wal", zipped}};
  for (const auto& c : cases) {
    auto r = readEntry(entry(c.path));
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
    EXPECT_EQ(*r, c.bytes) << c.path;
  }
}

TEST_F(Retrieve, ChangedFilesAfterIndexing) {
  // Deleted loose file: the system's message.
  fs::remove(dir / "loose.wal");
  auto gone = readEntry(entry("loose.wal"));
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "open " + (dir / "loose.wal") + ": No such file or directory");

  // Loose file that grew past 32 MiB.
  writeFile(dir / "loose.wal", "x");
  fs::resize_file(dir / "loose.wal", limits::kMaxFileBytes + 1);
  auto grown = readEntry(entry("loose.wal"));
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.error(), "image exceeds size limit");

  // A PAK truncated so that the second member's range no longer fits.
  const Entry b = entry("pak0.pak" + kArrow + "textures/b.wal");
  fs::resize_file(dir / "pak0.pak", static_cast<std::uintmax_t>(b.Offset + 10));
  auto cut = readEntry(b);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), "read " + (dir / "pak0.pak") + ": unexpected end of file");

  // A ZIP replaced by one without the member.
  libfix::writeZip(dir / "mods.pkz", {{"other.wal", "o"}});
  auto missing = readEntry(entry("mods.pkz" + kArrow + "textures\\z.wal"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "archive member missing");

  // A ZIP replaced by something that is no ZIP at all.
  writeFile(dir / "mods.pkz", "garbage");
  auto broken = readEntry(entry("mods.pkz" + kArrow + "other.wal"));
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().rfind("zip " + (dir / "mods.pkz") + ": ", 0), 0u) << broken.error();
}

TEST_F(Retrieve, RecordedSizeAboveLimitIsRefusedBeforeReading) {
  Entry e = entry("loose.wal");
  e.Size = limits::kMaxFileBytes + 1;
  auto r = readEntry(e);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "image exceeds size limit");
}

TEST_F(Retrieve, ZipMemberLargerThanRecordedIsRefused) {
  libfix::writeZip(dir / "bomb.zip", {{"bomb.wal", std::string(static_cast<std::size_t>(limits::kMaxFileBytes) + 5, '\0')}});
  writeFile(dir / "bomb.zip", libfix::patchZipMember(libfix::readFile(dir / "bomb.zip"), "bomb.wal", -1, 100));
  auto r = load(dir.path());
  ASSERT_TRUE(r.ok());
  const Entry* e = byPath(*r, "bomb.zip" + kArrow + "bomb.wal");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Size, 100);
  auto bytes = readEntry(*e);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "image exceeds size limit");
}

TEST_F(Retrieve, LooseFileReplacedByAPipeIsRefused) {
  fs::remove(dir / "loose.wal");
  ASSERT_EQ(mkfifo((dir / "loose.wal").c_str(), 0600), 0);
  auto r = readEntry(entry("loose.wal"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "read " + (dir / "loose.wal") + ": not a regular file");
}

}  // namespace
