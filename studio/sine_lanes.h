// The approximate sine of studio/sine_bounds.h on four lanes of doubles, for the files whose row
// loops work the sine out along with their own arithmetic. Lanes are wider than the baseline x86-64
// registers: these functions are always inlined and take and give lanes by reference, so that no
// lanes cross a call by value (Clang refuses that outright). A file that includes this header
// silences GCC's note about that calling convention (-Wpsabi) before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "studio/sine_bounds.h"

namespace sine_lanes {

using Lanes = double __attribute__((vector_size(32)));
using WideInts = std::int64_t __attribute__((vector_size(32)));

inline constexpr int kLanes = 4;

// pi in two parts: the first with 33 significant bits, so that k times it is exact for the half
// turns k of the supported arguments (below 2^15), and the rest.
inline constexpr double kPiHigh = 3.1415926534682512e+00;   // 0x1.921fb544p+1
inline constexpr double kPiLow = 1.2154201013012384e-10;
inline constexpr double kOneOverPi = 3.1830988618379069e-01;
inline constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 * 2^52: adding and subtracting it rounds to an integer

// sin(r) for |r| up to about pi/2 by its Taylor series to the term of r^17 (the next term is below
// 5e-14 there, far inside the slack): r + r r^2 (c[0] + r^2 (c[1] + ...)), the last coefficient first.
[[gnu::always_inline]] inline void sinPoly(const Lanes& r, Lanes& out) {
  constexpr double c[] = {-1.0 / 6.0,          1.0 / 120.0,           -1.0 / 5040.0,           1.0 / 362880.0,
                          -1.0 / 39916800.0,   1.0 / 6227020800.0,    -1.0 / 1307674368000.0,  1.0 / 355687428096000.0};
  constexpr std::size_t N = sizeof c / sizeof c[0];
  const Lanes r2 = r * r;
  Lanes p = r2 * c[N - 1] + c[N - 2];
  for (std::size_t k = N - 2; k-- > 0;) p = p * r2 + c[k];
  out = r + r * r2 * p;
}

// sin(x) = (-1)^k sin(x - k pi) for the nearest half turn k.
// For a supported argument |x / pi| is below 2^15, so shifted = x / pi + 1.5 * 2^52 lies in
// [2^52, 2^53), where the doubles are the integers: shifted is the integer 1.5 * 2^52 + k, k is
// shifted less 1.5 * 2^52 exactly, and as 1.5 * 2^52 is even, the lowest bit of shifted's significand
// is k's parity (read from the bits, rather than by converting k to integers, which AVX2 does one
// lane at a time). Unsupported lanes give NaN whatever their parity.
[[gnu::always_inline]] inline void sinLanes(const Lanes& x, Lanes& result) {
  const Lanes zero = {0, 0, 0, 0};
  const Lanes size = x < 0.0 ? zero - x : x;
  const WideInts supported = size <= kSineLargestArgument;  // false for NaN too
  const Lanes shifted = x * kOneOverPi + kRoundingShift;
  const Lanes k = shifted - kRoundingShift;  // the nearest half turn
  const Lanes r = (x - k * kPiHigh) - k * kPiLow;
  Lanes s;
  sinPoly(r, s);
  const WideInts odd = __builtin_bit_cast(WideInts, shifted) & 1;
  const Lanes out = odd == 0 ? s : zero - s;
  result = supported ? out : zero + std::numeric_limits<double>::quiet_NaN();
}

}  // namespace sine_lanes
