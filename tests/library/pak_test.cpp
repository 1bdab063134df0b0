// PAK directory reading: header limits, record limits, member names, the palette candidate.
#include <gtest/gtest.h>

#include <filesystem>

#include "library/pak.h"
#include "support/library_fixtures.h"

using libfix::Member;

using libfix::pakBytes;
using libfix::pakRaw;

namespace {

struct NameCase {
  std::string name;
  bool ok;
};

TEST(ValidMember, Table) {
  const std::vector<NameCase> cases = {
      {"textures/e1u1/floor1_3.wal", true},
      {"textures\\e1u1\\floor1_3.wal", true},
      {"a.wal", true},
      {"..a/b..c/.x", true},  // dots inside parts are fine
      {"", false},
      {"../x.wal", false},
      {"a/../x.wal", false},
      {"a\\..\\x.wal", false},
      {"/x.wal", false},
      {"\\x.wal", false},
      {"c:x.wal", false},
      {"a/b.wal:stream", false},
      {"a//b.wal", false},
      {"a/./b.wal", false},
      {".", false},
      {"..", false},
      {"a/", false},
      {std::string("a\0b.wal", 7), false},
      // "\\" separates parts as "/" does, also mixed with it.
      {"a\\", false},
      {"a\\\\b.wal", false},
      {"a/\\b.wal", false},
      {"a\\./b.wal", false},
      {"..\\x.wal", false},
      {"a\\..b\\c..\\x.wal", true},
      {"a\\b/c\\d.wal", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validMember(c.name), c.ok) << c.name;
  }
}

class PakFile : public ::testing::Test {
 protected:
  libfix::TempDir dir;
  std::string write(const std::string& bytes, const std::string& name = "pak0.pak") {
    const std::string p = dir / name;
    libfix::writeFile(p, bytes);
    return p;
  }
};

TEST_F(PakFile, HeaderFailures) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;  // the whole message, or a suffix after the path
  };
  const std::string eleven = std::string("PACK") + std::string(7, '\0');
  auto header = [](std::uint32_t off, std::uint32_t len, std::size_t total) {
    std::string s = pakRaw(off, len, "", {});
    s.resize(total, '\0');
    return s;
  };
  const std::vector<Case> cases = {
      {"11 bytes", eleven, ": unexpected end of file"},
      {"empty file", "", ": unexpected end of file"},
      {"wrong magic", "PACX" + std::string(8, '\0'), "not a Quake PAK"},
      {"lower-case magic", "pack" + std::string(8, '\0'), "not a Quake PAK"},
      {"offset 11", header(11, 0, 12), "invalid PAK directory"},
      {"offset 0", header(0, 0, 12), "invalid PAK directory"},
      {"length 100", header(12, 100, 112), "invalid PAK directory"},
      {"length 6,400,064", header(12, 6400064, 12 + 6400064), "invalid PAK directory"},
      {"directory one byte past the end", header(12, 64, 75), "invalid PAK directory"},
      {"offset + length overflows 32 bits", header(0xFFFFFFC0u, 128, 64), "invalid PAK directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = readPAK(write(c.bytes), "pak0.pak");
    ASSERT_FALSE(r.ok());
    if (c.error.front() == ':') {
      EXPECT_EQ(r.error(), "read " + (dir / "pak0.pak") + c.error);
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST_F(PakFile, MissingFileIsTheSystemError) {
  auto r = readPAK(dir / "none.pak", "none.pak");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "open " + (dir / "none.pak") + ": No such file or directory");
}

TEST_F(PakFile, FolderNamedLikeAPakFails) {
  std::filesystem::create_directory(dir / "x.pak");
  EXPECT_FALSE(readPAK(dir / "x.pak", "x.pak").ok());
}

TEST_F(PakFile, DirectoryBoundsThatAreAccepted) {
  // Empty archive: directory at 12, length 0.
  auto empty = readPAK(write(pakRaw(12, 0, "", {})), "pak0.pak");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_FALSE(empty->palette.has_value());

  // The largest directory: 100,000 records that end exactly at the end of the file. Every record
  // names a WAL of length 0 at position 12.
  std::string big = pakRaw(12, 6400000, "", {});
  big.resize(12 + 6400000, '\0');
  for (std::size_t i = 0; i < 100000; ++i) {
    const std::size_t at = 12 + i * 64;
    const std::string name = "t" + std::to_string(i) + ".wal";
    big.replace(at, name.size(), name);
    libfix::putLE32(big, at + 56, 12);
  }
  auto r = readPAK(write(big), "big.pak");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->entries.size(), 100000u);
  EXPECT_EQ(r->entries[99999].Name, "t99999.wal");
  EXPECT_EQ(r->entries[0].Size, 0);
}

TEST_F(PakFile, RecordLimits) {
  // The file is exactly 12 + 16 + 64 * records bytes: data at 12..27, directory after it.
  const std::string body(16, 'x');
  const std::vector<libfix::PakRecord> records = {
      {"pos11.wal", 11, 4},        // position below 12: skipped
      {"pos12.wal", 12, 16},       // listed
      {"zero.wal", 20, 0},         // length 0: listed
      {"sound.wav", 12, 4},        // not an image: not listed
      {"maps/base1.bsp", 12, 4},   // not an image
  };
  // Two more records: one that ends exactly at the end of the file and one a byte beyond it.
  std::vector<libfix::PakRecord> all = records;
  const std::uint32_t dirOffset = 28;
  const std::uint32_t fileSize = dirOffset + 64 * 7;
  all.push_back({"end.wal", fileSize - 10, 10});
  all.push_back({"past.wal", fileSize - 10, 11});
  auto r = readPAK(write(pakRaw(dirOffset, 64 * 7, body, all)), "pak0.pak");
  ASSERT_TRUE(r.ok()) << r.error();
  std::vector<std::string> names;
  for (const auto& e : r->entries) names.push_back(e.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"pos12.wal", "zero.wal", "end.wal"}));
  EXPECT_EQ(r->entries[1].Size, 0);
  EXPECT_EQ(r->entries[2].Offset, fileSize - 10);
}

TEST_F(PakFile, MemberLengthLimitAt32MiB) {
  // A sparse 32 MiB + 13 byte file holds a member of exactly 32 MiB and one of 32 MiB + 1.
  const std::uint32_t limit = 33554432;
  std::string bytes = pakRaw(12, 128, "", {{"exact.wal", 12, limit}, {"over.wal", 12, limit + 1}});
  const std::string path = write(bytes);
  std::filesystem::resize_file(path, 12 + 128 + limit + 1);
  auto r = readPAK(path, "pak0.pak");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->entries.size(), 1u);
  EXPECT_EQ(r->entries[0].Name, "exact.wal");
  EXPECT_EQ(r->entries[0].Size, limit);
}

TEST_F(PakFile, MemberNames) {
  const std::string data = "0123456789";
  const std::string full56(56, 'a');  // 56 non-zero bytes, no terminator
  const std::string name56 = full56.substr(0, 52) + ".wal";
  const std::vector<Member> members = {
      {"textures\\e1u1\\floor1_3.wal", data},
      {"../x.wal", data},
      {"/x.wal", data},
      {"c:x.wal", data},
      {"a//b.wal", data},
      {"a/./b.wal", data},
      {"a/", data},
      {std::string("in\0side.wal", 11), data},
      {name56, data},
      {"PICS/COLORMAP.PCX", data},
      {"Walls/UPPER.WAL", data},
  };
  auto r = readPAK(write(pakBytes(members)), "mod/pak0.pak");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->entries.size(), 4u);
  const Entry& e = r->entries[0];
  EXPECT_EQ(e.Name, "floor1_3.wal");
  EXPECT_EQ(e.Path, "mod/pak0.pak \xE2\x86\x92 textures/e1u1/floor1_3.wal");
  EXPECT_EQ(e.Source, "mod/pak0.pak");
  EXPECT_EQ(entryKindName(e.Kind), "pak");
  EXPECT_EQ(e.Format, "wal");
  EXPECT_EQ(e.Member(), "textures/e1u1/floor1_3.wal");
  EXPECT_EQ(e.File, dir / "pak0.pak");
  EXPECT_EQ(e.Offset, 12);
  EXPECT_EQ(e.Size, 10);
  EXPECT_EQ(e.ID, 0);
  EXPECT_EQ(r->entries[1].Name, name56);
  EXPECT_EQ(r->entries[2].Name, "COLORMAP.PCX");
  EXPECT_EQ(r->entries[2].Format, "pcx");
  EXPECT_EQ(r->entries[3].Name, "UPPER.WAL");
  EXPECT_EQ(r->entries[3].Format, "wal");
  ASSERT_TRUE(r->palette.has_value());
  EXPECT_EQ(*r->palette, data);
}

TEST_F(PakFile, LaterPaletteRecordWins) {
  auto r = readPAK(write(pakBytes({{"pics/colormap.pcx", "first"}, {"Pics/Colormap.pcx", "second"}})), "p.pak");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->palette.has_value());
  EXPECT_EQ(*r->palette, "second");
  EXPECT_EQ(r->entries.size(), 2u);
}

TEST_F(PakFile, PaletteNamedWithBackslashesCounts) {
  // PAK names are cleaned before the test, so a backslash name is the palette too.
  auto r = readPAK(write(pakBytes({{"pics\\colormap.pcx", "bytes"}})), "p.pak");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->palette.has_value());
  EXPECT_EQ(*r->palette, "bytes");
}

TEST(RealPak, IdPakLists) {
  const std::string path = std::string(VANTOREL_FIXTURES) + "/idpak.pak";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture folder absent: " << path;
  auto r = readPAK(path, "baseq2/idpak.pak");
  ASSERT_TRUE(r.ok()) << r.error();
  // 11 members: two .cfg files (not images), seven WALs and two PCX pictures.
  ASSERT_EQ(r->entries.size(), 9u);
  int wal = 0, pcx = 0;
  for (const auto& e : r->entries) {
    wal += e.Format == "wal";
    pcx += e.Format == "pcx";
    EXPECT_EQ(entryKindName(e.Kind), "pak");
    EXPECT_EQ(e.Source, "baseq2/idpak.pak");
  }
  EXPECT_EQ(wal, 7);
  EXPECT_EQ(pcx, 2);
  EXPECT_FALSE(r->palette.has_value());
  // The two WALs the fixture's notes describe by size: 64 × 16 (100 + 1024 + 256 + 64 + 16 bytes)
  // and 96 × 32 (100 + 3072 + 768 + 192 + 48 bytes). Their bytes must be their own WAL headers.
  const std::string bytes = libfix::readFile(path);
  int found = 0;
  for (const auto& e : r->entries) {
    if (e.Size != 1460 && e.Size != 4180) continue;
    ++found;
    const std::string wal = bytes.substr(static_cast<std::size_t>(e.Offset), static_cast<std::size_t>(e.Size));
    auto le = [&](std::size_t at) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(wal[at]) | static_cast<unsigned char>(wal[at + 1]) << 8);
    };
    const std::uint32_t w = le(32), h = le(36);
    EXPECT_EQ(100 + w * h + (w / 2) * (h / 2) + (w / 4) * (h / 4) + (w / 8) * (h / 8), e.Size) << e.Path;
  }
  EXPECT_EQ(found, 2);
}

}  // namespace
