// Box reduction, the colour lookup table and the ordered dither, against values worked out by hand
// and a plain nearest-colour search written here.
#include <gtest/gtest.h>

#include <random>

#include "studio/quantize.h"
#include "studio_fixtures.h"

namespace {

using fixtures::at;
using fixtures::solid;

// The classic 4 x 4 Bayer index matrix; the dither adds (entry - 7).
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

Image grey(int w, int h, std::uint8_t v) { return solid(w, h, v, v, v); }

TEST(RescaleBox, IntegerFactorsAverageWholeBlocksAndRoundDown) {
  // 512 x 512 -> 128 x 128: every output pixel is the mean of one 4 x 4 block. Each block holds
  // half 0 and half 1 in red (mean 0.5 -> 0), 0..15 in green (mean 7.5 -> 7) and 200 in blue.
  Image src = solid(512, 512, 0, 0, 200);
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 512; ++x) {
      at(src, x, y)[0] = static_cast<std::uint8_t>((x + y) % 2);
      at(src, x, y)[1] = static_cast<std::uint8_t>((y % 4) * 4 + x % 4);
      at(src, x, y)[3] = 9;  // alpha is never averaged
    }
  }
  // One block, at (5, 7), gets a distinct content: red 255 everywhere.
  for (int y = 28; y < 32; ++y)
    for (int x = 20; x < 24; ++x) at(src, x, y)[0] = 255;
  const Image out = rescaleBox(src, 128, 128);
  ASSERT_EQ(out.width, 128);
  ASSERT_EQ(out.height, 128);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      const std::uint8_t* p = at(out, x, y);
      ASSERT_EQ(p[0], (x == 5 && y == 7) ? 255 : 0) << x << "," << y;
      ASSERT_EQ(p[1], 7);
      ASSERT_EQ(p[2], 200);
      ASSERT_EQ(p[3], 255);
    }
  }
  // 2 x 2 blocks (the factor of size 512): 10, 11, 11, 11 -> 43 / 4 = 10.75 -> 10.
  Image two = grey(4, 2, 11);
  at(two, 0, 0)[0] = 10;
  const Image half = rescaleBox(two, 2, 1);
  EXPECT_EQ(at(half, 0, 0)[0], 10);
  EXPECT_EQ(at(half, 1, 0)[0], 11);
}

TEST(RescaleBox, UnevenAndEnlargingRanges) {
  // 3 columns -> 2: column 0 alone (0*3/2 .. 1*3/2 = 0..1), then columns 1 and 2 (1..3).
  Image src = grey(3, 1, 0);
  at(src, 0, 0)[0] = 90;
  at(src, 1, 0)[0] = 20;
  at(src, 2, 0)[0] = 31;
  Image out = rescaleBox(src, 2, 1);
  EXPECT_EQ(at(out, 0, 0)[0], 90);
  EXPECT_EQ(at(out, 1, 0)[0], 25);  // 51 / 2

  // 3 -> 4 enlarges: ranges [0,0) [0,1) [1,2) [2,3); the empty one is the single column at its start.
  out = rescaleBox(src, 4, 1);
  EXPECT_EQ(at(out, 0, 0)[0], 90);
  EXPECT_EQ(at(out, 1, 0)[0], 90);
  EXPECT_EQ(at(out, 2, 0)[0], 20);
  EXPECT_EQ(at(out, 3, 0)[0], 31);
  Image col = grey(1, 2, 0);
  at(col, 0, 1)[2] = 77;
  out = rescaleBox(col, 1, 4);
  EXPECT_EQ(at(out, 0, 0)[2], 0);
  EXPECT_EQ(at(out, 0, 1)[2], 0);
  EXPECT_EQ(at(out, 0, 2)[2], 77);
  EXPECT_EQ(at(out, 0, 3)[2], 77);
}

TEST(RescaleBox, SameSizeCopiesColoursAndMakesThemOpaque) {
  Image src = grey(5, 3, 0);
  for (int i = 0; i < 15; ++i) {
    src.rgba[4 * i] = static_cast<std::uint8_t>(i * 17);
    src.rgba[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
    src.rgba[4 * i + 2] = static_cast<std::uint8_t>(i);
    src.rgba[4 * i + 3] = static_cast<std::uint8_t>(i);
  }
  const Image out = rescaleBox(src, 5, 3);
  ASSERT_EQ(out.rgba.size(), src.rgba.size());
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(out.rgba[4 * i], src.rgba[4 * i]);
    EXPECT_EQ(out.rgba[4 * i + 1], src.rgba[4 * i + 1]);
    EXPECT_EQ(out.rgba[4 * i + 2], src.rgba[4 * i + 2]);
    EXPECT_EQ(out.rgba[4 * i + 3], 255);
  }
}

Palette filled(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Palette p{};
  for (int n = 0; n < 256; ++n) {
    p[3 * n] = r;
    p[3 * n + 1] = g;
    p[3 * n + 2] = b;
  }
  return p;
}

void setEntry(Palette& p, int n, int r, int g, int b) {
  p[3 * n] = static_cast<std::uint8_t>(r);
  p[3 * n + 1] = static_cast<std::uint8_t>(g);
  p[3 * n + 2] = static_cast<std::uint8_t>(b);
}

TEST(ColorLUT, CellLayoutIsRedThenGreenThenBlue) {
  Palette p = filled(0, 0, 0);  // every entry black: index 0 wins all ties
  setEntry(p, 1, 255, 0, 0);
  setEntry(p, 2, 0, 255, 0);
  setEntry(p, 3, 0, 0, 255);
  const ColorLUT lut = makeColorLUT(p);
  EXPECT_EQ(lut[31 * 1024], 1);
  EXPECT_EQ(lut[31 * 32], 2);
  EXPECT_EQ(lut[31], 3);
  EXPECT_EQ(lut[0], 0);
  EXPECT_EQ(lutCell(255, 0, 0), 31 * 1024);
  EXPECT_EQ(lutCell(7, 8, 255), 0 * 1024 + 1 * 32 + 31);
}

TEST(ColorLUT, TiesGoToTheLowerIndexAndWeightsFavourBlueErrors) {
  // Cell (0, 0, 0) has the centre (4, 4, 4). (4, 5, 4) is at 5 * 1 = 5; (5, 4, 5) at 3 + 2 = 5.
  // Whichever of the two colours sits at the lower index, index 20 wins.
  for (const auto& [greenOff, redBlueOff] : {std::pair{20, 30}, std::pair{30, 20}}) {
    Palette p = filled(255, 255, 255);
    setEntry(p, greenOff, 4, 5, 4);
    setEntry(p, redBlueOff, 5, 4, 5);
    EXPECT_EQ(makeColorLUT(p)[0], 20) << "(4, 5, 4) at " << greenOff;
  }
  // Equal colours: the lower index.
  Palette same = filled(255, 255, 255);
  setEntry(same, 7, 4, 4, 4);
  setEntry(same, 3, 4, 4, 4);
  EXPECT_EQ(makeColorLUT(same)[0], 3);
  // An error of 6 in blue (2 * 36 = 72) beats an error of 5 in green (5 * 25 = 125) and of 5 in red
  // (3 * 25 = 75), whatever their order in the palette.
  Palette w = filled(255, 255, 255);
  setEntry(w, 1, 4, 9, 4);
  setEntry(w, 2, 9, 4, 4);
  setEntry(w, 9, 4, 4, 10);
  EXPECT_EQ(makeColorLUT(w)[0], 9);
}

TEST(ColorLUT, NeverChoosesIndex255) {
  // Entry 255 is the exact centre of cell 0 and of nothing else is anything closer; every other
  // entry is the same far colour, so index 0 takes every cell.
  Palette p = filled(200, 10, 90);
  setEntry(p, 255, 4, 4, 4);
  const ColorLUT lut = makeColorLUT(p);
  for (std::size_t c = 0; c < lut.size(); ++c) ASSERT_EQ(lut[c], 0) << c;
}

TEST(ColorLUT, MatchesAPlainNearestSearch) {
  std::mt19937 rng(7);
  Palette p{};
  for (auto& v : p) v = static_cast<std::uint8_t>(rng() & 255);
  // A few duplicates so that ties occur.
  for (int n = 0; n < 20; ++n) setEntry(p, 100 + n, p[3 * n], p[3 * n + 1], p[3 * n + 2]);
  const ColorLUT lut = makeColorLUT(p);
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      for (int k = 0; k < 32; ++k) {
        long best = -1, bestD = 0;
        for (int n = 0; n <= 254; ++n) {
          const long dr = 8 * i + 4 - p[3 * n], dg = 8 * j + 4 - p[3 * n + 1], db = 8 * k + 4 - p[3 * n + 2];
          const long d = 3 * dr * dr + 5 * dg * dg + 2 * db * db;
          if (best < 0 || d < bestD) {
            best = n;
            bestD = d;
          }
        }
        ASSERT_EQ(lut[i * 1024 + j * 32 + k], best) << i << "," << j << "," << k;
      }
    }
  }
}

// A table whose entry tells one channel's 5-bit cell coordinate, so the index shows what the dither did.
ColorLUT channelLUT(int channel) {
  ColorLUT lut{};
  for (int c = 0; c < 32768; ++c) {
    const int coord[3] = {c >> 10, (c >> 5) & 31, c & 31};
    lut[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(coord[channel]);
  }
  return lut;
}

TEST(IndexedPalette, AddsTheBayerOffsetsAndClampsAtBothEnds) {
  for (int channel = 0; channel < 3; ++channel) {
    const ColorLUT lut = channelLUT(channel);
    for (int v : {0, 3, 7, 100, 128, 247, 250, 255}) {
      SCOPED_TRACE("channel " + std::to_string(channel) + " value " + std::to_string(v));
      Image im = grey(9, 6, 60);  // odd sizes: the pattern follows columns and rows, not the pixel count
      for (std::size_t i = 0; i < im.rgba.size(); i += 4) im.rgba[i + static_cast<std::size_t>(channel)] = static_cast<std::uint8_t>(v);
      const std::vector<std::uint8_t> idx = indexedPalette(im, lut);
      ASSERT_EQ(idx.size(), 54u);
      for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 9; ++x) {
          const int shifted = std::clamp(v + kBayer[y % 4][x % 4] - 7, 0, 255);
          ASSERT_EQ(idx[static_cast<std::size_t>(y * 9 + x)], shifted / 8) << x << "," << y;
        }
      }
    }
  }
  // The named ends: white at offset +8 (row 3, column 0) stays in cell 31; black at -7 (row 0,
  // column 0) in cell 0.
  ColorLUT marks{};
  marks[32767] = 31;
  marks[0] = 1;
  Image white = grey(4, 4, 255);
  EXPECT_EQ(indexedPalette(white, marks)[12], 31);
  Image black = grey(4, 4, 0);
  EXPECT_EQ(indexedPalette(black, marks)[0], 1);
}

}  // namespace
