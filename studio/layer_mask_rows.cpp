// Four lanes of doubles are wider than the baseline x86-64 registers, and a call passes them one way
// in the AVX2 build and another way in the baseline one: every function that takes or returns lanes
// is always inlined and takes and gives them by reference, so that no lanes cross a call by value
// (Clang refuses that outright).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "studio/layer_mask_rows.h"

#include "studio/lane_words.h"
#include "studio/processor.h"

#include <cstdint>
#include <cstring>

namespace {

using Lanes = double __attribute__((vector_size(32)));
using WideInts = std::int64_t __attribute__((vector_size(32)));
using Quad = std::int32_t __attribute__((vector_size(16)));

constexpr int kLanes = 4;
constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 * 2^52: adding and subtracting it rounds to an integer
constexpr double kExactlyRounded = 2251799813685248.0;  // 2^51: below it in size the shift rounds exactly
using lane_words::absLanes;

// floor(t) on every lane for |t| below 2^51: the nearest integer, one less where that is above t
// (a -0 comes back +0, which the caller's t - floor(t) - 0.5 cannot tell apart).
[[gnu::always_inline]] inline void floorLanes(const Lanes& t, Lanes& out) {
  const Lanes r = (t + kRoundingShift) - kRoundingShift;
  out = r > t ? r - 1.0 : r;
}

// clamp(v, 0, 1) on every lane, in clamp's order (NaN stays NaN).
[[gnu::always_inline]] inline void clamp01Lanes(Lanes& v) {
  const Lanes zero = {0, 0, 0, 0};
  v = v < 0.0 ? zero : v;
  v = v > 1.0 ? zero + 1.0 : v;
}

// std::max(a, b) on every lane: b where a < b, else a.
[[gnu::always_inline]] inline void maxLanes(const Lanes& a, const Lanes& b, Lanes& out) { out = a < b ? b : a; }

// bandMask on every lane.
[[gnu::always_inline]] inline void bandMaskLanes(double W, const Lanes& d, Lanes& out) {
  out = (W - d) * 180.0;
  clamp01Lanes(out);
}

// bandAroundHalf(W, v) on every lane into z, where every lane of v is below 2^51 in size (not NaN);
// false (z untouched) where some lane is not.
[[gnu::always_inline]] inline bool bandAroundHalfLanes(double W, const Lanes& v, Lanes& z) {
  const Lanes zero = {0, 0, 0, 0};
  Lanes size;
  absLanes(v, size);  // NaN stays NaN: out of range
  // -1 in the words of the lanes out of range (NaN too), 0 in the others: the comparison narrowed by
  // converting -1.0 and 0.0 (one conversion), and the words tested together (studio/lane_words.h).
  const Quad outOfRange = __builtin_convertvector(size < kExactlyRounded ? zero : zero - 1.0, Quad);
  if (lane_words::anySet(outOfRange)) return false;
  Lanes floors;
  floorLanes(v, floors);
  const Lanes d = (v - floors) - 0.5;
  Lanes ad;
  absLanes(d, ad);  // -0 gives 0, and W - (-0) is W - 0
  z = (W - ad) * 180.0;
  z = z < 0.0 ? zero : z;
  z = z > 1.0 ? zero + 1.0 : z;
  return true;
}

[[gnu::always_inline]] inline void bandAroundHalfRowIn(const double* t, double W, double* out, int n) {
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    Lanes v, z;
    std::memcpy(&v, t + x, sizeof v);
    if (!bandAroundHalfLanes(W, v, z)) {
      for (int k = 0; k < kLanes; ++k) out[x + k] = bandAroundHalf(W, t[x + k]);
      continue;
    }
    std::memcpy(out + x, &z, sizeof z);
  }
  for (; x < n; ++x) out[x] = bandAroundHalf(W, t[x]);
}

// noise.at(x + k) on every lane k.
[[gnu::always_inline]] inline void noiseLanes(const NoiseRowMix& noise, int x, Lanes& out) {
  Lanes top, bottom;
  std::memcpy(&top, noise.top + x, sizeof top);
  std::memcpy(&bottom, noise.bottom + x, sizeof bottom);
  out = top * noise.upper + bottom * noise.lower;
}

[[gnu::always_inline]] inline double crackMaskAt(const NoiseRowMix& bend, const NoiseRowMix& shade, const double* gx,
                                                 double gy, double W, int x) {
  const auto i = static_cast<std::size_t>(x);
  return crackMask(W, bend.at(i), shade.at(i), gx[x], gy);
}

[[gnu::always_inline]] inline void crackRowIn(const NoiseRowMix& bend, const NoiseRowMix& shade, const double* gx,
                                              double gy, double W, double* out, int n) {
  const Lanes zero = {0, 0, 0, 0};
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    Lanes b, s, g, crack;
    noiseLanes(bend, x, b);
    std::memcpy(&g, gx + x, sizeof g);
    const Lanes position = (0.13 * b + g) + 0.22 * gy;
    if (!bandAroundHalfLanes(W, position, crack)) {
      for (int k = 0; k < kLanes; ++k) out[x + k] = crackMaskAt(bend, shade, gx, gy, W, x + k);
      continue;
    }
    noiseLanes(shade, x, s);
    const Lanes m = crack > 0.0 ? (0.35 + 0.65 * s) * crack : zero;
    std::memcpy(out + x, &m, sizeof m);
  }
  for (; x < n; ++x) out[x] = crackMaskAt(bend, shade, gx, gy, W, x);
}

[[gnu::always_inline]] inline void rampRowIn(const NoiseRowMix& noise, const Ramp& ramp, double* out, int n) {
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    Lanes v;
    noiseLanes(noise, x, v);
    v = (v - ramp.threshold) * ramp.steepness;
    clamp01Lanes(v);
    std::memcpy(out + x, &v, sizeof v);
  }
  for (; x < n; ++x) out[x] = rampMask(ramp, noise.at(static_cast<std::size_t>(x)));
}

[[gnu::always_inline]] inline void hexRowIn(const double* along, double W, double halfAcross, double across,
                                            double* out, int n) {
  const Lanes zero = {0, 0, 0, 0};
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    Lanes a;
    std::memcpy(&a, along + x, sizeof a);
    Lanes q;
    maxLanes(halfAcross + 0.866 * a, zero + across, q);
    Lanes d, m;
    absLanes(q - 0.42, d);
    bandMaskLanes(W, d, m);
    std::memcpy(out + x, &m, sizeof m);
  }
  for (; x < n; ++x) out[x] = hexMask(W, halfAcross, across, along[x]);
}

[[gnu::always_inline]] inline void herringboneRowIn(const std::uint8_t* odd, std::uint8_t evenWhen, double W,
                                                    const double* lineX, double lineY, const double* fx, double fy,
                                                    double* out, int n) {
  const Lanes zero = {0, 0, 0, 0};
  const Lanes lineYs = zero + lineY, fys = zero + fy;
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    const WideInts parity = {odd[x], odd[x + 1], odd[x + 2], odd[x + 3]};
    const WideInts even = parity == static_cast<std::int64_t>(evenWhen);
    Lanes lx, f;
    std::memcpy(&lx, lineX + x, sizeof lx);
    std::memcpy(&f, fx + x, sizeof f);
    const Lanes along = even ? fys : f, across = even ? f : fys;
    Lanes d, band, m;
    absLanes(along - 0.65 * across, d);
    bandMaskLanes(W, d, band);
    maxLanes(even ? lx : lineYs, band, m);
    std::memcpy(out + x, &m, sizeof m);
  }
  for (; x < n; ++x) out[x] = herringboneMask(odd[x] == evenWhen, W, lineX[x], lineY, fx[x], fy);
}

// Built for the baseline and for AVX2 (see studio/processor.h).
VANTOREL_AVX2 void bandAroundHalfRowAvx2(const double* t, double W, double* out, int n) {
  bandAroundHalfRowIn(t, W, out, n);
}
void bandAroundHalfRowBaseline(const double* t, double W, double* out, int n) { bandAroundHalfRowIn(t, W, out, n); }

VANTOREL_AVX2 void crackRowAvx2(const NoiseRowMix& bend, const NoiseRowMix& shade, const double* gx, double gy, double W,
                                double* out, int n) {
  crackRowIn(bend, shade, gx, gy, W, out, n);
}
void crackRowBaseline(const NoiseRowMix& bend, const NoiseRowMix& shade, const double* gx, double gy, double W, double* out,
                      int n) {
  crackRowIn(bend, shade, gx, gy, W, out, n);
}

VANTOREL_AVX2 void rampRowAvx2(const NoiseRowMix& noise, const Ramp& ramp, double* out, int n) {
  rampRowIn(noise, ramp, out, n);
}
void rampRowBaseline(const NoiseRowMix& noise, const Ramp& ramp, double* out, int n) { rampRowIn(noise, ramp, out, n); }

VANTOREL_AVX2 void hexRowAvx2(const double* along, double W, double halfAcross, double across, double* out, int n) {
  hexRowIn(along, W, halfAcross, across, out, n);
}
void hexRowBaseline(const double* along, double W, double halfAcross, double across, double* out, int n) {
  hexRowIn(along, W, halfAcross, across, out, n);
}

VANTOREL_AVX2 void herringboneRowAvx2(const std::uint8_t* odd, std::uint8_t evenWhen, double W, const double* lineX,
                                      double lineY, const double* fx, double fy, double* out, int n) {
  herringboneRowIn(odd, evenWhen, W, lineX, lineY, fx, fy, out, n);
}
void herringboneRowBaseline(const std::uint8_t* odd, std::uint8_t evenWhen, double W, const double* lineX,
                            double lineY, const double* fx, double fy, double* out, int n) {
  herringboneRowIn(odd, evenWhen, W, lineX, lineY, fx, fy, out, n);
}

}  // namespace

void bandAroundHalfRow(const double* t, double W, double* out, int n) {
  if (processorHasAvx2()) return bandAroundHalfRowAvx2(t, W, out, n);
  bandAroundHalfRowBaseline(t, W, out, n);
}

void crackRow(const NoiseRowMix& bend, const NoiseRowMix& shade, const double* gx, double gy, double W, double* out, int n) {
  if (processorHasAvx2()) return crackRowAvx2(bend, shade, gx, gy, W, out, n);
  crackRowBaseline(bend, shade, gx, gy, W, out, n);
}

void rampRow(const NoiseRowMix& noise, const Ramp& ramp, double* out, int n) {
  if (processorHasAvx2()) return rampRowAvx2(noise, ramp, out, n);
  rampRowBaseline(noise, ramp, out, n);
}

void hexRow(const double* along, double W, double halfAcross, double across, double* out, int n) {
  if (processorHasAvx2()) return hexRowAvx2(along, W, halfAcross, across, out, n);
  hexRowBaseline(along, W, halfAcross, across, out, n);
}

void herringboneRow(const std::uint8_t* odd, std::uint8_t evenWhen, double W, const double* lineX, double lineY,
                    const double* fx, double fy, double* out, int n) {
  if (processorHasAvx2()) return herringboneRowAvx2(odd, evenWhen, W, lineX, lineY, fx, fy, out, n);
  herringboneRowBaseline(odd, evenWhen, W, lineX, lineY, fx, fy, out, n);
}
