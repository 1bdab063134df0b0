// Whole rows of pixels blended four at a time against layerBlend one pixel at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "studio/layer_blend.h"
#include "studio/layers.h"

namespace {

// Every base value in every channel (the three channels shifted against each other), alpha varied,
// with masks that cover nothing, part of a group of four, everything, and values past 0..1.
TEST(LayerRowBlend, EveryPixelAsLayerBlendGivesIt) {
  constexpr int n = 256 + 3;  // a tail shorter than a group of four
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<double>> maskPatterns = {
      {0},
      {1},
      {0.5, 0, 0, 0},
      {0, 0.25, -0.1, 1.7},
      {-0.0, 0, -0.0, 0.6, -0.0, -0.0, 0, 0},  // groups of four zeros of either sign, and one with a mask
      {0.999, 0.001, 1e-300, 0.5000001, nan},
      {0.37, 0.62, 0.81, 0.13, 0.94, 0.06, 0.55},
  };
  // Colours within 0..255 (whose blends need no limits), and colours between bytes or past 0..255.
  const rgb colors[] = {{0, 0, 0},           {255, 255, 255},   {192, 128, 64},          {17, 230, 128},
                        {-0.0, 254.5, 0.25}, {-30, 310, 99.75}, {255.0000001, 12, -1e-9}};
  for (LayerBlendMode mode : {LayerBlendMode::Normal, LayerBlendMode::Multiply, LayerBlendMode::Screen,
                              LayerBlendMode::Overlay, LayerBlendMode::Softlight}) {
    for (const rgb& color : colors) {
      for (double opacity : {1.0, 0.7, 0.3333, 0.05}) {
        for (const std::vector<double>& pattern : maskPatterns) {
          std::vector<std::uint8_t> row(static_cast<std::size_t>(n) * 4);
          std::vector<double> mask(static_cast<std::size_t>(n));
          for (int x = 0; x < n; ++x) {
            const auto i = static_cast<std::size_t>(x);
            row[4 * i] = static_cast<std::uint8_t>(x);
            row[4 * i + 1] = static_cast<std::uint8_t>(x * 7 + 3);
            row[4 * i + 2] = static_cast<std::uint8_t>(255 - x);
            row[4 * i + 3] = static_cast<std::uint8_t>(x * 13);
            const double m = pattern[i % pattern.size()];
            mask[i] = m == 0 ? m : m + (pattern.size() > 4 ? 0.0001 * (x % 17) : 0);  // zeros keep their sign
          }
          const std::vector<std::uint8_t> before = row;
          blendLayerRow(row.data(), mask.data(), n, opacity, mode, color);
          int wrong = 0;
          for (int x = 0; x < n; ++x) {
            const auto i = static_cast<std::size_t>(x) * 4;
            LayerPixel want{before[i], before[i + 1], before[i + 2], before[i + 3]};
            const double t = mask[static_cast<std::size_t>(x)] * opacity;
            if (t > 0) want = layerBlend(want, mode, color, t);
            wrong += LayerPixel{row[i], row[i + 1], row[i + 2], row[i + 3]} != want;
          }
          EXPECT_EQ(wrong, 0) << "mode " << static_cast<int>(mode) << " colour " << color.r << "," << color.g << ","
                              << color.b << " opacity " << opacity << " pattern " << pattern[0];
        }
      }
    }
  }
}

// Rows of several blocks of groups of four (the blend gathers the groups it draws a block at a time,
// and draws a block where most groups have a mask without gathering it): groups of zeros spread
// thinly, thickly and in runs, blocks just above and below the share that is drawn whole, and
// widths that end inside a block, on its edge and inside a group.
TEST(LayerRowBlend, RowsOfManyBlocksAsLayerBlendGivesThem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Layout {
    const char* name;
    int period;  // groups of four: the first zeros of every period groups are 0
    int zeros;
  };
  const Layout layouts[] = {
      {"no zeros", 1, 0},          {"all zeros", 1, 1},           {"every other group", 2, 1},
      {"one group in four 0", 4, 1}, {"three groups in four 0", 4, 3}, {"16 of 64 groups 0", 64, 16},
      {"17 of 64 groups 0", 64, 17}, {"runs of 40 of 100", 100, 40},  {"one in 7", 7, 1},
  };
  const int widths[] = {1, 3, 4, 255, 256, 257, 260, 511, 512, 517, 1024 + 3};
  const rgb colors[] = {{192, 128, 64}, {-30, 310, 99.75}};  // within 0..255, and past it
  for (LayerBlendMode mode : {LayerBlendMode::Normal, LayerBlendMode::Multiply, LayerBlendMode::Screen,
                              LayerBlendMode::Overlay, LayerBlendMode::Softlight}) {
    for (const rgb& color : colors) {
      for (const Layout& layout : layouts) {
        for (int n : widths) {
          std::vector<std::uint8_t> row(static_cast<std::size_t>(n) * 4);
          std::vector<double> mask(static_cast<std::size_t>(n));
          for (int x = 0; x < n; ++x) {
            const auto i = static_cast<std::size_t>(x);
            row[4 * i] = static_cast<std::uint8_t>(x * 3);
            row[4 * i + 1] = static_cast<std::uint8_t>(x * 7 + 3);
            row[4 * i + 2] = static_cast<std::uint8_t>(255 - x);
            row[4 * i + 3] = static_cast<std::uint8_t>(x * 13);
            const bool zero = x / 4 % layout.period < layout.zeros;
            // a group with a mask may hold zeros of either sign, a negative mask and NaN besides
            const double lane[4] = {0.1 + 0.003 * (x % 251), x % 8 == 1 ? -0.0 : 0.9, x % 12 == 2 ? -0.4 : 0.55,
                                    x % 20 == 3 ? nan : 1.3};
            mask[i] = zero ? (x % 3 == 0 ? -0.0 : 0.0) : lane[x % 4];
          }
          const std::vector<std::uint8_t> before = row;
          blendLayerRow(row.data(), mask.data(), n, 0.7, mode, color);
          int wrong = 0;
          for (int x = 0; x < n; ++x) {
            const auto i = static_cast<std::size_t>(x) * 4;
            LayerPixel want{before[i], before[i + 1], before[i + 2], before[i + 3]};
            const double t = mask[static_cast<std::size_t>(x)] * 0.7;
            if (t > 0) want = layerBlend(want, mode, color, t);
            wrong += LayerPixel{row[i], row[i + 1], row[i + 2], row[i + 3]} != want;
          }
          EXPECT_EQ(wrong, 0) << "mode " << static_cast<int>(mode) << " colour " << color.r << " " << layout.name
                              << " width " << n;
        }
      }
    }
  }
}

// Masks known only to within a spread: a settled pixel has the bytes of every mask within the
// spread; every other pixel is listed and left as it was.
TEST(LayerRowBlend, MasksNearTheirValueSettleWhereNoRoundingStepIsWithinReach) {
  constexpr int n = 256 + 3;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double mask, spread;  // the masks are mask plus a little per pixel
    double opacity;
  };
  const Case cases[] = {
      {0.5, 0, 0.9},        // exact masks: settled nearly everywhere
      {0.37, 1e-9, 0.7},    // the sine's slack: settled nearly everywhere
      {0.6, 1e-9, 1},
      {1, 1e-9, 1},         // past 1 within the spread: limited to 1 either way
      {0.45, 1e-4, 0.8},    // a wider spread: the channels near a rounding step are left
      {0.6, 0.01, 1},       // wider still: a channel can move past a rounding step anywhere
      {0.2, 0.3, 0.8},      // past 0 too: nothing settles
      {-0.5, 0.1, 0.9},     // surely not drawn: settled, unchanged
      {0, 1e-9, 0.9},       // drawn or not depending on the exact mask: never settled
      {1e-10, 1e-9, 0.9},
      {nan, 1e-9, 0.9},     // no mask: never settled
      {0.5, 1e-9, 0},       // no opacity: never settled
      {0.5, nan, 0.9},      // no spread: never settled
  };
  const rgb colors[] = {{200, 40, 130}, {0, 255, 64}, {-30, 310, 99.75}};  // within 0..255, and past it
  for (const rgb& color : colors) {
    for (LayerBlendMode mode : {LayerBlendMode::Normal, LayerBlendMode::Multiply, LayerBlendMode::Screen,
                                LayerBlendMode::Overlay, LayerBlendMode::Softlight}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(mode) << " mask " << c.mask << " spread " << c.spread
                                        << " colour " << color.r);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(n) * 4);
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 29 / 4 + i % 4 * 64);
        const std::vector<std::uint8_t> before = row;
        std::vector<double> mask(static_cast<std::size_t>(n));
        for (int x = 0; x < n; ++x) mask[static_cast<std::size_t>(x)] = c.mask + (c.mask > 0.001 ? 1e-4 * (x % 13) : 0);
        std::vector<int> unsettled;
        blendLayerRowNear(row.data(), mask.data(), c.spread, n, c.opacity, mode, color, unsettled);
        std::vector<bool> listed(static_cast<std::size_t>(n), false);
        for (int x : unsettled) listed[static_cast<std::size_t>(x)] = true;
        int settled = 0, wrong = 0;
        for (int x = 0; x < n; ++x) {
          const auto i = static_cast<std::size_t>(x) * 4;
          const LayerPixel was{before[i], before[i + 1], before[i + 2], before[i + 3]};
          const LayerPixel got{row[i], row[i + 1], row[i + 2], row[i + 3]};
          if (listed[static_cast<std::size_t>(x)]) {
            wrong += got != was;
            continue;
          }
          ++settled;
          const double m = mask[static_cast<std::size_t>(x)];
          for (double exact : {m - c.spread, m - 0.5 * c.spread, m, m + 0.25 * c.spread, m + c.spread}) {
            const double t = exact * c.opacity;
            wrong += got != (t > 0 ? layerBlend(was, mode, color, t) : was);
          }
        }
        const char* what = "";
        if (mode == LayerBlendMode::Softlight || color.g > 255 || !(c.opacity > 0) || std::isnan(c.mask) ||
            std::isnan(c.spread) || (c.mask - c.spread <= 0 && c.mask + c.spread > 0)) {
          what = "none";
          EXPECT_EQ(settled, 0);
        } else if (c.mask + c.spread <= 0) {
          what = "all";
          EXPECT_EQ(settled, n / 4 * 4);  // the tail is left to the caller
        } else if (c.spread >= 0.01) {
          what = "few";
          EXPECT_LT(settled, n / 2);
        } else {
          what = "most";
          EXPECT_GT(settled, n * 3 / 4);
        }
        EXPECT_EQ(wrong, 0) << what;
      }
    }
  }
}

}  // namespace
