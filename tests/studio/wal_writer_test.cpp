// The WAL writer: header values, level sizes and offsets, names, refusals, and the levels read back
// through our own WAL decoder.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/wal.h"
#include "studio/quantize.h"
#include "studio/wal_writer.h"
#include "studio_fixtures.h"

namespace {

using fixtures::at;
using fixtures::solid;

std::uint32_t u32(const std::string& d, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 3])) << 24;
}

// A palette of 256 distinct colours whose entry 255 is mid-grey, the colour of most test images.
Palette gamePalette() {
  Palette p{};
  for (int n = 0; n < 256; ++n) {
    p[3 * n] = static_cast<std::uint8_t>(n);
    p[3 * n + 1] = static_cast<std::uint8_t>((n * 37) & 255);
    p[3 * n + 2] = static_cast<std::uint8_t>(255 - n);
  }
  p[765] = p[766] = p[767] = 128;
  return p;
}

Image walGradient(int w, int h) {
  Image im = solid(w, h, 128, 128, 128);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      at(im, x, y)[0] = static_cast<std::uint8_t>(x * 255 / w);
      at(im, x, y)[1] = static_cast<std::uint8_t>(y * 255 / h);
    }
  return im;
}

struct SizeCase {
  int w, h;
  std::size_t fileBytes;
  std::uint32_t offsets[4];
};

TEST(WalBytes, SizesOffsetsAndLevelsReadBack) {
  const Palette palette = gamePalette();
  const ColorLUT lut = makeColorLUT(palette);
  const SizeCase cases[] = {
      {64, 64, 5540, {100, 4196, 5220, 5476}},
      {128, 128, 21860, {100, 16484, 20580, 21604}},
      {256, 256, 87140, {100, 65636, 82020, 86116}},
      {512, 512, 348260, {100, 262244, 327780, 344164}},
      {8, 8, 185, {100, 164, 180, 184}},      // the smallest: level 3 is 1 x 1
      {2048, 8, 21860, {100, 16484, 20580, 21604}},  // 2048 is still accepted
      {64, 16, 1460, {100, 1124, 1380, 1444}},  // not square
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Result<std::string> wal = walBytes(walGradient(c.w, c.h), "ir_panel01", "", 0, 0, 0, lut);
    ASSERT_TRUE(wal.ok()) << wal.error();
    ASSERT_EQ(wal->size(), c.fileBytes);
    EXPECT_EQ(wal->size(), 100 + static_cast<std::size_t>(c.w) * c.h * 85 / 64);
    EXPECT_EQ(u32(*wal, 32), static_cast<std::uint32_t>(c.w));
    EXPECT_EQ(u32(*wal, 36), static_cast<std::uint32_t>(c.h));
    for (int m = 0; m < 4; ++m) EXPECT_EQ(u32(*wal, 40 + 4 * m), c.offsets[m]) << "level " << m;
    for (std::size_t i = 100; i < wal->size(); ++i) ASSERT_LT(static_cast<unsigned char>((*wal)[i]), 255) << i;
    for (int m = 0; m < 4; ++m) {
      Result<Image> back = decodeWAL(*wal, m, palette);
      ASSERT_TRUE(back.ok()) << back.error();
      EXPECT_EQ(back->width, c.w >> m);
      EXPECT_EQ(back->height, c.h >> m);
    }
  }
}

TEST(WalBytes, NameFieldsAndSurfaceValues) {
  const ColorLUT lut = makeColorLUT(gamePalette());
  Result<std::string> wal = walBytes(walGradient(64, 64), "ir_panel01", "", -1, 0x01020304, 99999, lut);
  ASSERT_TRUE(wal.ok()) << wal.error();
  EXPECT_EQ(wal->substr(0, 32), std::string("vantorel/ir_panel01") + std::string(13, '\0'));
  EXPECT_EQ(wal->substr(56, 32), std::string(32, '\0'));
  EXPECT_EQ(wal->substr(88, 4), std::string("\xff\xff\xff\xff", 4));
  EXPECT_EQ(wal->substr(92, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(u32(*wal, 96), 99999u);

  // 22 characters fill 31 bytes and leave one zero byte; the animation target is written alike.
  const std::string longName = "abcdefghijklmnopqrstuv";
  wal = walBytes(walGradient(64, 64), longName, "ir_panel02", 1, 0, 200, lut);
  ASSERT_TRUE(wal.ok()) << wal.error();
  EXPECT_EQ(wal->substr(0, 32), "vantorel/" + longName + std::string(1, '\0'));
  EXPECT_EQ(wal->substr(56, 32), std::string("vantorel/ir_panel02") + std::string(13, '\0'));
  EXPECT_EQ(u32(*wal, 88), 1u);
  EXPECT_EQ(u32(*wal, 96), 200u);
}

TEST(WalBytes, Refusals) {
  const ColorLUT lut = makeColorLUT(gamePalette());
  const std::string kName = "Invalid WAL texture name or animation target";
  const std::string kSize = "WAL size must be multiples of 8";
  struct Case {
    const char* what;
    int w, h;
    std::string name, anim;
    std::string message;
  } cases[] = {
      {"60 wide", 60, 64, "ir_panel01", "", kSize},
      {"2056 wide", 2056, 8, "ir_panel01", "", kSize},
      {"4 high", 64, 4, "ir_panel01", "", kSize},
      {"0 x 0", 0, 0, "ir_panel01", "", kSize},
      {"one letter", 64, 64, "a", "", kName},
      {"upper case", 64, 64, "Abc", "", kName},
      {"23 characters", 64, 64, "abcdefghijklmnopqrstuvw", "", kName},
      {"hyphen", 64, 64, "ir-panel", "", kName},
      {"empty name", 64, 64, "", "", kName},
      {"bad animation target", 64, 64, "ir_panel01", "x", kName},
      {"animation target with a slash", 64, 64, "ir_panel01", "e1u1/floor", kName},
      {"name checked before the size", 60, 64, "A", "", kName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result<std::string> wal = walBytes(solid(c.w, c.h, 1, 2, 3), c.name, c.anim, 0, 0, 0, lut);
    ASSERT_FALSE(wal.ok());
    EXPECT_EQ(wal.error(), c.message);
  }
}

// A table telling the red cell coordinate, so that indices show each level's red values.
ColorLUT redLUT() {
  ColorLUT lut{};
  for (int c = 0; c < 32768; ++c) lut[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c >> 10);
  return lut;
}

TEST(WalBytes, EveryLevelIsReducedFromTheNativeImageAndDitheredFromItsOwnCorner) {
  // Level 2 pixel (1, 3) covers native columns 4..7 and rows 12..15. Its four 2 x 2 quarters sum to
  // 63, 63, 61 and 73: straight from the native image the block averages 260 / 16 -> 16, while
  // averaging the level-1 averages (15, 15, 15, 18) would give 63 / 4 -> 15. The dither offset of
  // position (row 3, column 1) is 0, so 16 lands in red cell 2 and 15 in cell 1.
  Image im = solid(16, 16, 0, 0, 0);
  const int quarter[4][4] = {{16, 16, 16, 15}, {16, 16, 16, 15}, {16, 15, 15, 15}, {19, 18, 18, 18}};
  for (int q = 0; q < 4; ++q) {
    const int qx = 4 + 2 * (q % 2), qy = 12 + 2 * (q / 2);
    for (int k = 0; k < 4; ++k) at(im, qx + k % 2, qy + k / 2)[0] = static_cast<std::uint8_t>(quarter[q][k]);
  }
  Result<std::string> wal = walBytes(im, "ab", "", 0, 0, 0, redLUT());
  ASSERT_TRUE(wal.ok()) << wal.error();
  const std::size_t level2 = u32(*wal, 48);
  EXPECT_EQ(static_cast<unsigned char>((*wal)[level2 + 3 * 4 + 1]), 2);

  // A uniform red of 100 on a 32 x 32 texture: in every level, pixel (x, y) takes
  // (100 + offset of (y mod 4, x mod 4)) / 8 counted from that level's own corner.
  const int offsets[4][4] = {{-7, 1, -5, 3}, {5, -3, 7, -1}, {-4, 4, -6, 2}, {8, 0, 6, -2}};
  wal = walBytes(solid(32, 32, 100, 0, 0), "ab", "", 0, 0, 0, redLUT());
  ASSERT_TRUE(wal.ok()) << wal.error();
  for (int m = 0; m < 4; ++m) {
    const int side = 32 >> m;
    const std::size_t base = u32(*wal, 40 + 4 * static_cast<std::size_t>(m));
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        ASSERT_EQ(static_cast<unsigned char>((*wal)[base + static_cast<std::size_t>(y * side + x)]),
                  (100 + offsets[y % 4][x % 4]) / 8)
            << "level " << m << " at " << x << "," << y;
  }
}

TEST(WalBytes, TheClosestEntry255IsNeverWritten) {
  // Entry 255 is exactly the image's colour; every other entry is far from it.
  Palette p{};
  for (int n = 0; n < 255; ++n) {
    p[3 * n] = static_cast<std::uint8_t>(n < 128 ? 0 : 255);
    p[3 * n + 1] = 255;
    p[3 * n + 2] = static_cast<std::uint8_t>(n);
  }
  p[765] = 159;
  p[766] = 91;
  p[767] = 83;
  Result<std::string> wal = walBytes(solid(64, 64, 159, 91, 83), "ab", "", 0, 0, 0, makeColorLUT(p));
  ASSERT_TRUE(wal.ok()) << wal.error();
  for (std::size_t i = 100; i < wal->size(); ++i) ASSERT_NE(static_cast<unsigned char>((*wal)[i]), 255) << i;
}

}  // namespace
