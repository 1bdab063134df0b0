// Whole rows of band masks against the one-pixel formula, bit for bit, over positions in and out of
// the range where the rows' own rounding is exact (groups of four that mix both, NaN and infinities).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "studio/layer_mask_rows.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

TEST(LayerMaskRows, BandRowsMatchTheFormulaInAndOutOfRange) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<double>> rows = {
      {0.5, 1.47, -2.53, 7.5, 0.44, 0.56, -0.0, 3.0, 12.49},           // ordinary positions and a tail
      {2251799813685247.5, 0.5, -2251799813685247.5, 1.5},              // just inside 2^51
      {2251799813685248.5, 0.5, 1.5, 2.5, -4503599627370497.0, 9e15},   // past 2^51, mixed into a group
      {nan, 0.5, inf, -inf, 0.5, 0.5, 0.5, 0.5},                        // NaN and infinities beside in-range
      {1e300, -1e300, 0.5},
      {0.5, 1.5, 2.5, 9e15 + 1, 0.25, 0.75, 1.5, -4503599627370497.0},  // past 2^51 in a group's last lane
      {0.5, 9e15 + 1, 2.5, 0.5, 0.25, 0.75, -4503599627370497.0, 3.5},  // and in the middle ones
      {0.5, 1.5, 2.5, nan, 0.25, 0.75, -inf, 3.5},
  };
  for (double W : {0.03, 0.2, 0.6}) {
    for (const std::vector<double>& t : rows) {
      const int n = static_cast<int>(t.size());
      std::vector<double> got(t.size(), -7);
      bandAroundHalfRow(t.data(), W, got.data(), n);
      for (int x = 0; x < n; ++x) {
        EXPECT_TRUE(sameBits(got[x], bandAroundHalf(W, t[x]))) << "W " << W << " t " << t[x] << " got " << got[x];
      }
      // The cracks' row, its position from the same values (no bend, no lean): the band times the
      // shade where the band is above 0.
      const std::vector<double> zeros(t.size(), 0), halves(t.size(), 0.5);
      const NoiseRowMix bend{zeros.data(), zeros.data(), 1, 0}, shade{halves.data(), halves.data(), 1, 0};
      crackRow(bend, shade, t.data(), 0, W, got.data(), n);
      for (int x = 0; x < n; ++x) {
        EXPECT_TRUE(sameBits(got[x], crackMask(W, 0, 0.5, t[x], 0))) << "W " << W << " t " << t[x] << " got " << got[x];
      }
    }
  }
}

}  // namespace
