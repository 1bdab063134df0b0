// Geometric layers: blend formulas, mask shapes, order, rotation and offsets, tiling; every preset
// renders at every native size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "studio/layers.h"
#include "studio/noise.h"
#include "studio/presets.h"
#include "studio/render.h"
#include "studio/vocab.h"
#include "studio_fixtures.h"

namespace {

StudioLayer layer(std::string type, std::int64_t scale = 4, double width = 0.03, std::string color = "#ffffff") {
  return presetLayer(type, color, 1, scale, width);
}

StudioRequest withLayers(std::vector<StudioLayer> layers) {
  StudioRequest r;
  r.Name = "layer_probe";
  r.Style = "blank";
  r.Theme = "gunmetal";
  r.Size = 128;
  r.Layers = std::move(layers);
  return r;
}

Image flat(int n, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  Image img;
  img.width = img.height = n;
  img.rgba.resize(static_cast<std::size_t>(n) * n * 4);
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = r;
    img.rgba[i + 1] = g;
    img.rgba[i + 2] = b;
    img.rgba[i + 3] = a;
  }
  return img;
}

using fixtures::at;

TEST(LayerBlend, FormulasOnHandComputedTriples) {
  struct Case {
    const char* mode;
    int base;
    double layer, strength;
    int want;
  };
  const Case cases[] = {
      {"normal", 0, 255, 1, 255},
      {"normal", 0, 255, 0.5, 128},       // 127.5 rounds half-up
      {"normal", 100, 200, 0.25, 125},
      {"normal", 10, 200, 1.7, 200},      // strength limited to 1
      {"normal", 10, 200, -0.5, 10},      // and to 0
      {"multiply", 200, 128, 1, 100},     // 128 x 200 / 255 = 100.39
      {"multiply", 255, 77, 1, 77},
      {"multiply", 200, 128, 0.5, 150},   // 200 + (100.39 - 200) x 0.5 = 150.2
      {"screen", 100, 100, 1, 161},       // 255 - 155 x 155 / 255 = 160.8
      {"screen", 0, 60, 1, 60},
      {"overlay", 127, 100, 1, 100},      // 100 x 254 / 255 = 99.6
      {"overlay", 128, 100, 1, 101},      // 255 - 2 x 127 x 155 / 255 = 100.6
      {"overlay", 127, 200, 1, 199},      // 199.2
      {"overlay", 128, 200, 1, 200},      // 200.2
      {"softlight", 100, 200, 1, 130},    // 0.3 x 200 + 0.7 x 100
      {"softlight", 100, 210, 0.5, 108},  // L' = 31.5 + 85 = 116.5; 100 + 16.5 x 0.5 = 108.25
      {"darken", 50, 150, 0.5, 100},      // any other mode blends as normal
  };
  for (const Case& c : cases) {
    const auto b = static_cast<std::uint8_t>(c.base);
    const LayerPixel out = layerBlend(LayerPixel{b, b, b, 9}, c.mode, rgb{c.layer, c.layer, c.layer}, c.strength);
    EXPECT_EQ(out[0], c.want) << c.mode << " " << c.base << " " << c.layer << " " << c.strength;
    EXPECT_EQ(out[1], c.want) << c.mode;
    EXPECT_EQ(out[2], c.want) << c.mode;
    EXPECT_EQ(out[3], 255) << c.mode;
  }
  // Channels are blended independently.
  const LayerPixel mixed = layerBlend(LayerPixel{0, 100, 255, 255}, "multiply", rgb{255, 51, 0}, 1);
  EXPECT_EQ(mixed[0], 0);
  EXPECT_EQ(mixed[1], 20);
  EXPECT_EQ(mixed[2], 0);
}

TEST(LayerCompositor, NothingToDrawReturnsTheImageUnchanged) {
  const Image base = flat(16, 10, 20, 30, 77);
  StudioLayer off = layer("checker", 1);
  off.Enabled = false;
  StudioLayer clear = layer("checker", 1);
  clear.Opacity = 0;
  for (const StudioRequest& r : {withLayers({}), withLayers({off}), withLayers({off, clear})}) {
    EXPECT_EQ(applyCreativeLayers(base, r).rgba, base.rgba);
  }
  EXPECT_TRUE(prepLayers({off, clear}).empty());
}

TEST(LayerCompositor, CheckerFillsTwoQuartersAndLeavesTheRestAlone) {
  const Image out = applyCreativeLayers(flat(16, 0, 0, 0, 90), withLayers({layer("checker", 2, 0.03, "#ff8000")}));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool filled = (x < 8) == (y < 8);
      const std::uint8_t* p = at(out, x, y);
      if (filled) {
        EXPECT_TRUE(p[0] == 255 && p[1] == 128 && p[2] == 0 && p[3] == 255) << x << "," << y;
      } else {
        EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 90) << x << "," << y;  // alpha kept
      }
    }
  }
}

TEST(LayerCompositor, LayersApplyInListOrder) {
  // A checker of scale 1 covers the whole texture (cell 0, 0 everywhere).
  const StudioLayer red = layer("checker", 1, 0.03, "#ff0000");
  const StudioLayer blue = layer("checker", 1, 0.03, "#0000ff");
  StudioLayer halfWhite = layer("checker", 1, 0.03, "#ffffff");
  halfWhite.Opacity = 0.5;
  const Image base = flat(8, 0, 0, 0);
  EXPECT_EQ(at(applyCreativeLayers(base, withLayers({red, blue})), 3, 3)[2], 255);
  EXPECT_EQ(at(applyCreativeLayers(base, withLayers({blue, red})), 3, 3)[0], 255);
  EXPECT_EQ(at(applyCreativeLayers(base, withLayers({halfWhite})), 5, 2)[1], 128);
  // An invalid colour text falls back to white.
  StudioLayer bad = red;
  bad.Color = "ff0000";
  EXPECT_EQ(at(applyCreativeLayers(base, withLayers({bad})), 1, 1)[1], 255);
}

TEST(LayerCompositor, RotationAndOffsetMoveThePattern) {
  constexpr int n = 64;
  const Image base = flat(n, 0, 0, 0);
  // Angle 0: vertical stripes, every column uniform. Angle 90: horizontal, every row uniform.
  StudioLayer stripes = layer("stripes", 4, 0.05);
  const Image upright = applyCreativeLayers(base, withLayers({stripes}));
  stripes.Angle = 90;
  const Image turned = applyCreativeLayers(base, withLayers({stripes}));
  int litUpright = 0, litTurned = 0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      EXPECT_EQ(at(upright, x, y)[0], at(upright, x, 0)[0]);
      EXPECT_EQ(at(turned, x, y)[0], at(turned, 0, y)[0]);
      litUpright += at(upright, x, y)[0] > 0;
      litTurned += at(turned, x, y)[0] > 0;
    }
  }
  EXPECT_GT(litUpright, 0);
  EXPECT_EQ(litUpright, litTurned);
  // X = 1/8 moves the pattern left by n / 8 pixels.
  StudioLayer shifted = layer("diagonal", 4, 0.05);
  shifted.X = 0.125;
  const Image a = applyCreativeLayers(base, withLayers({layer("diagonal", 4, 0.05)}));
  const Image b = applyCreativeLayers(base, withLayers({shifted}));
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x + 8 < n; ++x) EXPECT_EQ(at(b, x, y)[0], at(a, x + 8, y)[0]) << x << "," << y;
  }
}

struct MaskCase {
  const char* type;
  std::int64_t scale;
  double width, u, v, want;
};

// Values derived by hand from the mask definitions.
const MaskCase kMaskCases[] = {
    {"panelgrid", 4, 0.02, 0.25, 0.6, 1},      // gx = 1: on a border
    {"panelgrid", 4, 0.02, 0.3, 0.6, 0},
    {"tiles", 4, 0.02, 0.3, 0.75, 1},
    {"border", 4, 0.02, 0.3, 0.6, 0},
    {"stripes", 4, 0.02, 1.0175 / 4, 0.6, 0.5},  // 0.0025 inside the edge of the line: half faded
    {"stripes", 4, 0.02, 1.0225 / 4, 0.6, 0},
    {"bands", 4, 0.02, 0.3, 1.0 / 4, 1},
    {"bands", 4, 0.02, 1.0 / 4, 0.3, 0},
    {"diagonal", 2, 0.02, 0.2, 0.3, 1},        // gx + gy = 1
    {"hazard", 1, 0.02, 0.2, 0.2, 1},          // frac(0.4) < 0.5
    {"hazard", 1, 0.02, 0.3, 0.3, 0},
    {"checker", 2, 0.02, 0.75, 0.25, 0},
    {"dots", 1, 0.2, 0.5, 0.5, 1},
    {"dots", 1, 0.2, 0.698, 0.5, 0.2},
    {"rivets", 1, 0.1, 0.55, 0.5, 0.9},
    {"rivets", 1, 0.1, 0.58, 0.5, 0.32},
    {"bolts", 1, 0.1, 0.61, 0.5, 0.15},
    {"bolts", 1, 0.1, 0.63, 0.5, 0},
    {"grille", 1, 0.05, 1.0 / 3 + 0.01, 0.5, 1},
    {"grille", 1, 0.05, 0.5, 0.5, 0},
    {"vents", 1, 0.05, 0.5, 0.2, 1},           // 7 x 0.2 = 1.4: slot
    {"vents", 1, 0.05, 0.5, 0.23, 0},          // 1.61: between slots
    {"vents", 1, 0.05, 0.1, 0.2, 0},           // outside the panel
    {"pipes", 1, 0.1, 0.05, 0.5, 0.9},
    {"pipes", 1, 0.1, 0.15, 0.5, 0.35},
    {"pipes", 1, 0.1, 0.2, 0.5, 0},
    {"chevron", 1, 0.05, 0.5, 0.5, 1},
    {"chevron", 1, 0.05, 0.2, 0.5, 0},
    {"chevron", 1, 0.05, 0.2, 0.7, 1},         // t = 0.2 + 1.5 x 0.2: the V opens
    {"waves", 1, 0.05, 0.25, 0.35, 1},         // crest: sin = 1
    {"waves", 1, 0.05, 0.75, 0.65, 1},         // trough: sin = -1
    {"waves", 1, 0.05, 0.75, 0.35, 0},
    {"hex", 1, 0.03, 0.5, 0.92, 1},            // |dy| = 0.42 at hx = 0
    {"hex", 1, 0.03, 0.5, 0.5, 0},
    {"herringbone", 1, 0.03, 0.5, 0.325, 1},   // even cell: fy = 0.65 fx
    {"herringbone", 2, 0.03, 0.6625, 0.25, 1},  // odd cell (1, 0): fx = 0.65 fy
    {"herringbone", 2, 0.03, 0.75, 0.1625, 0},
    {"weave", 1, 0.02, 0.5, 0.3, 0.55},
    {"weave", 1, 0.02, 0.3, 0.5, 0.45},
    {"weave", 1, 0.02, 0.5, 0.5, 1},
    {"glow", 1, 0.003, 0.505, 0.5, 0.5},       // radius at least 0.01
    {"glow", 1, 0.2, 0.6, 0.5, 0.5},
    {"diamond", 1, 0.02, 0.95, 0.5, 1},
    {"diamond", 1, 0.02, 0.5, 0.5, 0},
};

TEST(LayerMasks, ShapesOnHandComputedPoints) {
  for (const MaskCase& c : kMaskCases) {
    const StudioLayer l = layer(c.type, c.scale, c.width);
    EXPECT_NEAR(patternMask(c.type, c.u, c.v, l), c.want, 1e-9) << c.type << " at " << c.u << ", " << c.v;
  }
  EXPECT_EQ(patternMask("no_such_type", 0.5, 0.5, layer("no_such_type")), 0);
  EXPECT_DOUBLE_EQ(periodicDistance(-0.25), 0.25);
  EXPECT_DOUBLE_EQ(periodicDistance(2.9), 1 - (2.9 - 2));
}

TEST(LayerMasks, NoiseTypesUseTheirPeriodsAndSeeds) {
  const StudioLayer l = layer("stains", 4, 0.03);
  for (double u : {0.13, 0.5, 0.87}) {
    for (double v : {0.21, 0.66}) {
      auto C = [](double z) { return std::min(1.0, std::max(0.0, z)); };
      EXPECT_DOUBLE_EQ(patternMask("stains", u, v, l), C((noise(14, 81, u, v) - 0.54) * 4));
      EXPECT_DOUBLE_EQ(patternMask("corrosion", u, v, l), C((noise(35, 81, u, v) - 0.66) * 5));
      EXPECT_DOUBLE_EQ(patternMask("grain", u, v, l), C((noise(87, 81, u, v) - 0.35) * 1.6));
    }
  }
}

TEST(LayerMasks, BricksAndHexShiftNegativeRowsToo) {
  const StudioLayer bricks = layer("bricks", 2, 0.03);
  // u = 0.25 is mid-brick in even rows and on a joint in odd rows, negative ones included.
  EXPECT_EQ(patternMask("bricks", 0.25, 0.25, bricks), 0);
  EXPECT_GT(patternMask("bricks", 0.25, 0.75, bricks), 0.8);
  EXPECT_GT(patternMask("bricks", 0.25, -0.25, bricks), 0.8);
  EXPECT_DOUBLE_EQ(patternMask("bricks", 0.25, -0.25, bricks), patternMask("bricks", 0.25, 0.75, bricks));
  const StudioLayer hex = layer("hex", 2, 0.03);
  int differs = 0;
  for (int i = 0; i < 50; ++i) {
    const double u = 0.005 + i * 0.01;
    EXPECT_NEAR(patternMask("hex", u, -0.3, hex), patternMask("hex", u, 0.7, hex), 1e-9) << u;  // rows -1 and 1
    differs += std::abs(patternMask("hex", u, 0.2, hex) - patternMask("hex", u, 0.7, hex)) > 0.5;  // rows 0 and 1
  }
  EXPECT_GT(differs, 0);
}

TEST(LayerMasks, SeedMovesHashedTypesOnly) {
  // Circuits: at (fx, fy) = (0.9, 0.5) only the cross (k = 0) shows.
  StudioLayer a = layer("circuits", 8, 0.025), b = a;
  b.Seed = 4;
  int moved = 0;
  for (int cy = 0; cy < 8; ++cy) {
    for (int cx = 0; cx < 8; ++cx) {
      const double u = (cx + 0.9) / 8, v = (cy + 0.5) / 8;
      const bool cross = (h32(cx, cy, a.Seed) & 3u) == 0;
      EXPECT_NEAR(patternMask("circuits", u, v, a), cross ? 1 : 0, 1e-9) << cx << "," << cy;
      moved += patternMask("circuits", u, v, a) != patternMask("circuits", u, v, b);
    }
  }
  EXPECT_GT(moved, 0);
  // Scratches: sub-cells whose hash is not 0 or 1 modulo 6 stay empty.
  StudioLayer s = layer("scratches", 2, 0.02);
  int drawn = 0;
  for (int by = 0; by < 6; ++by) {
    for (int bx = 0; bx < 10; ++bx) {
      const std::uint32_t h = h32(bx, by, s.Seed);
      const double o = static_cast<double>((h >> 6) % 100) / 100;
      const double u = (bx + o + 1e-7) / 10, v = (by + 0.25) / 6;  // on the scratch, a quarter down
      const double m = patternMask("scratches", u, v, s);
      if (h % 6 <= 1) {
        EXPECT_NEAR(m, 1, 1e-9) << bx << "," << by;  // band 1, fade C(0.65 x 2) = 1
        ++drawn;
      } else {
        EXPECT_EQ(m, 0) << bx << "," << by;
      }
    }
  }
  EXPECT_GT(drawn, 0);
  // Panel grids do not depend on the seed at all.
  StudioLayer g1 = layer("panelgrid", 5, 0.02), g2 = g1;
  g2.Seed = 999999;
  for (int i = 0; i < 200; ++i) {
    const double u = i / 200.0, v = std::fmod(i * 0.377, 1.0);
    EXPECT_EQ(patternMask("panelgrid", u, v, g1), patternMask("panelgrid", u, v, g2));
  }
}

// With angle 0, no offset and an even scale, one step past an edge continues the pattern exactly.
// Circuits and scratches hash their absolute cell numbers: their tile seam is a cell boundary like
// any other, but the formula does not repeat, so they are left out here. Cracks lean by 0.22 x gy,
// which moves them by 0.22 x Scale cells from one tile to the next: they repeat across the left and
// right edges only.
TEST(LayerMasks, EveryPeriodicTypeTiles) {
  constexpr int n = 256;
  for (std::string_view type : studioLayerTypes) {
    if (type == "circuits" || type == "scratches") continue;
    const StudioLayer l = layer(std::string(type), 4, 0.04);
    const LayerKind kind = layerKind(type);
    int mismatches = 0;
    for (int i = 0; i < n; ++i) {
      const double t = (i + 0.5) / n;
      for (int k = 0; k < 4; ++k) {
        const double a = (k + 0.5) / n;
        // marble, woodgrain and waves take a sine of a large argument: allow its last bits
        if (std::abs(patternMask(kind, a + 1, t, l) - patternMask(kind, a, t, l)) > 1e-9) ++mismatches;
        if (type != "cracks" && std::abs(patternMask(kind, t, a + 1, l) - patternMask(kind, t, a, l)) > 1e-9) {
          ++mismatches;
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << type;
  }
}

// The pixels of got (the base with the one layer l of colour colour drawn) that differ from the
// pixel formula itself: u, v from the centre of the pixel, offset, then rotated; mask; blend.
int pixelsUnlikeTheFormula(const Image& base, const Image& got, const StudioLayer& l, const rgb& colour) {
  const int w = base.width, h = base.height;
  const double ang = l.Angle * 3.141592653589793 / 180;
  const double co = std::cos(ang), si = std::sin(ang);
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double e = (x + 0.5) / w - 0.5 + l.X, f = (y + 0.5) / h - 0.5 + l.Y;
      const double u = co * e - si * f + 0.5, v = si * e + co * f + 0.5;
      const double t = patternMask(l.Type, u, v, l) * l.Opacity;
      const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4;
      LayerPixel want{base.rgba[i], base.rgba[i + 1], base.rgba[i + 2], base.rgba[i + 3]};
      if (t > 0) want = layerBlend(want, l.Blend, colour, t);
      wrong += LayerPixel{got.rgba[i], got.rgba[i + 1], got.rgba[i + 2], got.rgba[i + 3]} != want;
    }
  }
  return wrong;
}

TEST(LayerCompositor, EveryPixelIsTheMaskAndBlendOfItsPoint) {
  // The compositor against the pixel formula itself (u, v from the centre of the pixel, offset,
  // then rotated; mask; blend), for every type, unrotated (whose noise and cells are worked out
  // per column and row) and rotated, with offsets that move the pattern across the tile's edge.
  constexpr int n = 48;
  Image base = flat(n, 0, 0, 0);
  for (std::size_t i = 0; i < base.rgba.size(); i += 4) {
    base.rgba[i] = static_cast<std::uint8_t>(i * 7);
    base.rgba[i + 1] = static_cast<std::uint8_t>(i / 3);
    base.rgba[i + 2] = static_cast<std::uint8_t>(255 - i % 251);
  }
  int k = 0;
  for (std::string_view type : studioLayerTypes) {
    for (double angle : {0.0, 180.0, 90.0, 33.0}) {
      for (double offset : {0.0, -0.93, 0.41}) {
        StudioLayer l = layer(std::string(type), 1 + (k * 7) % 24, 0.05, "#30c0a0");
        l.Blend = k % 3 == 0 ? "overlay" : "normal";
        l.Opacity = 0.75;
        l.Angle = angle;
        l.X = offset;
        l.Y = -0.6 * offset;
        l.Seed = 1000 + k++;
        const Image got = applyCreativeLayers(base, withLayers({l}));
        const int wrong = pixelsUnlikeTheFormula(base, got, l, rgb{48, 192, 160});
        EXPECT_EQ(wrong, 0) << type << " angle " << angle << " offset " << offset;
      }
    }
  }
}

// Every kind through the row painters (unrotated) and the pixel path (rotated) against the pixel
// formula, over a table of scales, widths, offsets, opacities and blends, on an image that is
// neither square nor a multiple of four pixels wide, over a base that varies in every channel and
// in alpha.
TEST(LayerCompositor, EveryKindMatchesItsFormulaAcrossGeometryAndBlends) {
  struct Geometry {
    std::int64_t scale;
    double width, x, y, opacity;
  };
  const Geometry geometries[] = {
      {1, 0.003, 0, 0, 1},      // the thinnest lines: few pixels covered
      {2, 0.03, 0.37, -0.21, 0.7},
      {7, 0.12, -1, 1, 0.35},   // offsets at their limits
      {24, 0.49, 0.05, 0.9, 0.02},  // the widest shapes and the smallest cells
      {11, 0.2, -0.37, 0.63, 0.9},  // wide scratches and bands reaching over their cells' edges
      {16, 0.03, 0.5, -0.5, 0.7},   // thin shapes in small cells, offset by half the tile
  };
  constexpr int w = 61, h = 46;
  Image base;
  base.width = w;
  base.height = h;
  base.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < base.rgba.size(); i += 4) {
    base.rgba[i] = static_cast<std::uint8_t>(i * 5);
    base.rgba[i + 1] = static_cast<std::uint8_t>(i / 4 * 3);
    base.rgba[i + 2] = static_cast<std::uint8_t>(255 - i % 253);
    base.rgba[i + 3] = static_cast<std::uint8_t>(i % 3 == 0 ? 255 : i);
  }
  int k = 0;
  for (std::string_view type : studioLayerTypes) {
    for (const Geometry& g : geometries) {
      for (std::string_view blend : layerBlends) {
        for (double angle : {0.0, 270.0}) {
          StudioLayer l = layer(std::string(type), g.scale, g.width, "#d4602c");
          l.Blend = std::string(blend);
          l.Opacity = g.opacity;
          l.Angle = angle;
          l.X = g.x;
          l.Y = g.y;
          l.Seed = 7 + 31 * k++;
          const Image got = applyCreativeLayers(base, withLayers({l}));
          ASSERT_EQ(got.rgba.size(), base.rgba.size());
          const int wrong = pixelsUnlikeTheFormula(base, got, l, rgb{212, 96, 44});
          EXPECT_EQ(wrong, 0) << type << " scale " << g.scale << " width " << g.width << " blend " << blend
                              << " angle " << angle;
        }
      }
    }
  }
}

TEST(LayerCompositor, EveryTypeRendersDeterministicallyAndOpaque) {
  constexpr int n = 64;
  const Image base = flat(n, 90, 100, 110, 255);
  const Image translucent = flat(n, 90, 100, 110, 40);
  for (std::string_view type : studioLayerTypes) {
    for (const char* blend : {"normal", "multiply", "screen", "overlay", "softlight"}) {
      StudioLayer l = layer(std::string(type), 3, 0.06, "#e0a040");
      l.Blend = blend;
      l.Opacity = 0.8;
      l.Angle = 30;
      l.X = -0.2;
      l.Y = 0.35;
      const StudioRequest r = withLayers({l});
      const Image a = applyCreativeLayers(base, r);
      EXPECT_EQ(a.rgba, applyCreativeLayers(base, r).rgba) << type;
      ASSERT_EQ(a.rgba.size(), base.rgba.size());
      int touched = 0;
      for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
        EXPECT_EQ(a.rgba[i + 3], 255);
        touched += a.rgba[i] != base.rgba[i] || a.rgba[i + 1] != base.rgba[i + 1];
      }
      EXPECT_GT(touched, 0) << type << " " << blend;
      // Over a translucent base, exactly the pixels a layer touches become opaque.
      const Image t = applyCreativeLayers(translucent, r);
      for (int y = 0; y < n; y += 7) {
        for (int x = 0; x < n; x += 5) {
          const double e = (x + 0.5) / n - 0.5 + l.X, f = (y + 0.5) / n - 0.5 + l.Y;
          const double ang = l.Angle * 3.141592653589793 / 180;
          const double u = std::cos(ang) * e - std::sin(ang) * f + 0.5;
          const double v = std::sin(ang) * e + std::cos(ang) * f + 0.5;
          const bool hit = patternMask(type, u, v, l) * l.Opacity > 0;
          EXPECT_EQ(at(t, x, y)[3], hit ? 255 : 40) << type << " " << x << "," << y;
        }
      }
    }
  }
}

TEST(StudioPresets, EveryPresetRendersAtEveryNativeSize) {
  const std::vector<StudioRequest> presets = allStudioPresets();
  ASSERT_EQ(presets.size(), 48u);
  for (const StudioRequest& preset : presets) {
    for (std::int64_t size : {64, 128, 256, 512}) {
      StudioRequest r = preset;
      r.Size = size;
      for (int n : {static_cast<int>(size), static_cast<int>(std::min<std::int64_t>(4 * size, 512))}) {
        Result<Image> img = renderStudio(n, r);
        ASSERT_TRUE(img.ok()) << preset.Name << " at " << n << ": " << img.error();
        ASSERT_EQ(img->width, n);
        ASSERT_EQ(img->height, n);
        bool opaque = true;
        for (std::size_t i = 3; i < img->rgba.size(); i += 4) opaque = opaque && img->rgba[i] == 255;
        EXPECT_TRUE(opaque) << preset.Name << " at " << n;
      }
    }
  }
}

}  // namespace

namespace {

// A base that differs in every channel from pixel to pixel, alpha too.
Image variedBase(int w, int h) {
  Image base;
  base.width = w;
  base.height = h;
  base.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (std::size_t i = 0; i < base.rgba.size(); i += 4) {
    base.rgba[i] = static_cast<std::uint8_t>(i * 3);
    base.rgba[i + 1] = static_cast<std::uint8_t>(i / 4 * 7);
    base.rgba[i + 2] = static_cast<std::uint8_t>(250 - i % 247);
    base.rgba[i + 3] = static_cast<std::uint8_t>(i % 5 == 0 ? 255 : i / 2);
  }
  return base;
}

// Every layer kind once, rotated or not, with each blend in turn, for a recipe whose layers overlap.
StudioRequest everyKind() {
  std::vector<StudioLayer> layers;
  int k = 0;
  for (std::string_view type : studioLayerTypes) {
    StudioLayer l = layer(std::string(type), 1 + (k * 5) % 13, 0.04 + 0.01 * (k % 4), k % 2 ? "#3080d0" : "#e0a040");
    l.Blend = std::string(layerBlends[static_cast<std::size_t>(k) % layerBlends.size()]);
    l.Opacity = 0.3 + 0.1 * (k % 7);
    l.Angle = k % 3 == 0 ? 40 : 0;
    l.X = 0.07 * (k % 5) - 0.1;
    l.Y = -0.05 * (k % 4);
    l.Seed = 11 + 17 * k++;
    layers.push_back(l);
  }
  return withLayers(layers);
}

}  // namespace

// Layers drawn band by band, in any split of the rows and in any order of the bands, give the bytes
// of the layers drawn over the whole image at once.
TEST(LayerBands, AnySplitOfTheRowsGivesTheWholeImagesBytes) {
  struct Case {
    int w, h;
    std::vector<int> cuts;  // the first row of every band after the first
    bool backwards;         // bands drawn last first
  };
  const Case cases[] = {
      {37, 1, {}, false},                // a single row
      {37, 2, {1}, true},                // two one-row bands
      {29, 23, {7, 8, 22}, false},       // bands of 7, 1, 14 and 1 rows
      {29, 23, {5, 10, 15, 20}, true},   // a height that is no multiple of the band
      {64, 31, {16}, false},             // a width of whole quads, an odd height
      {3, 17, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, true},  // one row a band
  };
  const StudioRequest recipe = everyKind();
  const LayerBands bands(recipe);
  ASSERT_FALSE(bands.empty());
  for (const Case& c : cases) {
    const Image base = variedBase(c.w, c.h);
    const Image whole = applyCreativeLayers(base, recipe);
    ASSERT_NE(whole.rgba, base.rgba) << c.w << "x" << c.h;
    std::vector<std::pair<int, int>> split;
    int first = 0;
    for (int cut : c.cuts) {
      split.emplace_back(first, cut);
      first = cut;
    }
    split.emplace_back(first, c.h);
    if (c.backwards) std::reverse(split.begin(), split.end());
    Image banded = base;
    for (const auto& [from, to] : split) bands.drawRows(banded, from, to);
    EXPECT_EQ(banded.rgba, whole.rgba) << c.w << "x" << c.h << " in " << split.size() << " bands";
  }
}

// Every kind and blend drawn by band alone over a band in the middle: the band's rows are those of
// the whole image, the rows outside it stay as they were.
TEST(LayerBands, OneBandDrawsItsRowsOnly) {
  constexpr int w = 45, h = 19, from = 6, to = 13;
  const Image base = variedBase(w, h);
  int k = 0;
  for (std::string_view type : studioLayerTypes) {
    for (double angle : {0.0, 25.0}) {
      StudioLayer l = layer(std::string(type), 2 + k % 9, 0.06, "#c05020");
      l.Blend = std::string(layerBlends[static_cast<std::size_t>(k++) % layerBlends.size()]);
      l.Opacity = 0.8;
      l.Angle = angle;
      l.Y = 0.13;
      const StudioRequest r = withLayers({l});
      const Image whole = applyCreativeLayers(base, r);
      Image banded = base;
      LayerBands(r).drawRows(banded, from, to);
      const std::size_t row = static_cast<std::size_t>(w) * 4;
      for (int y = 0; y < h; ++y) {
        const Image& want = y >= from && y < to ? whole : base;
        EXPECT_TRUE(std::equal(banded.rgba.begin() + static_cast<std::ptrdiff_t>(row * y),
                               banded.rgba.begin() + static_cast<std::ptrdiff_t>(row * (y + 1)),
                               want.rgba.begin() + static_cast<std::ptrdiff_t>(row * y)))
            << type << " angle " << angle << " row " << y;
      }
    }
  }
}

// Rows outside the image are not drawn (a band reaching past either edge draws the rows inside), and
// an image whose bytes do not match its size, or a recipe without a layer to draw, leaves it alone.
TEST(LayerBands, BandsBeyondTheImageAndMalformedImages) {
  constexpr int w = 21, h = 9;
  const StudioRequest recipe = everyKind();
  const LayerBands bands(recipe);
  const Image base = variedBase(w, h);
  const Image whole = applyCreativeLayers(base, recipe);
  struct Case {
    std::vector<std::pair<int, int>> split;
    bool drawsAll;
  };
  const Case cases[] = {
      {{{-5, 4}, {4, 40}}, true},
      {{{-100, 100}}, true},
      {{{9, 12}, {-3, 0}, {5, 5}, {7, 2}}, false},  // nothing inside, empty or reversed
  };
  for (const Case& c : cases) {
    Image banded = base;
    for (const auto& [from, to] : c.split) bands.drawRows(banded, from, to);
    EXPECT_EQ(banded.rgba, c.drawsAll ? whole.rgba : base.rgba) << c.split.size() << " bands";
  }
  Image shortImage = base;
  shortImage.rgba.resize(shortImage.rgba.size() - 4);
  const std::vector<std::uint8_t> shortBytes = shortImage.rgba;
  bands.drawRows(shortImage, 0, h);
  EXPECT_EQ(shortImage.rgba, shortBytes);
  StudioRequest off = recipe;
  for (StudioLayer& l : off.Layers) l.Enabled = false;
  const LayerBands none(off);
  EXPECT_TRUE(none.empty());
  Image untouched = base;
  none.drawRows(untouched, 0, h);
  EXPECT_EQ(untouched.rgba, base.rgba);
}
