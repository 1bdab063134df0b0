// The approximate sines against std::sin over the arguments the layers give them and beyond.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "studio/sine_bounds.h"

namespace {

TEST(SineBounds, WithinTheSlackOfStdSinEverywhereSupported) {
  struct Range {
    double from, to;
    int steps;
  };
  const Range ranges[] = {
      {-1e-6, 1e-6, 1001},           // around 0
      {-7, 7, 200003},               // the first quadrants, steps not aligned to pi/2
      {-400, 400, 400009},           // a layer's arguments: 2 pi times up to about 50 cells
      {99000, 100000, 100003},       // the largest supported
      {-100000, -99000, 100003},
  };
  for (const Range& r : ranges) {
    std::vector<double> x(static_cast<std::size_t>(r.steps)), got(x.size());
    for (int i = 0; i < r.steps; ++i) x[static_cast<std::size_t>(i)] = r.from + (r.to - r.from) * i / (r.steps - 1);
    approximateSines(x.data(), got.data(), r.steps);  // an odd count: the tail too
    double worst = 0;
    for (std::size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::abs(got[i] - std::sin(x[i])));
    EXPECT_LT(worst, 1e-12) << r.from << ".." << r.to;  // far inside kSineSlack
  }
  // Exactly at multiples of pi/2 and halfway between them.
  std::vector<double> x, got;
  for (int k = -4000; k <= 4000; ++k) {
    x.push_back(k * 1.5707963267948966);
    x.push_back(k * 1.5707963267948966 + 0.7853981633974483);
  }
  got.resize(x.size());
  approximateSines(x.data(), got.data(), static_cast<int>(x.size()));
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(got[i], std::sin(x[i]), 1e-12) << x[i];
}

TEST(SineBounds, UnsupportedArgumentsGiveNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double x[] = {kSineLargestArgument * 1.01, -kSineLargestArgument * 1.01, 1e300, nan,
                      std::numeric_limits<double>::infinity(), 3.0};
  double got[6];
  approximateSines(x, got, 6);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(std::isnan(got[i])) << x[i];
  EXPECT_NEAR(got[5], std::sin(3.0), 1e-12);
}

}  // namespace
