// Tileable value noise of the studio: the integer hash h32, periodic noise and its four-octave fbm.
#pragma once

#include <cmath>
#include <cstdint>

// Hash of two lattice coordinates and a seed, each taken modulo 2^32; the finaliser is lowbias32.
inline std::uint32_t h32(std::int64_t x, std::int64_t y, std::int64_t seed) {
  std::uint32_t h = (static_cast<std::uint32_t>(y) * 0x85EBCA6Bu) ^ (static_cast<std::uint32_t>(x) * 0x9E3779B1u) ^
                    (static_cast<std::uint32_t>(seed) * 0xC2B2AE35u);
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

// Value noise in [0, 1] with `period` lattice cells across one tile; repeats with period 1 in x and y.
// The lattice value is the low 16 bits of the hash over 65535, so a corner can be exactly 1.
inline double noise(std::int64_t period, std::int64_t seed, double x, double y) {
  const double X = x * static_cast<double>(period);
  const double Y = static_cast<double>(period) * y;
  const double fx = std::floor(X);
  const double fy = std::floor(Y);
  const double s = X - fx;
  const double t = Y - fy;
  const auto i = static_cast<std::int64_t>(fx);
  const auto j = static_cast<std::int64_t>(fy);
  // Corner columns and rows wrapped into 0..period-1; the second corner is the first plus one,
  // wrapped again. Coordinates inside the tile need no division.
  auto wrap = [period](std::int64_t c) {
    if (c >= 0 && c < period) return c;
    std::int64_t r = c % period;
    if (r < 0) r += period;
    return r;
  };
  const std::int64_t i0 = wrap(i), j0 = wrap(j);
  const std::int64_t i1 = i0 + 1 == period ? 0 : i0 + 1;
  const std::int64_t j1 = j0 + 1 == period ? 0 : j0 + 1;
  const double L00 = static_cast<double>(h32(i0, j0, seed) & 0xFFFFu) / 65535.0;
  const double L10 = static_cast<double>(h32(i1, j0, seed) & 0xFFFFu) / 65535.0;
  const double L01 = static_cast<double>(h32(i0, j1, seed) & 0xFFFFu) / 65535.0;
  const double L11 = static_cast<double>(h32(i1, j1, seed) & 0xFFFFu) / 65535.0;
  const double sx = (3.0 - 2.0 * s) * (s * s);
  const double sy = (3.0 - 2.0 * t) * (t * t);
  return (L00 * (1.0 - sx) + L10 * sx) * (1.0 - sy) + (L01 * (1.0 - sx) + L11 * sx) * sy;
}

// Four octaves of noise with weights 0.48, 0.29, 0.15, 0.08 (summing to 1), added in this order.
inline double fbm(std::int64_t seed, double x, double y) {
  double v = 0.48 * noise(4, seed, x, y);
  v = v + 0.29 * noise(13, seed + 1, x, y);
  v = v + 0.15 * noise(41, seed + 3, x, y);
  v = v + 0.08 * noise(137, seed + 7, x, y);
  return v;
}
