// Reading one entry's bytes again: loose files, PAK ranges, ZIP members, and files that changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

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
  ZipCache zips;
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
    auto r = readEntry(entry(c.path), zips);
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
    EXPECT_EQ(*r, c.bytes) << c.path;
  }
}

TEST_F(Retrieve, ChangedFilesAfterIndexing) {
  // Deleted loose file: the system's message.
  fs::remove(dir / "loose.wal");
  auto gone = readEntry(entry("loose.wal"), zips);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "open " + (dir / "loose.wal") + ": No such file or directory");

  // Loose file that grew past 32 MiB.
  writeFile(dir / "loose.wal", "x");
  fs::resize_file(dir / "loose.wal", limits::kMaxFileBytes + 1);
  auto grown = readEntry(entry("loose.wal"), zips);
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.error(), "image exceeds size limit");

  // A PAK truncated so that the second member's range no longer fits: no longer the file indexed.
  const Entry b = entry("pak0.pak" + kArrow + "textures/b.wal");
  fs::resize_file(dir / "pak0.pak", static_cast<std::uintmax_t>(b.Offset + 10));
  auto cut = readEntry(b, zips);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), kSourceChanged);

  // A ZIP replaced by one without the member.
  libfix::writeZip(dir / "mods.pkz", {{"other.wal", "o"}});
  auto missing = readEntry(entry("mods.pkz" + kArrow + "textures\\z.wal"), zips);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), kSourceChanged);

  // A ZIP replaced by something that is no ZIP at all.
  writeFile(dir / "mods.pkz", "garbage");
  auto broken = readEntry(entry("mods.pkz" + kArrow + "other.wal"), zips);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), kSourceChanged);

  // A ZIP that is gone.
  fs::remove(dir / "mods.pkz");
  auto removed = readEntry(entry("mods.pkz" + kArrow + "other.wal"), zips);
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error(), "open " + (dir / "mods.pkz") + ": No such file or directory");
}

// Sets a file's modification time to the given second, so that a rewrite is told apart even
// within the file system's clock resolution.
void setMtime(const std::string& path, std::int64_t seconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST_F(Retrieve, FileRewrittenAtTheSameSizeIsRefused) {
  // Each file is rewritten with different content of exactly the same size (a PAK with its members
  // reordered, as a rebuild does); only the modification time tells.
  struct Case {
    std::string what;
    std::string file;
    std::string path;
    std::function<void()> rewrite;
  };
  const std::vector<Case> cases = {
      {"loose file", "loose.wal", "loose.wal", [&] { writeFile(dir / "loose.wal", libfix::walBytes(8, 8, 9)); }},
      {"PAK with members reordered", "pak0.pak", "pak0.pak" + kArrow + "textures/a.wal",
       [&] { writeFile(dir / "pak0.pak", libfix::pakBytes({{"textures/b.wal", pakB}, {"textures/a.wal", pakA}})); }},
      {"ZIP with members reordered", "mods.pkz", "mods.pkz" + kArrow + "textures\\z.wal",
       [&] { libfix::writeZip(dir / "mods.pkz", {{"other.wal", "o"}, {"textures\\z.wal", zipped}}); }},
  };
  for (const auto& c : cases) {
    const Entry e = entry(c.path);
    setMtime(dir / c.file, 1000000000);
    // The stamp recorded at indexing no longer holds once the time moved back.
    auto moved = readEntry(e, zips);
    ASSERT_FALSE(moved.ok()) << c.what;
    EXPECT_EQ(moved.error(), kSourceChanged) << c.what;

    const auto before = fs::file_size(dir / c.file);
    c.rewrite();
    ASSERT_EQ(fs::file_size(dir / c.file), before) << c.what;
    setMtime(dir / c.file, 1000000001);
    auto rewritten = readEntry(e, zips);
    ASSERT_FALSE(rewritten.ok()) << c.what;
    EXPECT_EQ(rewritten.error(), kSourceChanged) << c.what;
  }
}

TEST_F(Retrieve, ZipMembersWithTheSameNameReadTheirOwnBytes) {
  // Two members stored under one name: "a.wal" (5,540 bytes, 64 × 64 WAL) and a second "a.wal"
  // (1,460 bytes, 32 × 32), written as "b.wal" and renamed in both headers.
  const std::string first = libfix::walBytes(64, 64, 1), second = libfix::walBytes(32, 32, 2);
  ASSERT_EQ(first.size(), 5540u);
  ASSERT_EQ(second.size(), 1460u);
  libfix::writeZip(dir / "dup.zip", {{"a.wal", first}, {"b.wal", second, false}});
  std::string zip = libfix::readFile(dir / "dup.zip");
  for (std::size_t at = zip.find("b.wal"); at != std::string::npos; at = zip.find("b.wal", at)) zip[at] = 'a';
  writeFile(dir / "dup.zip", zip);
  auto r = load(dir.path());
  ASSERT_TRUE(r.ok()) << r.error();
  std::vector<Entry> dups;
  for (const auto& e : r->entries) {
    if (e.Path == "dup.zip" + kArrow + "a.wal") dups.push_back(e);
  }
  ASSERT_EQ(dups.size(), 2u);
  EXPECT_EQ(dups[0].Size, 5540);
  EXPECT_EQ(dups[1].Size, 1460);
  for (const auto& [e, bytes] : {std::pair{dups[0], first}, std::pair{dups[1], second}}) {
    auto got = readEntry(e, zips);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, bytes) << e.Size;
  }
}

TEST_F(Retrieve, RecordedSizeAboveLimitIsRefusedBeforeReading) {
  Entry e = entry("loose.wal");
  e.Size = limits::kMaxFileBytes + 1;
  auto r = readEntry(e, zips);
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
  auto bytes = readEntry(*e, zips);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "image exceeds size limit");
}

TEST_F(Retrieve, LooseFileReplacedByAPipeIsRefused) {
  fs::remove(dir / "loose.wal");
  ASSERT_EQ(mkfifo((dir / "loose.wal").c_str(), 0600), 0);
  auto r = readEntry(entry("loose.wal"), zips);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "read " + (dir / "loose.wal") + ": not a regular file");
}

}  // namespace
