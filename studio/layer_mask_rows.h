// Masks of whole rows of layer pixels four at a time, for the formulas whose cost is a floor per
// pixel: the same operations on every pixel as one at a time, so the same bits. The one-pixel
// formulas are here too, for the compositor's pixel path to share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "studio/color.h"
#include "studio/noise_rows.h"

// A band of half-width W around the middle of every whole step of t: C((W - |frac(t) - 0.5|) * 180)
// with C limiting to 0..1 and frac(t) = t - floor(t).
inline double bandAroundHalf(double W, double t) { return clamp((W - std::abs((t - std::floor(t)) - 0.5)) * 180, 0, 1); }

// A band of half-width W around distance 0: C((W - d) * 180).
[[gnu::always_inline]] inline double bandMask(double W, double d) { return clamp((W - d) * 180, 0, 1); }

// A value n steepened above a threshold: C((n - threshold) * steepness).
struct Ramp {
  double threshold, steepness;
};
[[gnu::always_inline]] inline double rampMask(const Ramp& ramp, double n) {
  return clamp((n - ramp.threshold) * ramp.steepness, 0, 1);
}

// Hex: the band around 0.42 of max(halfAcross + 0.866 along, across), from a cell's distance across
// its middle row (and half of it) and its distance along the row from the middle of its hexagon.
[[gnu::always_inline]] inline double hexMask(double W, double halfAcross, double across, double along) {
  const double q = std::max(halfAcross + 0.866 * along, across);
  return bandMask(W, std::abs(q - 0.42));
}

// Herringbone: in cells of even parity the line along x and a slanted band, in the others the line
// along y and the band slanted the other way. The two cases differ only in which values enter, so
// they are chosen by selection, not by a branch.
[[gnu::always_inline]] inline double herringboneMask(bool even, double W, double lineX, double lineY, double fx,
                                                     double fy) {
  const double along = even ? fy : fx, across = even ? fx : fy;
  return std::max(even ? lineX : lineY, bandMask(W, std::abs(along - 0.65 * across)));
}

// Cracks: lines leaning across the cells, bent by one noise value and shaded by another.
[[gnu::always_inline]] inline double crackPosition(double bend, double gx, double gy) {
  return 0.13 * bend + gx + 0.22 * gy;
}
[[gnu::always_inline]] inline double crackShade(double shade) { return 0.35 + 0.65 * shade; }
[[gnu::always_inline]] inline double crackMask(double W, double bend, double shade, double gx, double gy) {
  const double crack = bandAroundHalf(W, crackPosition(bend, gx, gy));
  return crack > 0 ? crackShade(shade) * crack : 0;  // the second noise only shades the crack
}

// out[x] = bandAroundHalf(W, t[x]) for every x below n.
void bandAroundHalfRow(const double* t, double W, double* out, int n);

// out[x] = crackMask(W, bend.at(x), shade.at(x), gx[x], gy) for every x below n, the noise values
// worked out as they are read.
void crackRow(const NoiseRowMix& bend, const NoiseRowMix& shade, const double* gx, double gy, double W, double* out,
              int n);

// out[x] = rampMask(ramp, noise.at(x)) for every x below n, the noise values worked out as they are
// read.
void rampRow(const NoiseRowMix& noise, const Ramp& ramp, double* out, int n);

// out[x] = hexMask(W, halfAcross, across, along[x]) for every x below n.
void hexRow(const double* along, double W, double halfAcross, double across, double* out, int n);

// out[x] = herringboneMask(odd[x] == evenWhen, W, lineX[x], lineY, fx[x], fy) for every x below n:
// odd holds each column's cell parity (0 or 1), evenWhen the parity that makes the cell even.
void herringboneRow(const std::uint8_t* odd, std::uint8_t evenWhen, double W, const double* lineX, double lineY,
                    const double* fx, double fy, double* out, int n);
