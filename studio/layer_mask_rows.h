// Masks of whole rows of layer pixels four at a time, for the formulas whose cost is a floor per
// pixel: the same operations on every pixel as one at a time, so the same bits.
#pragma once

#include <cmath>

#include "studio/color.h"

// A band of half-width W around the middle of every whole step of t: C((W - |frac(t) - 0.5|) * 180)
// with C limiting to 0..1 and frac(t) = t - floor(t).
inline double bandAroundHalf(double W, double t) { return clamp((W - std::abs((t - std::floor(t)) - 0.5)) * 180, 0, 1); }

// out[x] = bandAroundHalf(W, t[x]) for every x below n.
void bandAroundHalfRow(const double* t, double W, double* out, int n);
