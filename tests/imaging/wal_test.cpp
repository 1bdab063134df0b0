// WAL decoding and the palette conversion, against indices and palettes the tests write, and the
// game's own files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "imaging/pcx.h"
#include "imaging/wal.h"
#include "support/imaging_fixtures.h"

using fixtures::patternWAL;
using fixtures::putU32;

namespace {


// One file that must be refused. The text in what labels the row in failure output, mip is the
// level asked for, and message must equal the decoder's error exactly.
struct WalErrorCase {
  const char* what;
  std::string data;
  int mip;
  const char* message;
};

// Builds a bare header of 100 bytes, the shortest that is not refused as an invalid header, with
// the width at byte 32 and the height at 36. The four level offsets stay 0, so a size that passes
// the size check still fails at level 0's place in the file.
std::string withHeaderSize(std::uint32_t width, std::uint32_t height) {
  std::string data(100, '\0');
  putU32(data, 32, width);
  putU32(data, 36, height);
  return data;
}

// Overwrites one of the four 32-bit level offsets, which start at byte 40: level 3 is at 40 + 4 *
// 3 = 52. The data is taken by value, so a caller's file stays intact for the next case.
std::string withOffset(std::string data, int level, std::uint32_t offset) {
  putU32(data, 40 + 4 * level, offset);
  return data;
}

TEST(WalDecode, RefusesBadFilesWithTheirMessage) {
  const std::string good = patternWAL(64, 32);  // levels at 100, 2148, 2660, 2788; ends at 2820
  // The size rows stand on both sides of the limits: 8192 * 2442 is 20,004,864 pixels and refused,
  // 8192 * 2441 is 19,996,672 and goes on to the level checks. The rows that ask for one level and
  // damage another show that all four levels must be valid whichever is wanted. In the last row
  // level 0 starts at 773 and needs 2048 bytes, so it ends at 2821, one past the file's 2820.
  std::vector<WalErrorCase> cases = {
      {"99 bytes", std::string(99, '\0'), 0, "invalid WAL header"},
      {"empty", "", 0, "invalid WAL header"},
      {"width 0", withHeaderSize(0, 64), 0, "invalid WAL size"},
      {"height 0", withHeaderSize(64, 0), 0, "invalid WAL size"},
      {"width 8193", withHeaderSize(8193, 8), 0, "invalid WAL size"},
      {"height 8193", withHeaderSize(8, 8193), 0, "invalid WAL size"},
      {"8192 x 2442 is over 20,000,000 pixels", withHeaderSize(8192, 2442), 0, "invalid WAL size"},
      {"width 2^32-1", withHeaderSize(0xffffffffu, 8), 0, "invalid WAL size"},
      // Passes the size check, then the empty file holds no mip level.
      {"8192 x 2441 passes the size check", withHeaderSize(8192, 2441), 0, "WAL mipmap outside file"},
      // Levels are checked one after another, each for its size and then its place in the file.
      {"4 wide: level 3 is 0 wide", patternWAL(4, 64), 0, "invalid WAL mip dimensions"},
      {"7 high: level 3 is 0 high", patternWAL(64, 7), 0, "invalid WAL mip dimensions"},
      {"1 wide: level 1 is 0 wide", patternWAL(1, 64), 0, "invalid WAL mip dimensions"},
      {"4 wide, level 3 offset bad too", withOffset(patternWAL(4, 64), 3, 5), 0, "invalid WAL mip dimensions"},
      {"4 wide, level 0 offset bad", withOffset(patternWAL(4, 64), 0, 5), 0, "WAL mipmap outside file"},
      {"offset 99 points into the header", withOffset(good, 0, 99), 0, "WAL mipmap outside file"},
      {"offset 0", withOffset(good, 2, 0), 0, "WAL mipmap outside file"},
      {"offset past the end", withOffset(good, 1, 5000), 1, "WAL mipmap outside file"},
      {"offset at the very end", withOffset(good, 3, 2820), 0, "WAL mipmap outside file"},
      {"offset 2^32-1", withOffset(good, 0, 0xffffffffu), 0, "WAL mipmap outside file"},
      {"level 3 one byte short, level 0 asked", good.substr(0, good.size() - 1), 0, "WAL mipmap outside file"},
      {"level 3 one byte short, mip 9 asked", good.substr(0, good.size() - 1), 9, "WAL mipmap outside file"},
      {"level 0 runs past the end", withOffset(good, 0, 2820 - 2047), 3, "WAL mipmap outside file"},
  };
  for (const auto& c : cases) {
    Result<Image> r = decodeWAL(c.data, c.mip, std::nullopt);
    // An ASSERT ends the whole test, so the rows after a file that wrongly decodes are not run; a
    // wrong message below is only recorded and the loop goes on.
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.message) << c.what;
  }
}

TEST(WalDecode, ChoosesTheLevelAndFallsBackToLevelZero) {
  // The levels are kept apart from the file built of them, so the expected indices below do not
  // come from the decoder.
  const auto levels = fixtures::walPattern(64, 32);
  const std::string data = fixtures::makeWAL(64, 32, levels);
  // Pairs the mip asked for with the level that must come back and that level's size; the two
  // differ for a mip outside 0 to 3, which gives level 0.
  struct Case {
    int mip, level, width, height;
  };
  for (const Case c : {Case{0, 0, 64, 32}, Case{1, 1, 32, 16}, Case{2, 2, 16, 8}, Case{3, 3, 8, 4},
                       Case{4, 0, 64, 32}, Case{-1, 0, 64, 32}, Case{1000, 0, 64, 32}}) {
    Result<Image> r = decodeWAL(data, c.mip, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    // The size is asserted before any pixel is read, because the loops below run over the expected
    // width and height.
    ASSERT_EQ(r->width, c.width) << "mip " << c.mip;
    ASSERT_EQ(r->height, c.height) << "mip " << c.mip;
    ASSERT_EQ(r->rgba.size(), std::size_t(c.width) * c.height * 4);
    // Without a palette every pixel is the grey of its index and opaque.
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // Rows are stored top to bottom without padding: in level 1, 32 wide, the pixel at (5, 2)
        // is byte 2 * 32 + 5 = 69.
        const std::uint8_t v = levels[c.level][std::size_t(y) * c.width + x];
        // The parentheses around the array keep the preprocessor from splitting the macro's
        // argument at the commas inside the braces.
        ASSERT_EQ(fixtures::pixel(*r, x, y), (std::array<std::uint8_t, 4>{v, v, v, 255}))
            << "mip " << c.mip << " at " << x << "," << y;
      }
    }
  }
}

TEST(WalDecode, SizesNotMultiplesOfEightRoundEachLevelDown) {
  // 13 x 9: levels 13 x 9, 6 x 4, 3 x 2, 1 x 1.
  const std::string data = patternWAL(13, 9);
  // Width and height of each level, halved with the remainder dropped: 13, 6, 3, 1 and 9, 4, 2, 1.
  const int want[4][2] = {{13, 9}, {6, 4}, {3, 2}, {1, 1}};
  for (int mip = 0; mip < 4; ++mip) {
    Result<Image> r = decodeWAL(data, mip, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->width, want[mip][0]);
    EXPECT_EQ(r->height, want[mip][1]);
  }
  // 8 x 8 is the smallest; 8 x 16 level 3 is 1 x 2.
  EXPECT_TRUE(decodeWAL(patternWAL(8, 8), 3, std::nullopt).ok());
  Result<Image> tall = decodeWAL(patternWAL(8, 16), 3, std::nullopt);
  ASSERT_TRUE(tall.ok());
  EXPECT_EQ(tall->width, 1);
  EXPECT_EQ(tall->height, 2);
}

TEST(WalDecode, AcceptsAnyOffsetsThatFit) {
  // All four levels at offset 100 (overlapping), and a file whose last level ends exactly at its end.
  std::string data = patternWAL(16, 16);
  // Every level now starts right after the header, so they share bytes; the decoder must accept
  // this, as each level by itself fits.
  for (int i = 0; i < 4; ++i) putU32(data, 40 + 4 * i, 100);
  // Cuts the file to the header and level 0's 16 * 16 bytes. With levels laid end to end it would
  // need 100 + 256 + 64 + 16 + 4 = 440 bytes.
  data.resize(100 + 256);
  Result<Image> r = decodeWAL(data, 2, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->width, 4);
  // Level 2 read from offset 100 takes level 0's first 16 bytes: index x + 3y of level 0 at (x, 0).
  EXPECT_EQ(fixtures::pixel(*r, 3, 0)[0], 3);
  // Level 2 is 4 wide, so its second row starts at its byte 4, which is pixel (4, 0) of the
  // 16-wide level 0.
  EXPECT_EQ(fixtures::pixel(*r, 0, 1)[0], 4);

  // Levels in reverse order; level 0 ends exactly at the end of the file.
  std::string reversed(100, '\0');
  putU32(reversed, 32, 16);
  putU32(reversed, 36, 16);
  // Each level is filled with 4 plus its number, so a single pixel tells which level was read.
  const std::string l3(4, char(7)), l2(16, char(6)), l1(64, char(5)), l0(256, char(4));
  // The offsets follow the order in which the levels are appended below: 100 + 4 = 104, 104 + 16 =
  // 120, 120 + 64 = 184, and level 0 ends at 184 + 256 = 440. Changing a level's size or the order
  // of appending means changing these too.
  putU32(reversed, 52, 100);
  putU32(reversed, 48, 104);
  putU32(reversed, 44, 120);
  putU32(reversed, 40, 184);
  reversed += l3 + l2 + l1 + l0;
  for (int mip = 0; mip < 4; ++mip) {
    Result<Image> level = decodeWAL(reversed, mip, std::nullopt);
    ASSERT_TRUE(level.ok()) << level.error();
    EXPECT_EQ(level->width, 16 >> mip);
    EXPECT_EQ(fixtures::pixel(*level, 0, 0)[0], 4 + mip);
  }
}

TEST(IndexedImage, GreyRampWithoutPaletteAndOpaqueEverywhere) {
  const std::vector<std::uint8_t> indices = {0, 128, 255, 1};
  const Image image = indexedImage(indices, 2, 2, std::nullopt);
  ASSERT_EQ(image.width, 2);
  ASSERT_EQ(image.height, 2);
  EXPECT_EQ(fixtures::pixel(image, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(fixtures::pixel(image, 1, 0), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
  EXPECT_EQ(fixtures::pixel(image, 0, 1), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(fixtures::pixel(image, 1, 1), (std::array<std::uint8_t, 4>{1, 1, 1, 255}));
}

TEST(IndexedImage, PaletteEntriesIncludingIndex255AreOpaqueColours) {
  std::vector<std::uint8_t> indices(256);
  // The indices run backwards so that no pixel's index equals its position, and index 255 lands on
  // the first pixel. At i = 18, pixel (2, 1), the index is 237 and the colour (237, 18, 123), as 7
  // * 237 = 1659 leaves 123 modulo 256.
  for (int i = 0; i < 256; ++i) indices[i] = std::uint8_t(255 - i);
  const Palette palette = fixtures::testPalette();
  const Image image = indexedImage(indices, 16, 16, palette);
  for (int i = 0; i < 256; ++i) {
    const int v = 255 - i;
    // testPalette: entry v is (v, 255 - v, 7v mod 256).
    EXPECT_EQ(fixtures::pixel(image, i % 16, i / 16),
              (std::array<std::uint8_t, 4>{std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t((7 * v) & 255), 255}))
        << "index " << v;
  }
}

TEST(WalDecode, UsesThePaletteGiven) {
  const auto levels = fixtures::walPattern(32, 32);
  const Palette palette = fixtures::testPalette();
  // Asks for level 1, so the palette is also checked on a level that does not start right after
  // the header.
  Result<Image> r = decodeWAL(fixtures::makeWAL(32, 32, levels), 1, palette);
  ASSERT_TRUE(r.ok());
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int v = levels[1][std::size_t(y) * 16 + x];
      ASSERT_EQ(fixtures::pixel(*r, x, y),
                (std::array<std::uint8_t, 4>{std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t((7 * v) & 255), 255}));
    }
  }
}

// --- the game's own files ---

std::string fixturePath(const std::string& name) { return std::string(VANTOREL_FIXTURES) + "/" + name; }

// Reads 256 colours of three decimal numbers each, separated by whitespace, in the byte order that
// pcxPalette fills.
Palette paletteFromText() {
  std::ifstream in(fixturePath("palette.txt"));
  Palette p{};
  for (int i = 0; i < 768; ++i) {
    // Reset for each number: a stream that has already failed leaves v untouched, so a missing
    // file gives 255 in every byte and shows up as a mismatch in the comparison.
    int v = -1;
    in >> v;
    p[i] = std::uint8_t(v);
  }
  return p;
}

TEST(WalDecode, GameTextureWithTheGamePalette) {
  // Only an absent folder skips the test; once the folder exists, its sample files are expected to
  // be there.
  if (!std::filesystem::is_directory(VANTOREL_FIXTURES)) GTEST_SKIP() << "no Quake II sample files at " << VANTOREL_FIXTURES;
  const std::string colormap = fixtures::readFile(fixturePath("colormap.pcx"));
  Palette palette;
  ASSERT_TRUE(pcxPalette(colormap, palette));
  // The palette in colormap.pcx is the one written out as text beside it.
  EXPECT_EQ(palette, paletteFromText());
  // Entry 255 starts at byte 3 * 255 = 765. Checking it against fixed numbers catches a mistake
  // that both ways of reading the palette might share.
  EXPECT_EQ((std::array<std::uint8_t, 3>{palette[765], palette[766], palette[767]}),
            (std::array<std::uint8_t, 3>{159, 91, 83}));

  const std::string wal = fixtures::readFile(fixturePath("b_pv_v1a1.wal"));
  // These agree with levels of 128 x 256 halved each time and laid end to end: 100 + 32768 =
  // 32868, then + 8192 = 41060, then + 2048 = 43108.
  const std::uint32_t offsets[4] = {100, 32868, 41060, 43108};  // as the sample's notes list them
  for (int mip = 0; mip < 4; ++mip) {
    Result<Image> r = decodeWAL(wal, mip, palette);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->width, 128 >> mip);
    ASSERT_EQ(r->height, 256 >> mip);
    for (int y = 0; y < r->height; ++y) {
      for (int x = 0; x < r->width; ++x) {
        // The cast must come before v is used as an index: where char is signed, a byte above 127
        // would otherwise be negative and 3 * v would point before the palette.
        const auto v = static_cast<std::uint8_t>(wal[offsets[mip] + std::size_t(y) * r->width + x]);
        ASSERT_EQ(fixtures::pixel(*r, x, y),
                  (std::array<std::uint8_t, 4>{palette[3 * v], palette[3 * v + 1], palette[3 * v + 2], 255}))
            << "mip " << mip << " at " << x << "," << y;
      }
    }
  }
  // For these two files only success and the size of level 0 are checked, not the pixels.
  for (const char* name : {"lavatest.wal", "watertest.wal"}) {
    Result<Image> r = decodeWAL(fixtures::readFile(fixturePath(name)), 0, palette);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error();
    EXPECT_EQ(r->width, 64);
    EXPECT_EQ(r->height, 64);
  }
}

}  // namespace
