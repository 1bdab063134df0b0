// Four lanes of doubles are wider than the baseline x86-64 registers, and a call passes them one way
// in the AVX2 build and another way in the baseline one: every function that takes or returns lanes
// is always inlined and takes and gives them by reference, so that no lanes cross a call by value
// (Clang refuses that outright).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "studio/layer_mask_rows.h"

#include "studio/processor.h"

#include <cstdint>
#include <cstring>

namespace {

using Lanes = double __attribute__((vector_size(32)));
using WideInts = std::int64_t __attribute__((vector_size(32)));

constexpr int kLanes = 4;
constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 * 2^52: adding and subtracting it rounds to an integer
constexpr double kExactlyRounded = 2251799813685248.0;  // 2^51: below it in size the shift rounds exactly

// floor(t) on every lane for |t| below 2^51: the nearest integer, one less where that is above t
// (a -0 comes back +0, which the caller's t - floor(t) - 0.5 cannot tell apart).
[[gnu::always_inline]] inline void floorLanes(const Lanes& t, Lanes& out) {
  const Lanes r = (t + kRoundingShift) - kRoundingShift;
  out = r > t ? r - 1.0 : r;
}

[[gnu::always_inline]] inline void bandAroundHalfRowIn(const double* t, double W, double* out, int n) {
  const Lanes zero = {0, 0, 0, 0};
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    Lanes v;
    std::memcpy(&v, t + x, sizeof v);
    const Lanes size = v < 0.0 ? zero - v : v;
    const WideInts inRange = size < kExactlyRounded;  // false for NaN too
    if (!(inRange[0] & inRange[1] & inRange[2] & inRange[3])) {
      for (int k = 0; k < kLanes; ++k) out[x + k] = bandAroundHalf(W, t[x + k]);
      continue;
    }
    Lanes floors;
    floorLanes(v, floors);
    const Lanes d = (v - floors) - 0.5;
    const Lanes ad = d < 0.0 ? zero - d : d;  // -0 stays -0, and W - (-0) is W - 0
    Lanes z = (W - ad) * 180.0;
    z = z < 0.0 ? zero : z;
    z = z > 1.0 ? zero + 1.0 : z;
    std::memcpy(out + x, &z, sizeof z);
  }
  for (; x < n; ++x) out[x] = bandAroundHalf(W, t[x]);
}

// Built for the baseline and for AVX2 (see studio/processor.h).
VANTOREL_AVX2 void bandAroundHalfRowAvx2(const double* t, double W, double* out, int n) {
  bandAroundHalfRowIn(t, W, out, n);
}
void bandAroundHalfRowBaseline(const double* t, double W, double* out, int n) { bandAroundHalfRowIn(t, W, out, n); }

}  // namespace

void bandAroundHalfRow(const double* t, double W, double* out, int n) {
  if (processorHasAvx2()) return bandAroundHalfRowAvx2(t, W, out, n);
  bandAroundHalfRowBaseline(t, W, out, n);
}
