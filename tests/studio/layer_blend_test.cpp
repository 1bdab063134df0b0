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
      {0.999, 0.001, 1e-300, 0.5000001, nan},
      {0.37, 0.62, 0.81, 0.13, 0.94, 0.06, 0.55},
  };
  const rgb colors[] = {{0, 0, 0}, {255, 255, 255}, {192, 128, 64}, {17, 230, 128}};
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
            mask[i] = pattern[i % pattern.size()] + (pattern.size() > 4 ? 0.0001 * (x % 17) : 0);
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

}  // namespace
