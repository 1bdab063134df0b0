// The colour toolkit and the value noise.
#include <gtest/gtest.h>

#include <random>

#include "studio/color.h"
#include "studio/noise.h"
#include "studio_fixtures.h"

TEST(Hash, KnownValues) {
  EXPECT_EQ(h32(0, 0, 0), 0u);
  EXPECT_EQ(h32(1, 2, 3), 2663666396u);  // 0x9EC452DC
  // Coordinates are taken modulo 2^32: -1 and 2^32 - 1 are the same lattice column.
  EXPECT_EQ(h32(-1, 5, 9), h32(4294967295LL, 5, 9));
  EXPECT_EQ(h32(3, 4, -2), h32(3, 4, 4294967294LL));
}

TEST(Noise, PeriodicValueFromTheDefinition) {
  EXPECT_NEAR(noise(4, 7, 0.3, 0.6), 0.55283752, 5e-9);
  EXPECT_NEAR(noise(4, 7, 1.3, 0.6), noise(4, 7, 0.3, 0.6), 1e-12);
  EXPECT_NEAR(noise(4, 7, -0.7, 0.6), noise(4, 7, 0.3, 0.6), 1e-12);
  EXPECT_NEAR(noise(4, 7, 0.3, -0.4), noise(4, 7, 0.3, 0.6), 1e-12);
}

TEST(Noise, LatticePointsAreTheCornerValues) {
  // x * period and y * period whole: the value is the corner's low 16 hash bits over 65535.
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double want = static_cast<double>(h32(i, j, 77) & 0xFFFF) / 65535.0;
      EXPECT_EQ(noise(4, 77, i / 4.0, j / 4.0), want) << i << "," << j;
    }
  }
  // Column -1 wraps to column 3 with period 4.
  EXPECT_EQ(noise(4, 77, -0.25, 0.5), static_cast<double>(h32(3, 2, 77) & 0xFFFF) / 65535.0);
  for (std::int64_t p : {1, 4, 13, 137}) EXPECT_EQ(noise(p, 0, 0, 0), 0.0) << p;
}

TEST(Noise, EveryLatticeValueIsItsQuotient) {
  // The lattice values come from a table made at compile time: each must be the quotient the
  // division gives at run time, bit for bit.
  volatile double divisor = 65535.0;  // keeps the division for run time
  int differ = 0;
  for (std::uint32_t k = 0; k < 65536; ++k) differ += kLatticeFraction[k] != static_cast<double>(k) / divisor;
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(latticeValue(3, 2, 77), static_cast<double>(h32(3, 2, 77) & 0xFFFF) / divisor);
}

TEST(Noise, NoiseAndFbmStayInTheUnitRange) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> coord(-3, 3);
  for (int k = 0; k < 20000; ++k) {
    const double x = coord(rng), y = coord(rng);
    const double n = noise(1 + static_cast<std::int64_t>(k % 300), static_cast<std::int64_t>(rng() % 2000000) - 1000000,
                           x, y);
    ASSERT_GE(n, 0.0);
    ASSERT_LE(n, 1.0);
    const double f = fbm(k, x, y);
    ASSERT_GE(f, 0.0);
    ASSERT_LE(f, 1.0 + 1e-12);
  }
}

TEST(Colour, ColpixRoundsHalfUpAfterLimiting) {
  struct Case {
    double in;
    int out;
  };
  for (Case c : {Case{-20, 0}, {254.6, 255}, {300, 255}, {127.5, 128}, {127.49, 127}, {0.49, 0}, {0.5, 1}}) {
    const Pixel p = colpix({c.in, c.in, c.in});
    EXPECT_EQ(p.r, c.out) << c.in;
    EXPECT_EQ(p.g, c.out) << c.in;
    EXPECT_EQ(p.b, c.out) << c.in;
  }
}

TEST(Colour, MixLimitsItsWeightShadeAndFract) {
  const rgb a{10, 20, 30}, b{110, 0, 255};
  const rgb over = mix(a, b, 1.7), under = mix(a, b, -0.2), half = mix(a, b, 0.5);
  EXPECT_EQ(over.r, 110);
  EXPECT_EQ(over.g, 0);
  EXPECT_EQ(over.b, 255);
  EXPECT_EQ(under.r, 10);
  EXPECT_EQ(under.g, 20);
  EXPECT_EQ(under.b, 30);
  EXPECT_EQ(half.r, 60);
  EXPECT_EQ(half.g, 10);
  EXPECT_EQ(half.b, 142.5);
  const rgb s = shade({100, 200, 250}, 1.5);  // unlimited
  EXPECT_EQ(s.r, 150);
  EXPECT_EQ(s.b, 375);
  EXPECT_EQ(fract(-0.25), 0.75);
  EXPECT_EQ(fract(2.75), 0.75);
  EXPECT_EQ(clamp(5, 0, 1), 1);
  EXPECT_EQ(clamp(-5, 0, 1), 0);
  EXPECT_EQ(hypotenuse(3, -4), 5);
  EXPECT_EQ(hypotenuse(0, 0), 0);
}

TEST(Colour, HexRGB) {
  const rgb fb{1, 2, 3};
  struct Case {
    const char* text;
    rgb want;
  };
  for (Case c : {Case{"#0a10ff", {10, 16, 255}}, {"#ABCDEF", {171, 205, 239}}, {"#ff8000", {255, 128, 0}},
                 {"", fb}, {"0a10ff", fb}, {"#abc", fb}, {"#abcdeg", fb}, {"#0a10ff\n", fb}, {" #0a10ff", fb}}) {
    const rgb got = hexRGB(c.text, fb);
    EXPECT_EQ(got.r, c.want.r) << c.text;
    EXPECT_EQ(got.g, c.want.g) << c.text;
    EXPECT_EQ(got.b, c.want.b) << c.text;
  }
}

TEST(Colour, RecipeColorsMixCustomColoursIntoTheTheme) {
  StudioRequest r = fixtures::recipe();
  r.Theme = "navy";
  r.BaseColor = "#000000";
  r.ColorMix = 0.5;
  StudioColors c = recipeColors(r);
  EXPECT_EQ(c.base.r, 31);
  EXPECT_EQ(c.base.g, 43);
  EXPECT_EQ(c.base.b, 51.5);
  EXPECT_EQ(c.shadow.r, 18);  // no custom shadow: the theme's
  r.ColorMix = 0;
  c = recipeColors(r);
  EXPECT_EQ(c.base.r, 62);
  EXPECT_EQ(c.base.g, 86);
  EXPECT_EQ(c.base.b, 103);
  r.ColorMix = 1;
  r.BaseColor = "000000";  // no "#": ignored
  r.RustColor = "#ffffff";
  c = recipeColors(r);
  EXPECT_EQ(c.base.r, 62);
  EXPECT_EQ(c.rust.r, 255);
  EXPECT_EQ(c.rust.b, 255);
  // Unknown theme ids draw with the gunmetal colours.
  r = fixtures::recipe();
  r.Theme = "purple";
  c = recipeColors(r);
  EXPECT_EQ(c.base.r, 71);
  EXPECT_EQ(c.accent.g, 148);
  EXPECT_EQ(c.rust.b, 52);
}
