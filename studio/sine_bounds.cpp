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

// pi/2 in two parts: the first with 33 significant bits, so that k times it is exact for the
// quadrants k of the supported arguments, and the rest.
constexpr double kHalfPiHigh = 1.57079632673412561417e+00;
constexpr double kHalfPiLow = 6.07710050650619224932e-11;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 * 2^52: adding and subtracting it rounds to an integer

// sin(r) and cos(r) for |r| up to about pi/4 by their Taylor series to the terms of r^13 and r^12
// (the next terms are below 3e-14 and 5e-13, far inside the slack).
// c[0] + r2 (c[1] + r2 (c[2] + ...)), the last coefficient first.
template <std::size_t N>
[[gnu::always_inline]] inline void series(const Lanes& r2, const double (&c)[N], Lanes& p) {
  p = r2 * c[N - 1] + c[N - 2];
  for (std::size_t k = N - 2; k-- > 0;) p = p * r2 + c[k];
}

[[gnu::always_inline]] inline void sinPoly(const Lanes& r, Lanes& out) {
  constexpr double c[] = {-1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0, -1.0 / 39916800.0,
                          1.0 / 6227020800.0};
  const Lanes r2 = r * r;
  Lanes p;
  series(r2, c, p);
  out = r + r * r2 * p;
}

[[gnu::always_inline]] inline void cosPoly(const Lanes& r, Lanes& out) {
  constexpr double c[] = {-0.5, 1.0 / 24.0, -1.0 / 720.0, 1.0 / 40320.0, -1.0 / 3628800.0, 1.0 / 479001600.0};
  const Lanes r2 = r * r;
  Lanes p;
  series(r2, c, p);
  out = 1.0 + r2 * p;
}

[[gnu::always_inline]] inline void sinLanes(const Lanes& x, Lanes& result) {
  const Lanes zero = {0, 0, 0, 0};
  const Lanes size = x < 0.0 ? zero - x : x;
  const WideInts supported = size <= kSineLargestArgument;  // false for NaN too
  const Lanes k = (x * kTwoOverPi + kRoundingShift) - kRoundingShift;  // the nearest quadrant
  const Lanes r = (x - k * kHalfPiHigh) - k * kHalfPiLow;
  Lanes s, c;
  sinPoly(r, s);
  cosPoly(r, c);
  const WideInts q = __builtin_convertvector(supported ? k : zero, WideInts) & 3;
  const Lanes out = q == 0 ? s : q == 1 ? c : q == 2 ? zero - s : zero - c;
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
