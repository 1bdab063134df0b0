// Four lanes of doubles are wider than the baseline x86-64 registers, and a call passes them one way
// in the AVX2 build of approximateSines and another way in the baseline one: every function that
// takes or returns lanes is always inlined and takes and gives them by reference, so that no
// lanes cross a call by value (Clang refuses that outright).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "studio/sine_bounds.h"

#include "studio/processor.h"
#include "studio/sine_lanes.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using sine_lanes::kLanes;
using sine_lanes::Lanes;
using sine_lanes::sinLanes;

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
