// Four lanes of doubles are wider than the baseline x86-64 registers, and a call passes them one way
// in the AVX2 build of approximateSines and another way in the baseline one: every function that
// takes or returns lanes is always inlined and takes and gives them by reference, so that no
// lanes cross a call by value (Clang refuses that outright).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "studio/sine_bounds.h"

#include "studio/processor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using Lanes = double __attribute__((vector_size(32)));
using WideInts = std::int64_t __attribute__((vector_size(32)));
using Quad = std::int32_t __attribute__((vector_size(16)));

constexpr int kLanes = 4;

// pi in two parts: the first with 33 significant bits, so that k times it is exact for the half
// turns k of the supported arguments (below 2^15), and the rest.
constexpr double kPiHigh = 3.1415926534682512e+00;   // 0x1.921fb544p+1
constexpr double kPiLow = 1.2154201013012384e-10;
constexpr double kOneOverPi = 3.1830988618379069e-01;
constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 * 2^52: adding and subtracting it rounds to an integer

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
[[gnu::always_inline]] inline void sinLanes(const Lanes& x, Lanes& result) {
  const Lanes zero = {0, 0, 0, 0};
  const Lanes size = x < 0.0 ? zero - x : x;
  const WideInts supported = size <= kSineLargestArgument;  // false for NaN too
  const Lanes k = (x * kOneOverPi + kRoundingShift) - kRoundingShift;  // the nearest half turn
  const Lanes r = (x - k * kPiHigh) - k * kPiLow;
  Lanes s;
  sinPoly(r, s);
  const WideInts odd = __builtin_convertvector(supported ? k : zero, WideInts) & 1;
  const Lanes out = odd == 0 ? s : zero - s;
  result = supported ? out : zero + std::numeric_limits<double>::quiet_NaN();
}

[[gnu::always_inline]] inline void approximateSinesIn(const double* x, double* out, int n) {
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    Lanes v;
    std::memcpy(&v, x + i, sizeof v);
    Lanes s;
    sinLanes(v, s);
    std::memcpy(out + i, &s, sizeof s);
  }
  if (i < n) {
    Lanes v = {0, 0, 0, 0};
    std::memcpy(&v, x + i, sizeof(double) * static_cast<std::size_t>(n - i));
    Lanes s;
    sinLanes(v, s);
    std::memcpy(out + i, &s, sizeof(double) * static_cast<std::size_t>(n - i));
  }
}

// Built for the baseline and for AVX2 (see studio/processor.h).
VANTOREL_AVX2 void approximateSinesAvx2(const double* x, double* out, int n) { approximateSinesIn(x, out, n); }
void approximateSinesBaseline(const double* x, double* out, int n) { approximateSinesIn(x, out, n); }

}  // namespace

void approximateSines(const double* x, double* out, int n) {
  if (processorHasAvx2()) return approximateSinesAvx2(x, out, n);
  approximateSinesBaseline(x, out, n);
}
