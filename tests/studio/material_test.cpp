// The industrial material styles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "studio/material.h"
#include "studio/noise.h"
#include "studio/vocab.h"
#include "studio_fixtures.h"

namespace {

int maxChannelDiff(Pixel a, Pixel b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

bool same(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

}  // namespace

TEST(Material, EveryStyleTilesAcrossBothEdges) {
  // The pixel just past the right (lower) edge of a tile is the first pixel of the next tile: it
  // must continue the last column (row) as the first column (row) does. Shifting by a whole tile
  // can only move the coordinate by rounding, so a difference of at most one step is allowed.
  const int n = 96;
  for (std::string_view style : industrialStyles) {
    StudioRequest r = fixtures::recipe(std::string(style));
    r.Fasteners = 1;
    r.Wear = 1;
    const MaterialContext c = prepareMaterial(r);
    int worst = 0;
    for (int i = 0; i < n; ++i) {
      const double t = (i + 0.5) / n;
      worst = std::max(worst, maxChannelDiff(materialPixel(0.5 / n, t, c), materialPixel(1 + 0.5 / n, t, c)));
      worst = std::max(worst, maxChannelDiff(materialPixel(t, 0.5 / n, c), materialPixel(t, 1 + 0.5 / n, c)));
      worst = std::max(worst, maxChannelDiff(materialPixel(1 - 0.5 / n, t, c), materialPixel(-0.5 / n, t, c)));
    }
    EXPECT_LE(worst, 1) << style;
  }
}

TEST(Material, PlainBaseWithoutGrimeOrWear) {
  // An id outside the eight gets the common start and finish only; with grime and wear 0 the finish
  // changes nothing and the colour is the base colour scaled by 0.85 +- (0.045 + 0.03).
  StudioRequest r = fixtures::recipe("unknown");
  r.Grime = 0;
  r.Wear = 0;
  const MaterialContext c = prepareMaterial(r);
  const double base[3] = {71, 84, 90};
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const double u = (x + 0.5) / 64, v = (y + 0.5) / 64;
      const Pixel p = materialPixel(u, v, c);
      const double k = 0.85 + (noise(93, r.Seed + 21, u, v) - 0.5) * 0.09 + (noise(256, r.Seed + 17, u, v) - 0.5) * 0.06;
      const int got[3] = {p.r, p.g, p.b};
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(got[ch], base[ch] * k, 0.5 + 1e-9);
        EXPECT_GE(got[ch], std::floor(base[ch] * 0.775));
        EXPECT_LE(got[ch], std::ceil(base[ch] * 0.925));
      }
    }
  }
}

TEST(Material, FastenersOnlyNearTheirSixteenHeads) {
  StudioRequest r = fixtures::recipe("panel");
  const MaterialContext without = prepareMaterial(r);
  r.Fasteners = 1;
  const MaterialContext with = prepareMaterial(r);
  // The 16 heads of the panel: offsets 0.105 and 0.895 (x), 0.11 and 0.89 (y) inside each cell.
  std::vector<std::pair<double, double>> heads;
  for (int cx = 0; cx < 2; ++cx)
    for (int cy = 0; cy < 2; ++cy)
      for (double ox : {0.105, 0.895})
        for (double oy : {0.11, 0.89}) heads.push_back({(cx + ox) / 2, (cy + oy) / 2});
  const double radius = 0.015;
  for (auto [hx, hy] : heads) {
    EXPECT_FALSE(same(materialPixel(hx, hy, with), materialPixel(hx, hy, without))) << hx << "," << hy;
  }
  const int n = 256;
  int touched = 0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double u = (x + 0.5) / n, v = (y + 0.5) / n;
      double nearest = 10;
      for (auto [hx, hy] : heads) nearest = std::min(nearest, std::hypot(u - hx, v - hy));
      const bool changed = !same(materialPixel(u, v, with), materialPixel(u, v, without));
      if (nearest >= radius * 1.26 + 1e-9) {
        ASSERT_FALSE(changed) << "pixel " << x << "," << y << " is outside every head and halo";
      }
      touched += changed;
    }
  }
  EXPECT_GT(touched, 16 * 3);
}

TEST(Material, TheFastenerHaloReachesPastTheHeadOnEverySide) {
  // Just outside the head (1.1 r) the halo still lightens the pixel, straight along either axis as
  // well as diagonally: a pixel is only passed over when it lies beyond the halo.
  StudioRequest r = fixtures::recipe("panel");
  const MaterialContext without = prepareMaterial(r);
  r.Fasteners = 1;
  const MaterialContext with = prepareMaterial(r);
  const double radius = 0.015, reach = 1.1 * radius;
  const double directions[][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {0.6, 0.8}, {-0.8, 0.6}, {0.8, -0.6}, {-0.6, -0.8}};
  for (double ox : {0.105, 0.895}) {
    for (double oy : {0.11, 0.89}) {
      const double hx = ox / 2, hy = oy / 2;  // the heads of the first cell
      for (const auto& d : directions) {
        const double u = hx + reach * d[0], v = hy + reach * d[1];
        EXPECT_FALSE(same(materialPixel(u, v, with), materialPixel(u, v, without))) << u << "," << v;
      }
    }
  }
}

TEST(Material, RustNeverOnLightsButOnOtherStyles) {
  // Raising the wear from 0 to 1 adds rust spots and scratches. Scratches only appear where the
  // scratch noise peaks and the streak pattern lines up; any other change is rust.
  const int n = 128;
  for (std::string_view style : industrialStyles) {
    StudioRequest r = fixtures::recipe(std::string(style));
    r.Wear = 0;
    const MaterialContext dry = prepareMaterial(r);
    r.Wear = 1;
    const MaterialContext worn = prepareMaterial(r);
    int rusty = 0;
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        const double u = (x + 0.5) / n, v = (y + 0.5) / n;
        if (same(materialPixel(u, v, dry), materialPixel(u, v, worn))) continue;
        const bool scratch = noise(235, r.Seed + 214, u, v) > 0.946 && fract(228 * u + 8 * v) < 0.08;
        if (!scratch) ++rusty;
      }
    }
    if (style == "light") {
      EXPECT_EQ(rusty, 0) << style;
    } else {
      EXPECT_GT(rusty, n * n / 50) << style;
    }
  }
}

TEST(Material, TrimStripesFollowAccentOnlyOnEvenStripes) {
  StudioRequest r = fixtures::recipe("trim");
  r.Accent = 0;
  const MaterialContext plain = prepareMaterial(r);
  r.Accent = 1;
  const MaterialContext bright = prepareMaterial(r);
  const int n = 200;
  int evenChanged = 0, evenTotal = 0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double u = (x + 0.5) / n, v = (y + 0.5) / n;
      const double fv = fract(2 * v);
      const bool changed = !same(materialPixel(u, v, plain), materialPixel(u, v, bright));
      if (fv < 0.23 || fv > 0.77) {
        ASSERT_FALSE(changed) << "outside the stripe band " << x << "," << y;
        continue;
      }
      const auto k = static_cast<long long>(std::floor(2 * (5 * v + 5 * u)));
      if (k % 2 != 0) {
        ASSERT_FALSE(changed) << "odd stripe " << x << "," << y;
      } else {
        ++evenTotal;
        evenChanged += changed;
      }
    }
  }
  EXPECT_EQ(evenChanged, evenTotal);
  EXPECT_GT(evenTotal, n * n / 5);
}

TEST(Material, LampIsHighlightMixedWithTheLampColour) {
  // With grime and wear 0 the finish leaves the lamp as drawn: the highlight colour mixed toward
  // (225, 207, 153) by 0.93 x clamp(0.95 - (I + J) x 0.54), bars of every tenth 1/110 pulled toward
  // the base. Nothing there depends on the seed.
  StudioRequest r = fixtures::recipe("light");
  r.Grime = 0;
  r.Wear = 0;
  r.Theme = "olive";
  const MaterialContext a = prepareMaterial(r);
  r.Seed = 999;
  const MaterialContext b = prepareMaterial(r);
  const double hl[3] = {126, 140, 113}, lamp[3] = {225, 207, 153}, base[3] = {75, 85, 72};
  int checked = 0;
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 160; ++x) {
      const double u = (x + 0.5) / 160, v = (y + 0.5) / 160;
      const double fu = fract(2 * u), fv = fract(2 * v);
      const double I = std::fabs(fu - 0.5), J = std::fabs(fv - 0.5);
      if (!(I < 0.3 && J < 0.15)) continue;
      if (std::fabs(fv - 0.17) < 0.013 || std::fabs(fv - 0.83) < 0.013) continue;  // lit lines (outside anyway)
      const double P = std::min(1.0, std::max(0.0, 0.95 - (I + J) * 0.54)) * 0.93;
      const bool bar = static_cast<int>(110 * fu) % 10 == 0;
      const Pixel p = materialPixel(u, v, a);
      const int got[3] = {p.r, p.g, p.b};
      for (int ch = 0; ch < 3; ++ch) {
        double want = hl[ch] + (lamp[ch] - hl[ch]) * P;
        if (bar) want = want + (base[ch] - want) * 0.15;
        EXPECT_NEAR(got[ch], want, 0.5 + 1e-9) << x << "," << y;
      }
      EXPECT_TRUE(same(p, materialPixel(u, v, b)));
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(Material, GeometryDoesNotMoveWithTheSeed) {
  // The seed changes only noise-driven shading: the grate holes stay where they are. Inside a hole
  // the colour keeps at most 32 % of the surface over the shadow colour, so holes stay dark for any seed.
  for (std::int64_t seed : {0, 1, 77777, 999999}) {
    StudioRequest r = fixtures::recipe("grate");
    r.Seed = seed;
    r.Grime = 0;
    r.Wear = 0;
    const MaterialContext c = prepareMaterial(r);
    // Hole centre (gx = gy = 0.5) vs frame (gx < 0.18).
    const Pixel hole = materialPixel(0.5 / 8 + 0.125, 0.5 / 8 + 0.25, c);
    const Pixel frame = materialPixel(0.05 / 8 + 0.125, 0.5 / 8 + 0.25, c);
    EXPECT_LT(hole.r + hole.g + hole.b, frame.r + frame.g + frame.b) << seed;
    // shadow 22,31,39 plus at most 32 % of a surface of at most 0.925 x base 71,84,90
    EXPECT_LE(hole.r, std::ceil(22 + (71 * 0.925 - 22) * 0.32)) << seed;
  }
}
