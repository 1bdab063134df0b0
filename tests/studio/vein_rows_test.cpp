// Marble and woodgrain masks of whole rows against the vein formula with std::sin.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "studio/sine_bounds.h"
#include "studio/vein_rows.h"

namespace {

TEST(VeinRows, EveryMaskWithinHalfTheSineSlackOfTheFormula) {
  struct Row {
    double bend, upper, lower, gxFrom, gxStep;
    int n;
  };
  const Row rows[] = {
      {0.5, 0.25, 0.75, -3.1, 0.013, 61},   // marble's bend, a count that leaves a tail of one
      {0.21, 1, 0, 0, 0.5, 4},              // woodgrain's, the top row alone, one group of four
      {0.5, 0, 1, 40.2, -0.37, 3},          // the bottom row alone, the tail only
      {0.21, 0.6, 0.4, 7900, 1.7, 130},     // far along the cells
  };
  for (const Row& r : rows) {
    std::vector<double> top, bottom, gx, got(static_cast<std::size_t>(r.n), -1);
    for (int x = 0; x < r.n; ++x) {
      top.push_back(std::sin(x * 0.7) * 0.9);
      bottom.push_back(std::cos(x * 1.3) * 0.8);
      gx.push_back(r.gxFrom + r.gxStep * x);
    }
    const NoiseRowMix noise{top.data(), bottom.data(), r.upper, r.lower};
    approximateVeinMasks(noise, r.bend, gx.data(), got.data(), r.n);
    for (std::size_t x = 0; x < got.size(); ++x) {
      const double want = veinMask(std::sin(veinArgument(r.bend, noise.at(x), gx[x])));
      EXPECT_NEAR(got[x], want, kSineSlack / 2) << r.gxFrom << " column " << x;
    }
  }
}

TEST(VeinRows, ArgumentsBeyondTheApproximationGiveNaN) {
  // 2 pi gx beyond kSineLargestArgument, NaN and infinity, beside an ordinary column.
  const double top[] = {0.3, 0.3, 0.3, 0.3, 0.3};
  const double bottom[] = {0.1, 0.1, 0.1, 0.1, 0.1};
  const double gx[] = {kSineLargestArgument / 6, -kSineLargestArgument / 6, std::nan(""), INFINITY, 0.125};
  double got[5];
  approximateVeinMasks(NoiseRowMix{top, bottom, 0.5, 0.5}, 0.5, gx, got, 5);
  for (int x = 0; x < 4; ++x) EXPECT_TRUE(std::isnan(got[x])) << gx[x];
  EXPECT_NEAR(got[4], veinMask(std::sin(veinArgument(0.5, 0.2, 0.125))), kSineSlack / 2);
}

}  // namespace
