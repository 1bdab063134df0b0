// ZIP listing and member reading: which members are taken, stored names, size limits, the palette
// candidate, damaged and hostile archives.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/limits.h"
#include "library/zip.h"
#include "support/library_fixtures.h"

using libfix::ZipMember;

namespace {

class ZipFile : public ::testing::Test {
 protected:
  libfix::TempDir dir;
  std::string make(const std::vector<ZipMember>& members, const std::string& name = "mods.pkz") {
    const std::string p = dir / name;
    libfix::writeZip(p, members);
    return p;
  }
};

TEST_F(ZipFile, ListsImagesWithStoredNames) {
  const std::string wal = libfix::walBytes(8, 8);
  const std::string p = make({
      {"textures/", "", true, true},
      {"textures/e1u1/floor1_3.wal", wal},
      {"textures\\e1u1\\Back.WAL", wal, false},
      {"sound/x.wav", "RIFF"},
      {"../up.wal", wal},
      {"/abs.wal", wal},
      {"c:drive.wal", wal},
      {"a//b.wal", wal},
      {"pics\\colormap.pcx", "not the palette"},
  });
  auto r = readZIP(p, "mods.pkz");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->entries.size(), 3u);
  const Entry& e = r->entries[0];
  EXPECT_EQ(entryKindName(e.Kind), "zip");
  EXPECT_EQ(e.Name, "floor1_3.wal");
  EXPECT_EQ(e.Source, "mods.pkz");
  EXPECT_EQ(e.Path, "mods.pkz \xE2\x86\x92 textures/e1u1/floor1_3.wal");
  EXPECT_EQ(e.Member(), "textures/e1u1/floor1_3.wal");
  EXPECT_EQ(e.File, p);
  EXPECT_EQ(e.Offset, 0);
  EXPECT_EQ(e.Size, static_cast<std::int64_t>(wal.size()));
  EXPECT_EQ(r->entries[1].Name, "Back.WAL");
  EXPECT_EQ(r->entries[1].Path, "mods.pkz \xE2\x86\x92 textures\\e1u1\\Back.WAL");
  EXPECT_EQ(r->entries[1].Member(), "textures\\e1u1\\Back.WAL");
  EXPECT_EQ(r->entries[2].Name, "colormap.pcx");
  EXPECT_EQ(r->entries[2].Format, "pcx");
  // A backslash name is listed but is not the palette member.
  EXPECT_FALSE(r->palette.has_value());

  // The backslash member reads back by its stored name.
  EXPECT_EQ(r->entries[0].MemberIndex, 1);  // after the folder member
  EXPECT_EQ(r->entries[1].MemberIndex, 2);
  EXPECT_EQ(r->entries[2].MemberIndex, 8);
  auto bytes = readZipMember(p, r->entries[1].MemberIndex, "textures\\e1u1\\Back.WAL", limits::kMaxFileBytes + 1);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(*bytes, wal);
}

TEST_F(ZipFile, PaletteCandidateLaterMemberWins) {
  auto r = readZIP(make({{"PICS/COLORMAP.PCX", "first"}, {"pics/colormap.pcx", "second", false}}), "a.zip");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->palette.has_value());
  EXPECT_EQ(*r->palette, "second");
  EXPECT_EQ(r->entries.size(), 2u);
}

TEST_F(ZipFile, UnsupportedMethodGivesNoCandidateButKeepsOthers) {
  const std::string p = make({{"pics/colormap.pcx", "palette bytes", false}, {"a.wal", "x"}});
  // Method 97 (WavPack) is one no reader here supports.
  libfix::writeFile(p, libfix::patchZipMember(libfix::readFile(p), "pics/colormap.pcx", 97, -1));
  auto r = readZIP(p, "a.zip");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->palette.has_value());
  ASSERT_EQ(r->entries.size(), 2u);
  EXPECT_EQ(r->entries[1].Name, "a.wal");
}

TEST_F(ZipFile, DamagedPaletteStreamKeepsBytesReadSoFar) {
  // A stored member whose CRC no longer matches: the content is read to the end and then the
  // check fails; the bytes read stay the candidate.
  const std::string content(5000, 'p');
  const std::string p = make({{"pics/colormap.pcx", content, false}});
  std::string zip = libfix::readFile(p);
  const auto at = zip.find(content);
  ASSERT_NE(at, std::string::npos);
  zip[at + 100] = 'q';
  libfix::writeFile(p, zip);
  auto r = readZIP(p, "a.zip");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->palette.has_value());
  std::string expected = content;
  expected[100] = 'q';
  EXPECT_EQ(*r->palette, expected);
  // Reading it as an entry reports the damage.
  auto bytes = readZipMember(p, 0, "pics/colormap.pcx", limits::kMaxFileBytes + 1);
  EXPECT_FALSE(bytes.ok());
}

TEST_F(ZipFile, RecordedSizeLimit) {
  // Two members of a few bytes whose recorded sizes claim exactly 32 MiB and 32 MiB + 1.
  const std::string p = make({{"exact.wal", "e", false}, {"over.wal", "o", false}});
  std::string zip = libfix::readFile(p);
  zip = libfix::patchZipMember(zip, "exact.wal", -1, limits::kMaxFileBytes);
  zip = libfix::patchZipMember(zip, "over.wal", -1, limits::kMaxFileBytes + 1);
  libfix::writeFile(p, zip);
  auto r = readZIP(p, "a.zip");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->entries.size(), 1u);
  EXPECT_EQ(r->entries[0].Name, "exact.wal");
  EXPECT_EQ(r->entries[0].Size, limits::kMaxFileBytes);
}

TEST_F(ZipFile, BombIsCutAtTheLimit) {
  // 40 MB of zeros deflates to a few tens of kilobytes; the record claims 100 bytes.
  const std::string p = make({{"bomb.wal", std::string(40000000, '\0')}});
  libfix::writeFile(p, libfix::patchZipMember(libfix::readFile(p), "bomb.wal", -1, 100));
  auto r = readZIP(p, "a.zip");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->entries.size(), 1u);
  EXPECT_EQ(r->entries[0].Size, 100);
  auto bytes = readZipMember(p, 0, "bomb.wal", limits::kMaxFileBytes + 1);
  // The read stops one byte past the limit, whatever the stream would still give.
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(bytes->size(), static_cast<std::size_t>(limits::kMaxFileBytes + 1));
}

TEST_F(ZipFile, NotAZip) {
  libfix::writeFile(dir / "fake.zip", "this is not a zip archive at all");
  auto r = readZIP(dir / "fake.zip", "fake.zip");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("zip " + (dir / "fake.zip") + ": ", 0), 0u) << r.error();
  auto missing = readZIP(dir / "none.zip", "none.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "open " + (dir / "none.zip") + ": No such file or directory");
}

TEST_F(ZipFile, MemberLookup) {
  // Members are reached by their position; the stored name there must match byte for byte.
  // The third member is written as "b.wal" and renamed in both of its headers: two "a.wal".
  const std::string p = make({{"a.wal", "first"}, {"A.wal", "upper"}, {"b.wal", "again", false}});
  std::string zip = libfix::readFile(p);
  for (std::size_t at = zip.find("b.wal"); at != std::string::npos; at = zip.find("b.wal", at)) zip[at] = 'a';
  libfix::writeFile(p, zip);
  struct Case {
    std::int64_t index;
    std::string member;
    std::string bytes;  // empty: expect "archive member missing"
  };
  const std::vector<Case> cases = {{0, "a.wal", "first"}, {1, "A.wal", "upper"}, {2, "a.wal", "again"},
                                   {0, "A.wal", ""},      {1, "a.wal", ""},      {0, "./a.wal", ""},
                                   {3, "a.wal", ""},      {-1, "a.wal", ""}};
  for (const auto& c : cases) {
    auto r = readZipMember(p, c.index, c.member, limits::kMaxFileBytes + 1);
    if (c.bytes.empty()) {
      ASSERT_FALSE(r.ok()) << c.index << " " << c.member;
      EXPECT_EQ(r.error(), "archive member missing");
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.bytes);
    }
  }
}

TEST_F(ZipFile, OneOpenArchiveServesManyReadsAtOnce) {
  // Eight threads read all members of one open archive at the same time; each read gets its own
  // member's bytes.
  std::vector<ZipMember> members;
  for (int i = 0; i < 40; ++i) members.push_back({"m" + std::to_string(i) + ".wal", std::string(3000 + i, static_cast<char>('a' + i % 26)), i % 2 == 0});
  auto archive = ZipArchive::open(make(members));
  ASSERT_TRUE(archive.ok()) << archive.error();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 40; ++i) {
          const int m = (i + t * 5) % 40;
          auto r = (*archive)->readMember(m, members[m].name, limits::kMaxFileBytes + 1);
          if (!r.ok() || *r != members[m].data) ++wrong;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
