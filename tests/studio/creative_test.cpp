// Creative base materials: ids, hand-checked colours, what wear, grime and seed change, tiling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "studio/creative.h"
#include "studio/noise.h"
#include "studio/render.h"

namespace {

const char* const kMaterials[] = {"blank", "stone", "wood",  "plaster", "rubber", "ceramic",
                                  "sand",  "rock",  "brick", "fabric",  "water",  "tech"};

StudioRequest material(std::string style) {
  StudioRequest r;
  r.Name = "creative_probe";
  r.Style = std::move(style);
  r.Theme = "olive";
  r.Size = 128;
  r.Seed = 3131;
  r.Wear = 0;
  r.Grime = 0;
  r.Accent = 0.5;
  return r;
}

bool same(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Pixel centres of a 64 x 64 render.
template <class F>
void eachPixel(F f) {
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) f(x, y, (x + 0.5) / 64, (y + 0.5) / 64);
  }
}

TEST(CreativeMaterials, TwelveIdsExactly) {
  for (const char* id : kMaterials) EXPECT_TRUE(isCreativeBackground(id)) << id;
  for (const char* id : {"", "Stone", "stone ", "panel", "armored", "import", "bricks", "woodgrain"}) {
    EXPECT_FALSE(isCreativeBackground(id)) << id;
  }
}

TEST(CreativeMaterials, BlankWithoutGrimeOrWearIsTheBaseColour) {
  StudioRequest r = material("blank");
  r.ColorMix = 1;
  r.BaseColor = "#123456";
  eachPixel([&](int x, int y, double u, double v) {
    const Pixel p = creativeBasePixel(u, v, r);
    ASSERT_TRUE(p.r == 0x12 && p.g == 0x34 && p.b == 0x56) << x << "," << y;
  });
}

TEST(CreativeMaterials, BrickMortarIsFixedAndOddCoursesAreOffset) {
  StudioRequest r = material("brick");
  r.ColorMix = 1;
  r.BaseColor = "#646464";    // 100
  r.ShadowColor = "#000000";  // mortar: 100 + (0 - 100) x 0.67 = 33
  for (std::int64_t seed : {0, 77, 999999}) {
    r.Seed = seed;
    EXPECT_EQ(creativeBasePixel(0.3, 0.126, r).r, 33);  // course joint: 8v = 1.008
    EXPECT_EQ(creativeBasePixel(0.125, 0.19, r).r, 33);  // course 1: vertical joint at u = 1/8
    EXPECT_EQ(creativeBasePixel(0.25, 0.06, r).r, 33);   // course 0: vertical joint at u = 1/4
    // Mid-brick: 100 x (0.91 + 0.24 x (0.5 - N1)) lies in 79..103.
    for (auto [u, v] : {std::pair{0.125, 0.06}, std::pair{0.25, 0.19}}) {
      const int b = creativeBasePixel(u, v, r).r;
      EXPECT_GE(b, 79);
      EXPECT_LE(b, 103);
    }
  }
}

TEST(CreativeMaterials, TechLinesCarryTheAccentColour) {
  StudioRequest r = material("tech");
  r.ColorMix = 1;
  r.ShadowColor = "#000000";
  r.BaseColor = "#c8c8c8";  // 200: the plate is 150 before the highlight pull
  r.HighlightColor = "#000000";
  r.AccentColor = "#000000";  // lines: 150 x 0.68 = 102
  for (int y = 0; y < 256; y += 5) {
    for (int x = 0; x < 256; ++x) {
      // At N = 256 the line through each cell centre covers columns (rows) 15 and 16 of every 32.
      const bool line = x % 32 == 15 || x % 32 == 16 || y % 32 == 15 || y % 32 == 16;
      const int got = creativeBasePixel((x + 0.5) / 256, (y + 0.5) / 256, r).r;
      // The highlight pull toward black is 0.07 x F, F in 0..1.
      if (line) {
        ASSERT_TRUE(got >= 94 && got <= 102) << x << "," << y << " " << got;
      } else {
        ASSERT_TRUE(got >= 139 && got <= 150) << x << "," << y << " " << got;
      }
    }
  }
}

TEST(CreativeMaterials, WearDrivesRustSpotsAndStaining) {
  // Wear 0: no rust spots anywhere; stone and rock identical.
  StudioRequest stone = material("stone"), rock = material("rock");
  eachPixel([&](int x, int y, double u, double v) {
    ASSERT_TRUE(same(creativeBasePixel(u, v, stone), creativeBasePixel(u, v, rock))) << x << "," << y;
  });
  // Rust spots on a black blank with a white rust colour: only where noise(41, seed + 911) is above
  // 0.8 - 0.16 x wear, and never more than 0.22 of the way.
  StudioRequest blank = material("blank");
  blank.ColorMix = 1;
  blank.BaseColor = "#000000";
  blank.RustColor = "#ffffff";
  blank.Wear = 1;
  int spots = 0;
  eachPixel([&](int x, int y, double u, double v) {
    const int got = creativeBasePixel(u, v, blank).r;
    if (noise(41, blank.Seed + 911, u, v) <= 0.64) {
      ASSERT_EQ(got, 0) << x << "," << y;
    } else {
      ASSERT_LE(got, 56) << x << "," << y;  // 0.22 x 255 = 56.1
      if (got > 0) ++spots;
    }
  });
  EXPECT_GT(spots, 0);
  // With wear, rock gains mineral staining that stone lacks.
  stone.Wear = rock.Wear = 1;
  int stained = 0;
  eachPixel([&](int, int, double u, double v) {
    if (!same(creativeBasePixel(u, v, stone), creativeBasePixel(u, v, rock))) ++stained;
  });
  EXPECT_GT(stained, 0);
}

TEST(CreativeMaterials, GrimeChangesOnlyBlankAndPlaster) {
  for (const char* id : kMaterials) {
    StudioRequest clean = material(id), dirty = material(id);
    dirty.Grime = 1;
    int differing = 0;
    eachPixel([&](int, int, double u, double v) {
      if (!same(creativeBasePixel(u, v, clean), creativeBasePixel(u, v, dirty))) ++differing;
    });
    if (std::string(id) == "blank" || std::string(id) == "plaster") {
      EXPECT_GT(differing, 0) << id;
    } else {
      EXPECT_EQ(differing, 0) << id;
    }
  }
}

TEST(CreativeMaterials, SeedMovesNoiseButNotStructure) {
  // Brick courses and the circuit grid stay put; noise-driven shades move.
  for (const char* id : {"brick", "tech"}) {
    StudioRequest a = material(id), b = material(id);
    a.ColorMix = b.ColorMix = 1;
    a.ShadowColor = b.ShadowColor = "#000000";
    a.BaseColor = b.BaseColor = "#ffffff";
    a.AccentColor = b.AccentColor = "#ff0000";
    b.Seed = 5;
    eachPixel([&](int x, int y, double u, double v) {
      const Pixel pa = creativeBasePixel(u, v, a), pb = creativeBasePixel(u, v, b);
      // Mortar is exactly 84 grey, tech lines the only pixels with more red than green.
      const bool featureA = std::string(id) == "brick" ? pa.r == 84 : pa.r > pa.g;
      const bool featureB = std::string(id) == "brick" ? pb.r == 84 : pb.r > pb.g;
      ASSERT_EQ(featureA, featureB) << id << " " << x << "," << y;
    });
  }
  for (const char* id : kMaterials) {
    if (std::string(id) == "water") continue;  // water has no noise in its colour
    StudioRequest a = material(id), b = material(id);
    a.Grime = b.Grime = 0.5;
    b.Seed = 5;
    int differing = 0;
    eachPixel([&](int, int, double u, double v) {
      if (!same(creativeBasePixel(u, v, a), creativeBasePixel(u, v, b))) ++differing;
    });
    EXPECT_GT(differing, 0) << id;
  }
}

// One step past an edge gives what the opposite edge has (within one level where a sine of a large
// argument is involved). Water is the stated exception: its inner sine takes 18u radians.
TEST(CreativeMaterials, EveryMaterialButWaterTiles) {
  constexpr int n = 256;
  for (const char* id : kMaterials) {
    StudioRequest r = material(id);
    r.Wear = 0.8;
    r.Grime = 0.7;
    r.ColorMix = 1;  // strong contrast between shadow and base shows a phase jump clearly
    r.BaseColor = "#ffffff";
    r.ShadowColor = "#000000";
    const CreativePainter paint(r);
    int worstU = 0, worstV = 0;
    auto diff = [](Pixel a, Pixel b) {
      return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    };
    for (int i = 0; i < n; ++i) {
      const double t = (i + 0.5) / n;
      for (int k = 0; k < 4; ++k) {
        const double a = (k + 0.5) / n;
        worstU = std::max(worstU, diff(paint(a + 1, t), paint(a, t)));
        worstV = std::max(worstV, diff(paint(t, a + 1), paint(t, a)));
      }
    }
    EXPECT_LE(worstV, 1) << id;
    if (std::string(id) == "water") {
      EXPECT_GT(worstU, 8) << "water repeats across the left and right edges";
    } else {
      EXPECT_LE(worstU, 1) << id;
    }
  }
}

TEST(CreativeMaterials, RendersAreDeterministicAndOpaque) {
  for (const char* id : kMaterials) {
    StudioRequest r = material(id);
    r.Wear = 0.5;
    r.Grime = 0.5;
    Result<Image> a = renderStudio(64, r, 1);
    Result<Image> b = renderStudio(64, r, 2);
    ASSERT_TRUE(a.ok()) << id << ": " << a.error();
    ASSERT_TRUE(b.ok()) << id << ": " << b.error();
    EXPECT_EQ(a->rgba, b->rgba) << id;
    bool opaque = true;
    for (std::size_t i = 3; i < a->rgba.size(); i += 4) opaque = opaque && a->rgba[i] == 255;
    EXPECT_TRUE(opaque) << id;
    const Pixel p = creativeBasePixel((33 + 0.5) / 64, (7 + 0.5) / 64, r);
    const std::uint8_t* q = &a->rgba[(7 * 64 + 33) * 4];
    EXPECT_TRUE(p.r == q[0] && p.g == q[1] && p.b == q[2]) << id;
  }
}

}  // namespace
