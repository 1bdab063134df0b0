// Noise a row at a time: the same bits as the per-pixel lookups, and each family's row painter
// against its pixel function at every pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "studio/construction.h"
#include "studio/creative.h"
#include "studio/material.h"
#include "studio/noise.h"
#include "studio/noise_rows.h"
#include "studio/render.h"
#include "studio/vocab.h"
#include "studio_fixtures.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The columns of an n-wide image shifted by offset (layers move their pattern this way).
std::vector<double> shiftedColumns(int n, double offset) {
  std::vector<double> us;
  for (int x = 0; x < n; ++x) us.push_back((x + 0.5) / n - 0.5 + offset + 0.5);
  return us;
}

// The pixel centres (x + 0.5) / n, as the base painters read them.
std::vector<double> pixelCentres(int n) {
  std::vector<double> us;
  for (int x = 0; x < n; ++x) us.push_back((x + 0.5) / n);
  return us;
}

struct RowWalk {
  const char* name;
  bool centres;            // NoiseRows::centres(us.size()), else NoiseRows(us)
  std::vector<double> us;  // the columns
  std::vector<double> vs;  // the rows in the order they are visited
};

std::vector<RowWalk> rowWalks() {
  std::vector<double> down, skipping;
  for (int y = 0; y < 61; ++y) down.push_back((y + 0.5) / 61);
  for (int y = 0; y < 203; y += 7) skipping.push_back((y + 0.5) / 203);
  const std::vector<double> anyOrder = {0.9, 0.1, 0.1, 0.35, 0.34, -0.2, 1.7};
  return {
      {"pixel centres, every row down", true, pixelCentres(61), down},
      {"pixel centres, rows skipped", true, pixelCentres(203), skipping},
      {"shifted columns, rows in any order", false, shiftedColumns(37, 0.83), anyOrder},
      {"columns outside the tile", false, shiftedColumns(19, -2.4), anyOrder},
  };
}

TEST(NoiseRows, EveryValueHasTheBitsOfTheLookupItStandsFor) {
  const std::int64_t periods[] = {1, 4, 13, 93, 256, 600};
  for (const RowWalk& walk : rowWalks()) {
    NoiseRows rows = walk.centres ? NoiseRows::centres(static_cast<int>(walk.us.size())) : NoiseRows(walk.us);
    const std::vector<double>& us = walk.us;
    ASSERT_EQ(rows.width(), us.size()) << walk.name;
    for (double v : walk.vs) {
      rows.setRow(v);
      for (std::int64_t period : periods) {
        for (std::int64_t seed : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{4000000000}}) {
          const double* got = rows.noise(period, seed);
          for (std::size_t x = 0; x < us.size(); ++x) {
            ASSERT_TRUE(sameBits(got[x], noise(period, seed, us[x], v)))
                << walk.name << ": period " << period << " seed " << seed << " x " << x << " v " << v;
          }
        }
      }
      for (std::int64_t seed : {7, 193}) {
        const double* got = rows.fbm(seed);
        for (std::size_t x = 0; x < us.size(); ++x)
          ASSERT_TRUE(sameBits(got[x], fbm(seed, us[x], v))) << walk.name << ": fbm seed " << seed << " x " << x;
      }
    }
  }
}

// A row left for the caller to work out gives the bits of the lookups too, whether the field was
// asked for its values on that row before, after, or not at all.
TEST(NoiseRows, ARowMixGivesTheBitsOfTheLookupItStandsFor) {
  const std::int64_t periods[] = {1, 13, 93, 600};
  for (const RowWalk& walk : rowWalks()) {
    NoiseRows rows = walk.centres ? NoiseRows::centres(static_cast<int>(walk.us.size())) : NoiseRows(walk.us);
    const std::vector<double>& us = walk.us;
    int k = 0;
    for (double v : walk.vs) {
      rows.setRow(v);
      for (std::int64_t period : periods) {
        const std::int64_t seed = 11 * period;
        const int order = k++ % 3;  // values first, values after, no values
        if (order == 0) rows.noise(period, seed);
        const NoiseRowMix mix = rows.mix(period, seed);
        for (std::size_t x = 0; x < us.size(); ++x) {
          ASSERT_TRUE(sameBits(mix.at(x), noise(period, seed, us[x], v)))
              << walk.name << ": period " << period << " x " << x << " v " << v << " order " << order;
        }
        if (order == 1) {
          const double* got = rows.noise(period, seed);
          for (std::size_t x = 0; x < us.size(); ++x) {
            ASSERT_TRUE(sameBits(got[x], noise(period, seed, us[x], v))) << walk.name << ": values after the mix";
          }
        }
      }
    }
  }
}

TEST(NoiseRows, TheCellMemoGivesTheBitsOfEveryLookup) {
  // Neighbours in one cell, a step into the next, a jump back, points outside the tile.
  const double points[][2] = {{0.101, 0.2}, {0.102, 0.2}, {0.103, 0.2011}, {0.13, 0.2}, {0.101, 0.2},
                              {0.99, 0.99}, {1.004, 0.02}, {-0.3, 1.6}, {-0.3, 1.6}, {0.5, 0.5}};
  for (std::int64_t period : {1, 4, 39}) {
    NoiseCellMemo memo(period, 82);
    for (const auto& p : points) {
      ASSERT_TRUE(sameBits(memo.at(p[0], p[1]), noise(period, 82, p[0], p[1])))
          << "period " << period << " at " << p[0] << "," << p[1];
    }
  }
}

TEST(NoiseRows, ARowAskedTwiceIsNotMovedAgain) {
  NoiseRows rows = NoiseRows::centres(16);
  rows.setRow(0.3);
  const double* first = rows.noise(13, 2);
  const double before = first[5];
  EXPECT_EQ(rows.noise(13, 2), first);  // the same row: the same values, not recomputed elsewhere
  EXPECT_TRUE(sameBits(rows.noise(13, 2)[5], before));
  rows.setRow(0.8);
  EXPECT_TRUE(sameBits(rows.noise(13, 2)[5], noise(13, 2, 5.5 / 16, 0.8)));
}

// The image of a render against the family's pixel function at every pixel centre.
template <class PixelAt>
void expectPixelsOf(const Image& image, const PixelAt& pixel, const std::string& what) {
  const int n = image.width;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const Pixel p = pixel((x + 0.5) / n, (y + 0.5) / n);
      const std::uint8_t* q = fixtures::at(image, x, y);
      ASSERT_TRUE(q[0] == p.r && q[1] == p.g && q[2] == p.b && q[3] == 255) << what << " at " << x << "," << y;
    }
  }
}

StudioRequest busyRecipe(std::string_view style) {
  StudioRequest r = fixtures::recipe(std::string(style));
  r.Fasteners = 1;
  r.Wear = 0.9;
  r.Grime = 0.8;
  r.Accent = 0.7;
  return r;
}

TEST(NoiseRows, EveryFamilyPaintsTheBytesOfItsPixelFunction) {
  constexpr int kEdge = 131;  // odd, so that no lattice lines up with the pixels
  for (std::string_view style : industrialStyles) {
    const StudioRequest r = busyRecipe(style);
    auto img = renderStudio(kEdge, r, 2);
    ASSERT_TRUE(img) << img.error();
    const MaterialContext c = prepareMaterial(r);
    expectPixelsOf(*img, [&c](double u, double v) { return materialPixel(u, v, c); }, std::string(style));
  }
  for (std::string_view style : creativeStyles) {
    const StudioRequest r = busyRecipe(style);
    auto img = renderStudio(kEdge, r, 2);
    ASSERT_TRUE(img) << img.error();
    const CreativePainter paint(r);
    expectPixelsOf(*img, paint, std::string(style));
  }
  for (std::string_view style : constructionStyles) {
    const StudioRequest r = busyRecipe(style);
    auto img = renderStudio(kEdge, r, 2);
    ASSERT_TRUE(img) << img.error();
    const ConstructionPainter paint(r);
    expectPixelsOf(*img, paint, std::string(style));
  }
}

}  // namespace
