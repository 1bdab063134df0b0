// Tileable value noise of the studio: the integer hash h32, periodic noise and its four-octave fbm.
#pragma once

#include <array>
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

// One axis of a noise lookup: the two lattice columns (or rows) around coordinate x, wrapped into
// 0..period-1 (the second is the first plus one, wrapped again), and the smoothstep weight of x's
// position between them.
struct NoiseAxis {
  std::int64_t c0 = 0, c1 = 0;
  double smooth = 0;
};

inline NoiseAxis noiseAxis(std::int64_t period, double x) {
  const double X = x * static_cast<double>(period);
  const double f = std::floor(X);
  const double s = X - f;
  auto c = static_cast<std::int64_t>(f);
  if (c < 0 || c >= period) {  // coordinates inside the tile need no division
    c %= period;
    if (c < 0) c += period;
  }
  return {c, c + 1 == period ? 0 : c + 1, (3.0 - 2.0 * s) * (s * s)};
}

// k / 65535 for every 16-bit k, divided once (the same correctly rounded quotients).
extern const std::array<double, 65536> kLatticeFraction;

// The lattice value: the low 16 bits of the hash over 65535, so a corner can be exactly 1.
inline double latticeValue(std::int64_t i, std::int64_t j, std::int64_t seed) {
  return kLatticeFraction[h32(i, j, seed) & 0xFFFFu];
}

// The bilinear mix of the four corners with the smoothstep weights.
inline double noiseMix(double L00, double L10, double L01, double L11, double sx, double sy) {
  return (L00 * (1.0 - sx) + L10 * sx) * (1.0 - sy) + (L01 * (1.0 - sx) + L11 * sx) * sy;
}

// Value noise in [0, 1] with `period` lattice cells across one tile; repeats with period 1 in x and y.
inline double noise(std::int64_t period, std::int64_t seed, double x, double y) {
  const NoiseAxis a = noiseAxis(period, x);
  const NoiseAxis b = noiseAxis(period, y);
  return noiseMix(latticeValue(a.c0, b.c0, seed), latticeValue(a.c1, b.c0, seed), latticeValue(a.c0, b.c1, seed),
                  latticeValue(a.c1, b.c1, seed), a.smooth, b.smooth);
}

// The four octaves of fbm: lattice period, seed offset and weight (the weights sum to 1).
struct FbmOctave {
  std::int64_t period;
  std::int64_t seedOffset;
  double weight;
};
inline constexpr std::array<FbmOctave, 4> kFbmOctaves = {{{4, 0, 0.48}, {13, 1, 0.29}, {41, 3, 0.15}, {137, 7, 0.08}}};

// The octaves' weighted noise added in their order (written out, so that each period is a constant).
inline double fbm(std::int64_t seed, double x, double y) {
  constexpr FbmOctave a = kFbmOctaves[0], b = kFbmOctaves[1], c = kFbmOctaves[2], d = kFbmOctaves[3];
  double v = a.weight * noise(a.period, seed + a.seedOffset, x, y);
  v = v + b.weight * noise(b.period, seed + b.seedOffset, x, y);
  v = v + c.weight * noise(c.period, seed + c.seedOffset, x, y);
  v = v + d.weight * noise(d.period, seed + d.seedOffset, x, y);
  return v;
}
