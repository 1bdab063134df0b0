// Four lanes of doubles are wider than the baseline x86-64 registers, and a call passes them one way
// in the AVX2 build of blendLayerRow and another way in the baseline one: every function that takes
// or returns lanes is therefore always inlined into blendLayerRow (at every optimisation level) and
// takes and gives them by reference, so that no lanes cross a call by value (Clang refuses that
// outright), and the compiler's note about that calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "studio/layer_blend.h"

#include "studio/processor.h"

#include <cstring>

namespace {

using Lanes = double __attribute__((vector_size(32)));           // one channel of four pixels
using Quad = std::int32_t __attribute__((vector_size(16)));      // four pixels as RGBA words, or four ints

constexpr int kLanes = 4;

// channel8 on every lane: limited to 0..255 (NaN gives 0), then half-up rounding.
[[gnu::always_inline]] inline Quad channel8Lanes(const Lanes& in) {
  const Lanes zero = {0, 0, 0, 0};
  Lanes v = in < 0.0 ? zero : in;
  v = v > 255.0 ? zero + 255.0 : v;
  v = v >= 0.0 ? v + 0.5 : zero;  // NaN fails every comparison
  return __builtin_convertvector(v, Quad);
}

// channel8 on every lane of a blend already known to lie within 0..255: the half-up rounding alone.
[[gnu::always_inline]] inline Quad rounded8Lanes(const Lanes& v) { return __builtin_convertvector(v + 0.5, Quad); }

// Whether every channel of the layer colour L lies within 0..255 (none NaN). Then the blend of every
// mode but softlight lies within 0..255 for every base byte b and weight w in 0..1, so channel8's
// limits change nothing and only its rounding is left to do. Each step rounds to nearest, which
// keeps a value between two doubles between them:
//  - the mode's layer value Lp lies within 0..255: normal's is L itself; multiply's L * b is at most
//    255 * 255, and a quotient by 255 of a value within 0..255 * 255 lies within 0..255; screen's
//    and overlay's products alike, and 255 minus a value within 0..255 stays within 0..255;
//  - d = Lp - b lies within -b..255 - b, d * w between 0 and d, and b + d * w between b and b + d,
//    so within 0..255.
// Softlight's Lp = L * (0.3 t) + (1 - 0.3 t) * b can round past 255: it keeps the limits.
bool colorWithinBytes(const double* L) {
  for (int c = 0; c < 3; ++c) {
    if (!(L[c] >= 0.0 && L[c] <= 255.0)) return false;
  }
  return true;
}

// The layer colour, each channel in every lane.
struct LayerLanes {
  Lanes channel[3];
};
[[gnu::always_inline]] inline void layerLanes(const double* L, LayerLanes& out) {
  const Lanes zero = {0, 0, 0, 0};
  for (int c = 0; c < 3; ++c) out.channel[c] = zero + L[c];
}

// Four pixels (RGBA words) with the weights t: the blended pixels where t > 0, the others as they
// were. Within (see colorWithinBytes) leaves out channel8's limits.
template <LayerBlendMode Mode, bool Within>
[[gnu::always_inline]] inline Quad blendQuad(Quad pixels, const Lanes& t, const LayerLanes& L) {
  const Lanes zero = {0, 0, 0, 0};
  // clamp(t, 0, 1) where t > 0; the other lanes (NaN too) keep their pixels, so their weight only
  // has to keep the arithmetic defined.
  Lanes w = t > 0.0 ? t : zero;
  w = w > 1.0 ? zero + 1.0 : w;
  Quad out = pixels & 0;
  out = out | static_cast<std::int32_t>(0xFF000000u);
  for (int c = 0; c < 3; ++c) {
    const Lanes b = __builtin_convertvector((pixels >> (8 * c)) & 0xFF, Lanes);
    Lanes v;
    blendChannelInto(Mode, b, L.channel[c], w, v);
    out = out | ((Within ? rounded8Lanes(v) : channel8Lanes(v)) << (8 * c));
  }
  const Quad drawn = __builtin_convertvector(t > 0.0, Quad);
  return drawn != 0 ? out : pixels;
}

// Whether the N masks from mask on are all 0 or -0 (every bit but the sign clear).
template <int N>
[[gnu::always_inline]] inline bool allZero(const double* mask) {
  std::uint64_t any = 0;
  for (int k = 0; k < N; ++k) {
    std::uint64_t bits;
    std::memcpy(&bits, mask + k, sizeof bits);
    any |= bits;
  }
  return (any << 1) == 0;
}

// One pixel the scalar way (the tails of rows).
template <LayerBlendMode Mode>
[[gnu::always_inline]] inline void blendOne(std::uint8_t* px, double t, const double* L) {
  if (!(t > 0)) return;
  const double w = clamp(t, 0, 1);
  for (int c = 0; c < 3; ++c) px[c] = channel8(blendChannelOf(Mode, px[c], L[c], w));
  px[3] = 255;
}

template <LayerBlendMode Mode, bool Within>
[[gnu::always_inline]] inline void blendRowWithin(std::uint8_t* rgba, const double* mask, int n, double opacity,
                                                  const rgb& color) {
  const double L[3] = {color.r, color.g, color.b};
  LayerLanes layer;
  layerLanes(L, layer);
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    // Masks of 0 (or -0) draw nothing: eight of them at a time are passed over at once.
    if (x % (2 * kLanes) == 0 && x + 2 * kLanes <= n && allZero<2 * kLanes>(mask + x)) {
      x += kLanes;
      continue;
    }
    if (allZero<kLanes>(mask + x)) continue;
    Lanes m;
    std::memcpy(&m, mask + x, sizeof m);
    const Lanes t = m * opacity;
    std::uint8_t* px = rgba + static_cast<std::size_t>(x) * 4;
    Quad pixels;
    std::memcpy(&pixels, px, sizeof pixels);
    const Quad out = blendQuad<Mode, Within>(pixels, t, layer);
    std::memcpy(px, &out, sizeof out);
  }
  for (; x < n; ++x) blendOne<Mode>(rgba + static_cast<std::size_t>(x) * 4, mask[x] * opacity, L);
}

template <LayerBlendMode Mode>
[[gnu::always_inline]] inline void blendRowAs(std::uint8_t* rgba, const double* mask, int n, double opacity,
                                              const rgb& color) {
  const double L[3] = {color.r, color.g, color.b};
  if (Mode != LayerBlendMode::Softlight && colorWithinBytes(L)) {
    blendRowWithin<Mode, true>(rgba, mask, n, opacity, color);
  } else {
    blendRowWithin<Mode, false>(rgba, mask, n, opacity, color);
  }
}

template <LayerBlendMode Mode, bool Within>
[[gnu::always_inline]] inline void blendBracketedWithin(std::uint8_t* rgba, const double* low, const double* high,
                                                        int n, double opacity, const rgb& color,
                                                        std::vector<int>& unsettled) {
  const double L[3] = {color.r, color.g, color.b};
  LayerLanes layer;
  layerLanes(L, layer);
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    Lanes ml, mh;
    std::memcpy(&ml, low + x, sizeof ml);
    std::memcpy(&mh, high + x, sizeof mh);
    const Lanes tl = ml * opacity, th = mh * opacity;
    std::uint8_t* px = rgba + static_cast<std::size_t>(x) * 4;
    Quad pixels;
    std::memcpy(&pixels, px, sizeof pixels);
    const Quad outLow = blendQuad<Mode, Within>(pixels, tl, layer);
    const Quad outHigh = blendQuad<Mode, Within>(pixels, th, layer);
    // Settled: a bracket (not NaN) whose ends both draw (or neither does) and give the same bytes.
    const Quad bracket = __builtin_convertvector(tl <= th, Quad);
    const Quad sameSide = __builtin_convertvector((tl > 0.0) == (th > 0.0), Quad);
    const Quad settled = (outLow == outHigh) & sameSide & bracket;
    const Quad out = settled != 0 ? outLow : pixels;
    std::memcpy(px, &out, sizeof out);
    for (int k = 0; k < kLanes; ++k) {
      if (settled[k] == 0) unsettled.push_back(x + k);
    }
  }
  for (; x < n; ++x) unsettled.push_back(x);
}

template <LayerBlendMode Mode>
[[gnu::always_inline]] inline void blendBracketedAs(std::uint8_t* rgba, const double* low, const double* high, int n,
                                                    double opacity, const rgb& color, std::vector<int>& unsettled) {
  const double L[3] = {color.r, color.g, color.b};
  if (colorWithinBytes(L)) {
    blendBracketedWithin<Mode, true>(rgba, low, high, n, opacity, color, unsettled);
  } else {
    blendBracketedWithin<Mode, false>(rgba, low, high, n, opacity, color, unsettled);
  }
}

[[gnu::always_inline]] inline void blendLayerRowIn(std::uint8_t* rgba, const double* mask, int n, double opacity,
                                                  LayerBlendMode mode, const rgb& color) {
  switch (mode) {
    case LayerBlendMode::Normal:
      return blendRowAs<LayerBlendMode::Normal>(rgba, mask, n, opacity, color);
    case LayerBlendMode::Multiply:
      return blendRowAs<LayerBlendMode::Multiply>(rgba, mask, n, opacity, color);
    case LayerBlendMode::Screen:
      return blendRowAs<LayerBlendMode::Screen>(rgba, mask, n, opacity, color);
    case LayerBlendMode::Overlay:
      return blendRowAs<LayerBlendMode::Overlay>(rgba, mask, n, opacity, color);
    case LayerBlendMode::Softlight:
      return blendRowAs<LayerBlendMode::Softlight>(rgba, mask, n, opacity, color);
  }
}

[[gnu::always_inline]] inline void blendLayerRowBracketedIn(std::uint8_t* rgba, const double* low,
                                                           const double* high, int n, double opacity,
                                                           LayerBlendMode mode, const rgb& color,
                                                           std::vector<int>& unsettled) {
  switch (mode) {
    case LayerBlendMode::Normal:
      return blendBracketedAs<LayerBlendMode::Normal>(rgba, low, high, n, opacity, color, unsettled);
    case LayerBlendMode::Multiply:
      return blendBracketedAs<LayerBlendMode::Multiply>(rgba, low, high, n, opacity, color, unsettled);
    case LayerBlendMode::Screen:
      return blendBracketedAs<LayerBlendMode::Screen>(rgba, low, high, n, opacity, color, unsettled);
    case LayerBlendMode::Overlay:
      return blendBracketedAs<LayerBlendMode::Overlay>(rgba, low, high, n, opacity, color, unsettled);
    case LayerBlendMode::Softlight:
      // Its weight enters the mode itself: not known to be monotonic, so nothing is settled here.
      for (int x = 0; x < n; ++x) unsettled.push_back(x);
      return;
  }
}

// Built for the baseline and for AVX2 (see studio/processor.h): the lanes' operations are the same
// IEEE operations either way (and never contracted), so the bytes are too.
VANTOREL_AVX2 void blendLayerRowAvx2(std::uint8_t* rgba, const double* mask, int n, double opacity,
                                     LayerBlendMode mode, const rgb& color) {
  blendLayerRowIn(rgba, mask, n, opacity, mode, color);
}

void blendLayerRowBaseline(std::uint8_t* rgba, const double* mask, int n, double opacity, LayerBlendMode mode,
                           const rgb& color) {
  blendLayerRowIn(rgba, mask, n, opacity, mode, color);
}

VANTOREL_AVX2 void blendLayerRowBracketedAvx2(std::uint8_t* rgba, const double* low, const double* high, int n,
                                              double opacity, LayerBlendMode mode, const rgb& color,
                                              std::vector<int>& unsettled) {
  blendLayerRowBracketedIn(rgba, low, high, n, opacity, mode, color, unsettled);
}

void blendLayerRowBracketedBaseline(std::uint8_t* rgba, const double* low, const double* high, int n,
                                    double opacity, LayerBlendMode mode, const rgb& color,
                                    std::vector<int>& unsettled) {
  blendLayerRowBracketedIn(rgba, low, high, n, opacity, mode, color, unsettled);
}

}  // namespace

void blendLayerRow(std::uint8_t* rgba, const double* mask, int n, double opacity, LayerBlendMode mode,
                   const rgb& color) {
  if (processorHasAvx2()) return blendLayerRowAvx2(rgba, mask, n, opacity, mode, color);
  blendLayerRowBaseline(rgba, mask, n, opacity, mode, color);
}

void blendLayerRowBracketed(std::uint8_t* rgba, const double* low, const double* high, int n, double opacity,
                            LayerBlendMode mode, const rgb& color, std::vector<int>& unsettled) {
  if (processorHasAvx2()) return blendLayerRowBracketedAvx2(rgba, low, high, n, opacity, mode, color, unsettled);
  blendLayerRowBracketedBaseline(rgba, low, high, n, opacity, mode, color, unsettled);
}
