// ZIP listing and member reading: which members are taken, stored names, size limits, the palette
// candidate, damaged and hostile archives.
#include <gtest/gtest.h>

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
  EXPECT_EQ(e.Kind, "zip");
  EXPECT_EQ(e.Name, "floor1_3.wal");
  EXPECT_EQ(e.Source, "mods.pkz");
  EXPECT_EQ(e.Path, "mods.pkz \xE2\x86\x92 textures/e1u1/floor1_3.wal");
  EXPECT_EQ(e.Member, "textures/e1u1/floor1_3.wal");
  EXPECT_EQ(e.File, p);
  EXPECT_EQ(e.Offset, 0);
  EXPECT_EQ(e.Size, static_cast<std::int64_t>(wal.size()));
  EXPECT_EQ(r->entries[1].Name, "Back.WAL");
  EXPECT_EQ(r->entries[1].Path, "mods.pkz \xE2\x86\x92 textures\\e1u1\\Back.WAL");
  EXPECT_EQ(r->entries[1].Member, "textures\\e1u1\\Back.WAL");
  EXPECT_EQ(r->entries[2].Name, "colormap.pcx");
  EXPECT_EQ(r->entries[2].Format, "pcx");
  // A backslash name is listed but is not the palette member.
  EXPECT_FALSE(r->palette.has_value());

  // The backslash member reads back by its stored name.
  auto bytes = readZipMember(p, "textures\\e1u1\\Back.WAL", limits::kMaxFileBytes + 1);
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
  auto bytes = readZipMember(p, "pics/colormap.pcx", limits::kMaxFileBytes + 1);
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
  auto bytes = readZipMember(p, "bomb.wal", limits::kMaxFileBytes + 1);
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
  const std::string p = make({{"a.wal", "first"}, {"A.wal", "upper"}});
  struct Case {
    std::string member;
    std::string bytes;  // empty: expect "archive member missing"
  };
  const std::vector<Case> cases = {{"a.wal", "first"}, {"A.wal", "upper"}, {"a.WAL", ""}, {"./a.wal", ""}};
  for (const auto& c : cases) {
    auto r = readZipMember(p, c.member, limits::kMaxFileBytes + 1);
    if (c.bytes.empty()) {
      ASSERT_FALSE(r.ok()) << c.member;
      EXPECT_EQ(r.error(), "archive member missing");
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.bytes);
    }
  }
}

}  // namespace
