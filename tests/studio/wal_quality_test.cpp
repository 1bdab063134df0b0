// Colour difference: CIELAB of sRGB colours, CIEDE2000 against the published test pairs of Sharma,
// Wu and Dalal (2005), and the error of a palette image; the WAL writer's general entry point.
#include <gtest/gtest.h>

#include <cmath>

#include "studio/color_difference.h"
#include "studio/quantize.h"
#include "studio/wal_writer.h"
#include "studio_fixtures.h"

namespace {

// Each row holds an sRGB colour and the L, a and b it must convert to within 0.01. Black, white
// and the mid-grey must come out with a and b near zero, while the three primaries exercise each
// channel alone. The Lab blue-yellow value is called bb because b is already the blue channel.
TEST(ColorDifference, LabOfKnownColours) {
  const struct {
    std::uint8_t r, g, b;
    double L, a, bb;
  } cases[] = {
      {255, 255, 255, 100.0, 0.0, 0.0},
      {0, 0, 0, 0.0, 0.0, 0.0},
      {255, 0, 0, 53.2408, 80.0925, 67.2032},
      {0, 255, 0, 87.7347, -86.1827, 83.1793},
      {0, 0, 255, 32.2970, 79.1875, -107.8602},
      {128, 128, 128, 53.5850, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    // The int casts make the trace print numbers; a std::uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
    const Lab lab = labOf(c.r, c.g, c.b);
    EXPECT_NEAR(lab.L, c.L, 0.01);
    EXPECT_NEAR(lab.a, c.a, 0.01);
    EXPECT_NEAR(lab.b, c.bb, 0.01);
  }
}

// The pairs 7.1792 and 7.2195 differ only in the last digit of one b value, 0.0009 against 0.0011.
// Their hues are almost opposite, so that step changes which way round the circle the mean hue is
// taken, and the result jumps.
TEST(ColorDifference, Ciede2000PublishedPairs) {
  const struct {
    Lab x, y;
    double want;
  } pairs[] = {
      {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
      {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
      {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
      {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
      {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
      {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
      {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
      {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
      {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
      {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
      {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
      {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.want);
    // The expected values have four decimals, so the tolerance is half a unit of the last one.
    EXPECT_NEAR(ciede2000(p.x, p.y), p.want, 0.00005);
    EXPECT_NEAR(ciede2000(p.y, p.x), p.want, 0.00005) << "symmetric";
  }
  EXPECT_EQ(ciede2000({40, 10, -20}, {40, 10, -20}), 0.0);
}

// The expected figures come from the same ciede2000 and labOf that have their own tests above, so
// this one checks only how pixel differences are gathered into a mean and a maximum.
TEST(ColorDifference, PaletteErrorMeanAndMaximum) {
  Palette palette{};
  palette[3] = 255;  // index 1: (255, 0, 0)
  Image image = fixtures::solid(2, 2, 255, 0, 0);
  // Clearing red is enough for black, since green and blue are already 0.
  fixtures::at(image, 1, 1)[0] = 0;  // one black pixel
  const std::vector<std::uint8_t> allRed = {1, 1, 1, 1};
  const double redToBlack = ciede2000(labOf(255, 0, 0), labOf(0, 0, 0));
  ColorError e = paletteError(image, allRed, palette);
  EXPECT_NEAR(e.max, redToBlack, 1e-12);
  // Three pixels match exactly and one is off, so the mean over four pixels is a quarter of the
  // maximum.
  EXPECT_NEAR(e.mean, redToBlack / 4, 1e-12);
  // Index 0 is black because the palette starts zeroed, so the last pixel now matches too.
  const std::vector<std::uint8_t> exact = {1, 1, 1, 0};
  e = paletteError(image, exact, palette);
  EXPECT_EQ(e.max, 0.0);
  EXPECT_EQ(e.mean, 0.0);
  // Indices that do not fit the image give no figures rather than reading past them.
  e = paletteError(image, std::vector<std::uint8_t>{1, 1}, palette);
  EXPECT_EQ(e.max, 0.0);
}

TEST(WalFile, NamesAreWrittenWholeAndChecked) {
  Palette palette{};
  for (int n = 0; n < 256; ++n) palette[3 * n] = palette[3 * n + 1] = palette[3 * n + 2] = static_cast<std::uint8_t>(n);
  const ColorLUT lut = makeColorLUT(palette);
  const Image image = fixtures::solid(16, 8, 90, 90, 90);
  const struct {
    std::string name, anim;
    bool ok;
  } cases[] = {
      {"e1u1/+0button", "e1u1/+1button", true},
      {std::string(31, 'a'), "", true},
      {std::string(32, 'a'), "", false},
      {"", "", false},
      {"/abs", "", false},
      {"with space", "", false},
      {"back\\slash", "", false},
      {"ok", std::string(32, 'b'), false},
      {"caf\xC3\xA9", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the row with the 32-character target the name "ok" is valid by itself, so comparing
    // validWalName with c.ok would fail there.
    if (c.anim.size() <= 31) {  // else the animation target alone fails it
      EXPECT_EQ(validWalName(c.name), c.ok);
    }
    auto wal = walFile(image, {c.name, c.anim, 1, 2, 3}, lut);
    ASSERT_EQ(wal.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(wal.error(), "Invalid WAL texture name or animation target");
      continue;
    }
    // The name is stored as given, without the prefix walBytes adds, and zeros fill its 32-byte
    // field. With at most 31 characters accepted, at least one zero remains.
    EXPECT_EQ(wal->substr(0, 32), c.name + std::string(32 - c.name.size(), '\0'));
    EXPECT_EQ(wal->substr(56, 32), c.anim + std::string(32 - c.anim.size(), '\0'));
  }
  // A side must be a multiple of 8 from 8 to 2048: 2056 breaks only the upper limit, 12 only the
  // multiple. Three halvings then stay whole, 8 ending at 1.
  EXPECT_TRUE(walSideFits(8));
  EXPECT_TRUE(walSideFits(2048));
  EXPECT_FALSE(walSideFits(2056));
  EXPECT_FALSE(walSideFits(12));
  EXPECT_FALSE(walSideFits(0));
}

TEST(WalFile, WithoutDitherEveryPixelTakesItsOwnCell) {
  Palette palette{};
  for (int n = 0; n < 256; ++n) palette[3 * n] = palette[3 * n + 1] = palette[3 * n + 2] = static_cast<std::uint8_t>(n);
  const ColorLUT lut = makeColorLUT(palette);
  // Grey 100 lies in the cell of centre 100: grey 100 is its nearest entry; the dither moves some
  // pixels into the cells beside it.
  const Image image = fixtures::solid(8, 8, 100, 100, 100);
  const std::vector<std::uint8_t> plain = indexedPalette(image, lut, false);
  EXPECT_EQ(plain, std::vector<std::uint8_t>(64, 100));
  // With the offsets of -7 to 8 that the WalBytes tests expect, 100 becomes 93 to 108, which
  // reaches cells 11, 12 and 13 of width 8.
  const std::vector<std::uint8_t> dithered = indexedPalette(image, lut, true);
  EXPECT_NE(dithered, plain);
  auto wal = walFile(image, {"grey", "", 0, 0, 0}, lut, false);
  ASSERT_TRUE(wal.ok());
  // After the 100-byte header come the levels of 8 x 8, 4 x 4, 2 x 2 and 1 x 1. Averaging a
  // uniform image leaves it at 100, so without dither every level holds index 100.
  EXPECT_EQ(wal->substr(100), std::string(64 + 16 + 4 + 1, static_cast<char>(100)));
}

}  // namespace
