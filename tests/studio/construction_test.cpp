// Architectural styles: mask geometry, the colouring stage's order and weights, seeds, tiling.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "studio/construction.h"
#include "studio/noise.h"
#include "studio/presets.h"
#include "studio/render.h"
#include "studio/vocab.h"

namespace {

StudioRequest archRecipe(std::string style) {
  StudioRequest r;
  r.Name = "arch_probe";
  r.Style = std::move(style);
  r.Theme = "gunmetal";
  r.Size = 128;
  r.Seed = 4242;
  r.Wear = 0.4;
  r.Grime = 0;
  r.Accent = 0;
  return r;
}

// Every working colour black except the roles given white, fully replacing the theme.
StudioRequest isolated(std::string style, bool shadow, bool rust, bool highlight, bool accent) {
  StudioRequest r = archRecipe(std::move(style));
  r.ColorMix = 1;
  r.BaseColor = "#000000";
  r.ShadowColor = shadow ? "#ffffff" : "#000000";
  r.RustColor = rust ? "#ffffff" : "#000000";
  r.HighlightColor = highlight ? "#ffffff" : "#000000";
  r.AccentColor = accent ? "#ffffff" : "#000000";
  return r;
}

struct MaskCase {
  const char* style;
  double u, v, fasteners;
  ConstructionMasks want;
};

// Points chosen on (or just off) a feature; the expected masks follow from the formulas by hand.
const MaskCase kMaskCases[] = {
    {"armored", 0.25, 0.6, 0, {1, 0, 0, 0, 0}},         // on a quarter seam
    {"armored", 0.07, 0.6, 0, {0, 1, 0, 0, 0}},         // in the outer rust frame
    {"armored", 0.095, 0.07, 1, {0, 1, 0, 1, 0}},       // on a fastener ring of the first quarter
    {"armored", 0.095, 0.07, 0, {0, 1, 0, 0, 0}},       // the same without fasteners
    {"servicehatch", 0.5, 0.5, 0, {0, 1, 0, 0, 1}},     // hatch body and handle
    {"servicehatch", 0.22475, 0.22475, 1, {0, 1, 0, 1, 0}},  // fastener ring at (0.2, 0.2)
    {"crossbrace", 0.3, 0.3, 0, {1, 0, 1, 0, 0}},       // on the diagonal
    {"crossbrace", 0.585, 0.5, 1, {0, 0, 0, 1, 0}},     // centre bolt ring
    {"powerconduit", 1.0 / 60, 0.25, 0, {0, 0, 0, 0, 1}},
    {"pipejunction", 0.5, 0.62, 0, {0, 0, 0, 0, 1}},    // valve ring
    {"ventbank", 0.5, 7.043 / 14, 0, {0, 1, 1, 0, 0}},  // louvre lip inside the box
    {"catwalk", 1.0 / 9, 0.25, 0, {1, 0, 0, 0, 0}},
    {"grillbox", 0.5, 1.0 / 3, 0, {1, 1, 0, 0, 0}},
    {"securitydoor", 0.5, 0.76, 0, {1, 0, 0, 0, 1}},    // centre seam and warning plate
    {"reactorring", 0.5, 0.92, 0, {1, 0, 0, 0, 0}},     // outer dark ring
    {"reactorring", 0.5, 0.66, 0, {0, 1, 0, 0, 1}},     // signal ring inside the core disc
    {"machinery", 0.55, 0.21, 0, {0, 1, 0, 0, 1}},
    {"supportbeam", 0.5, 0.1, 0, {1, 1, 0, 0, 0}},
    {"corrugated", 0.5, 1.0 / 3, 0, {1, 1, 0, 0, 0}},
    {"hazardfloor", 0.5, 0.59, 0, {0, 0, 0, 0, 1}},     // stripe 17: odd
    {"hazardfloor", 0.5, 0.53, 0, {0, 0, 0, 0, 0}},     // stripe 16: even
    {"panelhex", 1.0 / 3, 0.25, 1, {0, 0, 0, 1, 0}},    // hexagon centre, row 1 shifted by half
    {"panelhex", 1.0 / 3, 0.32, 0, {1, 0, 0, 0, 0}},    // on the outline, |hy| = 0.42
    {"shutters", 0.25, 0.5, 0, {1, 1, 0, 0, 0}},
    {"lattice", 0.25, 0.25, 0, {1, 0, 0, 0, 0}},
    {"window", 0.5, 0.5, 0, {0, 1, 0, 1, 0}},
    {"window", 0.6, 0.5, 0, {0, 1, 0, 1, 1}},           // on the reticle ring
    {"timberframe", 0.5, 0.3, 0, {1, 1, 0, 0.6, 0}},
    {"conveyor", 0.03, 0.5, 0, {1, 1, 0, 0, 1}},
    {"cablebay", 1.0 / 9, 1.0 / 3, 0, {1, 0, 0, 1, 0}},
    {"modularceiling", 0.125, 0.125, 0, {0, 0, 0, 0, 1}},   // lamp in the first light cell
    {"modularceiling", 0.125, 0.1925, 0, {0, 1, 0, 0, 0}},  // on the lamp's rust ring
    {"no_such_style", 0.5, 0.5, 1, {0, 0, 0, 0, 0}},
};

TEST(ConstructionMasks, FeaturesSitWhereTheFormulasPutThem) {
  for (const MaskCase& c : kMaskCases) {
    StudioRequest r = archRecipe(c.style);
    r.Fasteners = c.fasteners;
    const ConstructionMasks m = constructionMasks(c.style, c.u, c.v, r);
    SCOPED_TRACE(std::string(c.style) + " at " + std::to_string(c.u) + ", " + std::to_string(c.v));
    EXPECT_DOUBLE_EQ(m.dark, c.want.dark);
    EXPECT_DOUBLE_EQ(m.rust, c.want.rust);
    EXPECT_DOUBLE_EQ(m.edge, c.want.edge);
    EXPECT_DOUBLE_EQ(m.detail, c.want.detail);
    EXPECT_DOUBLE_EQ(m.signal, c.want.signal);
  }
}

TEST(ConstructionMasks, NoiseDrivenMasks) {
  const StudioRequest r = archRecipe("terminals");
  // The screen flickers between 0.6 and 1 with noise of period 12 on the recipe seed.
  const ConstructionMasks screen = constructionMasks("terminals", 0.5, 0.4, r);
  EXPECT_DOUBLE_EQ(screen.rust, 1);
  EXPECT_DOUBLE_EQ(screen.dark, 0);
  EXPECT_DOUBLE_EQ(screen.signal, 0.6 + 0.4 * noise(12, r.Seed, 0.5, 0.4));
  EXPECT_DOUBLE_EQ(constructionMasks("terminals", 0.5, 0.9, r).signal, 0);

  // Stone blocks: running bond, weathering of 0.45 x noise(31, seed + 6).
  const StudioRequest s = archRecipe("stoneblocks");
  const ConstructionMasks joint = constructionMasks("stoneblocks", 0.5, 0.25, s);  // course 1, shifted joint
  EXPECT_DOUBLE_EQ(joint.dark, 1);
  EXPECT_DOUBLE_EQ(joint.rust, 0.45 * noise(31, s.Seed + 6, 0.5, 0.25));
  EXPECT_DOUBLE_EQ(constructionMasks("stoneblocks", 0.5, 0.1, s).dark, 0);        // course 0: mid-block
  EXPECT_DOUBLE_EQ(constructionMasks("stoneblocks", 1.0 / 3, 0.1, s).dark, 1);    // course 0: joint
}

// Pixels of recipes whose colours isolate one role: the expected values follow from the weights.
TEST(ConstructionColouring, OrderAndWeights) {
  struct Case {
    const char* what;
    StudioRequest recipe;
    double u, v;
    int want;
  };
  auto with = [](StudioRequest r, double wear, double accent, double fasteners = 0) {
    r.Wear = wear;
    r.Accent = accent;
    r.Fasteners = fasteners;
    return r;
  };
  const Case cases[] = {
      // dark (0.84 toward white) then edge (0.64 toward black): 214.2 x 0.36 = 77.1
      {"dark before edge", with(isolated("crossbrace", true, false, false, false), 0, 0), 0.3, 0.3, 77},
      {"edge weight", with(isolated("crossbrace", false, false, true, false), 0, 0), 0.3, 0.3, 163},
      {"rust weight at wear 1", with(isolated("supportbeam", false, true, false, false), 1, 0), 0.5, 0.1, 74},
      {"rust weight at wear 0", with(isolated("supportbeam", false, true, false, false), 0, 0), 0.5, 0.1, 33},
      // rust 73.95 then the signal toward black with 0.3 + 0.58 x 0.5 = 0.59
      {"signal over rust", with(isolated("servicehatch", false, true, false, false), 1, 0.5), 0.5, 0.5, 30},
      {"detail at accent 0", with(isolated("window", false, false, true, false), 0, 0), 0.5, 0.5, 97},
      {"detail at accent 1", with(isolated("window", false, false, true, false), 0, 1), 0.5, 0.5, 173},
      {"signal at accent 0", with(isolated("powerconduit", false, false, false, true), 0, 0), 1.0 / 60, 0.25, 77},
      {"signal at accent 1", with(isolated("powerconduit", false, false, false, true), 0, 1), 1.0 / 60, 0.25, 224},
      {"partial detail mask", with(isolated("timberframe", false, false, true, false), 0, 0), 0.5, 0.3, 58},
      {"fastener shown", with(isolated("armored", false, false, true, false), 0, 0, 1), 0.095, 0.07, 97},
      {"fastener hidden", with(isolated("armored", false, false, true, false), 0, 0, 0), 0.095, 0.07, 0},
  };
  for (const Case& c : cases) {
    const Pixel p = constructionPixel(c.u, c.v, c.recipe);
    EXPECT_EQ(p.r, c.want) << c.what;
    EXPECT_EQ(p.g, c.want) << c.what;
    EXPECT_EQ(p.b, c.want) << c.what;
  }
}

TEST(ConstructionColouring, UnknownStyleIsTheNoisyBase) {
  StudioRequest r = isolated("not_a_style", false, false, false, false);
  r.BaseColor = "#ffffff";
  for (double u : {0.1, 0.37, 0.8}) {
    for (double v : {0.05, 0.5, 0.93}) {
      const double k = 0.87 + 0.2 * noise(43, r.Seed + 15, u, v);
      const int want = static_cast<int>(std::min(255.0, 255 * k) + 0.5);
      EXPECT_EQ(constructionPixel(u, v, r).r, want) << u << "," << v;
    }
  }
}

TEST(ConstructionColouring, GrimeActsOnlyWhereItsNoiseExceedsTheThreshold) {
  for (const char* style : {"armored", "reactorring", "stoneblocks"}) {
    StudioRequest clean = archRecipe(style);
    StudioRequest dirty = clean;
    dirty.Grime = 1;
    int changed = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const double u = (x + 0.5) / 64, v = (y + 0.5) / 64;
        const Pixel a = constructionPixel(u, v, clean), b = constructionPixel(u, v, dirty);
        const bool same = a.r == b.r && a.g == b.g && a.b == b.b;
        if (noise(93, clean.Seed + 31, u, v) <= 0.66) {
          EXPECT_TRUE(same) << style << " " << x << "," << y;
        } else if (!same) {
          ++changed;
        }
      }
    }
    EXPECT_GT(changed, 0) << style;
  }
}

TEST(ConstructionMasks, SeedMovesOnlyNoiseDrivenMasks) {
  for (std::string_view style : constructionStyles) {
    StudioRequest a = archRecipe(std::string(style));
    a.Fasteners = 1;
    StudioRequest b = a;
    b.Seed = 999;
    int differing = 0;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 48; ++x) {
        const double u = (x + 0.5) / 48, v = (y + 0.5) / 48;
        const ConstructionMasks ma = constructionMasks(style, u, v, a), mb = constructionMasks(style, u, v, b);
        EXPECT_EQ(ma.dark, mb.dark) << style;
        EXPECT_EQ(ma.edge, mb.edge) << style;
        EXPECT_EQ(ma.detail, mb.detail) << style;
        if (style != "stoneblocks") {
          EXPECT_EQ(ma.rust, mb.rust) << style;
        }
        if (style != "terminals") {
          EXPECT_EQ(ma.signal, mb.signal) << style;
        }
        if (ma.rust != mb.rust || ma.signal != mb.signal) ++differing;
      }
    }
    if (style == "stoneblocks" || style == "terminals") {
      EXPECT_GT(differing, 0) << style;
    }
  }
}

// The formulas continue across the tile edges: one step past the right (lower) edge gives what the
// first column (row) has, and one step before the left (upper) edge what the last one has. Pixel
// centres at N = 256 are exact binary fractions, so equality is exact. The central frames, boxes
// and rings stop short of the edges, so they are empty on both sides of the seam. The cross brace's
// diagonals are not periodic lines: they meet in the corners, and the tile is mirror-symmetric, so
// its edge columns (rows) match each other instead.
TEST(ConstructionRender, EveryStyleTiles) {
  constexpr int n = 256;
  auto same = [](Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
  for (std::string_view style : constructionStyles) {
    StudioRequest r = archRecipe(std::string(style));
    r.Fasteners = 1;
    r.Grime = 0.8;
    r.Accent = 0.7;
    const ConstructionPainter paint(r);
    const double first = 0.5 / n, last = (n - 0.5) / n;
    int mismatches = 0;
    for (int i = 0; i < n; ++i) {
      const double t = (i + 0.5) / n;
      if (style == "crossbrace") {
        const ConstructionMasks a = constructionMasks(style, first, t, r), b = constructionMasks(style, last, t, r);
        const ConstructionMasks c = constructionMasks(style, t, first, r), d = constructionMasks(style, t, last, r);
        mismatches += a.dark != b.dark || a.edge != b.edge || a.rust != b.rust;
        mismatches += c.dark != d.dark || c.edge != d.edge || c.rust != d.rust;
        continue;
      }
      mismatches += !same(paint(first + 1, t), paint(first, t));
      mismatches += !same(paint(t, first + 1), paint(t, first));
      mismatches += !same(paint(last - 1, t), paint(last, t));
      mismatches += !same(paint(t, last - 1), paint(t, last));
    }
    EXPECT_EQ(mismatches, 0) << style;
  }
}

TEST(ConstructionRender, EveryStyleIsDeterministicAndOpaque) {
  for (std::string_view style : constructionStyles) {
    StudioRequest r = archRecipe(std::string(style));
    r.Fasteners = 0.5;
    r.Grime = 0.6;
    Result<Image> a = renderStudio(64, r, 1);
    Result<Image> b = renderStudio(64, r, 2);
    ASSERT_TRUE(a.ok()) << style << ": " << a.error();
    ASSERT_TRUE(b.ok()) << style << ": " << b.error();
    EXPECT_EQ(a->rgba, b->rgba) << style;
    bool opaque = true;
    for (std::size_t i = 3; i < a->rgba.size(); i += 4) opaque = opaque && a->rgba[i] == 255;
    EXPECT_TRUE(opaque) << style;
    // The painter resolved once per render gives the pixels of the per-pixel entry point.
    const Pixel p = constructionPixel((10 + 0.5) / 64, (20 + 0.5) / 64, r);
    const std::uint8_t* q = &a->rgba[(20 * 64 + 10) * 4];
    EXPECT_EQ(p.r, q[0]) << style;
    EXPECT_EQ(p.g, q[1]) << style;
    EXPECT_EQ(p.b, q[2]) << style;
  }
}

}  // namespace
