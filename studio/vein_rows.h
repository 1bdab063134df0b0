// Marble and woodgrain masks a row at a time: the sine of a noise-bent distance across the cells,
// worked out from the noise row, the cell coordinates and the sine's close approximation
// (studio/sine_bounds.h) in one pass over the row.
#pragma once

#include <numbers>

#include "studio/noise_rows.h"

// The argument of a vein's sine, from the noise's bend, the noise value n and the cell coordinate gx.
[[gnu::always_inline]] inline double veinArgument(double bend, double n, double gx) {
  return 2 * std::numbers::pi * (bend * n + gx);
}

// The mask of a vein's sine.
[[gnu::always_inline]] inline double veinMask(double sine) { return 0.5 + 0.5 * sine; }

// out[x] = veinMask(s) for every x below n, s the approximation (within kSineSlack) of
// sin(veinArgument(bend, noise.at(x), gx[x])), or NaN where that argument is beyond
// kSineLargestArgument or NaN.
void approximateVeinMasks(const NoiseRowMix& noise, double bend, const double* gx, double* out, int n);
