// Four lanes of doubles are wider than the baseline x86-64 registers, and a call passes them one way
// in the AVX2 build of approximateVeinMasks and another way in the baseline one: every function that
// takes or returns lanes is always inlined and takes and gives them by reference, so that no lanes
// cross a call by value (Clang refuses that outright).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "studio/vein_rows.h"

#include "studio/processor.h"
#include "studio/sine_lanes.h"

#include <cstddef>
#include <cstring>

namespace {

using sine_lanes::kLanes;
using sine_lanes::Lanes;
using sine_lanes::sinLanes;

// The masks of count (at most kLanes) columns from x into out: veinArgument and veinMask on the
// lanes, the same operations in the same order.
[[gnu::always_inline]] inline void veinLanes(const NoiseRowMix& noise, double bend, const double* gx, double* out,
                                             int x, int count) {
  const auto bytes = sizeof(double) * static_cast<std::size_t>(count);
  Lanes top = {0, 0, 0, 0}, bottom = top, g = top;
  std::memcpy(&top, noise.top + x, bytes);
  std::memcpy(&bottom, noise.bottom + x, bytes);
  std::memcpy(&g, gx + x, bytes);
  const Lanes value = top * noise.upper + bottom * noise.lower;
  const Lanes argument = (2 * std::numbers::pi) * (bend * value + g);
  Lanes s;
  sinLanes(argument, s);
  const Lanes mask = 0.5 + 0.5 * s;
  std::memcpy(out + x, &mask, bytes);
}

[[gnu::always_inline]] inline void approximateVeinMasksIn(const NoiseRowMix& noise, double bend, const double* gx,
                                                          double* out, int n) {
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) veinLanes(noise, bend, gx, out, x, kLanes);
  if (x < n) veinLanes(noise, bend, gx, out, x, n - x);
}

// Built for the baseline and for AVX2 (see studio/processor.h).
VANTOREL_AVX2 void approximateVeinMasksAvx2(const NoiseRowMix& noise, double bend, const double* gx, double* out,
                                            int n) {
  approximateVeinMasksIn(noise, bend, gx, out, n);
}
void approximateVeinMasksBaseline(const NoiseRowMix& noise, double bend, const double* gx, double* out, int n) {
  approximateVeinMasksIn(noise, bend, gx, out, n);
}

}  // namespace

void approximateVeinMasks(const NoiseRowMix& noise, double bend, const double* gx, double* out, int n) {
  if (processorHasAvx2()) return approximateVeinMasksAvx2(noise, bend, gx, out, n);
  approximateVeinMasksBaseline(noise, bend, gx, out, n);
}
