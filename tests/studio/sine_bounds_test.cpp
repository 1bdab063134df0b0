// The approximate sines against std::sin over the arguments the layers give them and beyond.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "studio/sine_bounds.h"
#pragma GCC diagnostic ignored "-Wpsabi"  // the lanes' header, read for its constants
#include "studio/sine_lanes.h"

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

// The approximation of one argument written out on its own: the nearest half turn k, the remainder
// r = x - k pi in two steps, the series in r (its last coefficient first), and the sign of k's
// parity, taken by converting k to an integer.
double sineByFormula(double x) {
  using namespace sine_lanes;
  if (!(std::abs(x) <= kSineLargestArgument)) return std::numeric_limits<double>::quiet_NaN();
  const double k = (x * kOneOverPi + kRoundingShift) - kRoundingShift;
  const double r = (x - k * kPiHigh) - k * kPiLow;
  const double c[] = {-1.0 / 6.0,        1.0 / 120.0,        -1.0 / 5040.0,          1.0 / 362880.0,
                      -1.0 / 39916800.0, 1.0 / 6227020800.0, -1.0 / 1307674368000.0, 1.0 / 355687428096000.0};
  const double r2 = r * r;
  double p = r2 * c[7] + c[6];
  for (int i = 5; i >= 0; --i) p = p * r2 + c[i];
  const double s = r + r * r2 * p;
  return (static_cast<std::int64_t>(k) & 1) != 0 ? -s : s;
}

// Every lane gives the bits of that formula: arguments of every half turn of either sign up to the
// largest supported, those just either side of a half turn's boundary (where k changes, and with it
// the sign), and 0 of either sign.
TEST(SineBounds, EveryLaneIsTheOneArgumentFormulaBitForBit) {
  std::vector<double> x = {0.0, -0.0, 1e-300, -1e-300, kSineLargestArgument, -kSineLargestArgument};
  for (int i = 0; i < 200001; ++i) x.push_back(-kSineLargestArgument + i * (2 * kSineLargestArgument / 200000) * 0.99999);
  for (int k = -31830; k <= 31830; k += 7) {
    const double edge = (k + 0.5) * 3.141592653589793;
    x.push_back(edge);
    x.push_back(std::nextafter(edge, 0.0));
    x.push_back(std::nextafter(edge, edge * 2));
    x.push_back(k * 3.141592653589793);
  }
  std::vector<double> got(x.size());
  approximateSines(x.data(), got.data(), static_cast<int>(x.size()));
  int wrong = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(got[i]) != std::bit_cast<std::uint64_t>(sineByFormula(x[i]))) {
      if (++wrong <= 5) ADD_FAILURE() << "x " << x[i] << ": " << got[i] << " against " << sineByFormula(x[i]);
    }
  }
  EXPECT_EQ(wrong, 0);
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
