// Four lanes of doubles are wider than the baseline x86-64 registers, and a call passes them one way
// in the AVX2 build of blendLayerRow and another way in the baseline one: every function that takes
// or returns lanes is therefore always inlined into blendLayerRow (at every optimisation level), so
// that no lanes cross a call, and the compiler's note about that calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "studio/layer_blend.h"

#include <cstring>

namespace {

using Lanes = double __attribute__((vector_size(32)));           // one channel of four pixels
using Quad = std::int32_t __attribute__((vector_size(16)));      // four pixels as RGBA words, or four ints

constexpr int kLanes = 4;

// channel8 on every lane: limited to 0..255 (NaN gives 0), then half-up rounding.
[[gnu::always_inline]] inline Quad channel8Lanes(Lanes v) {
  const Lanes zero = {0, 0, 0, 0};
  v = v < 0.0 ? zero : v;
  v = v > 255.0 ? zero + 255.0 : v;
  v = v >= 0.0 ? v + 0.5 : zero;  // NaN fails every comparison
  return __builtin_convertvector(v, Quad);
}

// Four pixels (RGBA words) with the weights t: the blended pixels where t > 0, the others as they
// were.
template <LayerBlendMode Mode>
[[gnu::always_inline]] inline Quad blendQuad(Quad pixels, Lanes t, const double* L) {
  const Lanes zero = {0, 0, 0, 0};
  Lanes w = t < 0.0 ? zero : t;
  w = w > 1.0 ? zero + 1.0 : w;
  Quad out = pixels & 0;
  out = out | static_cast<std::int32_t>(0xFF000000u);
  for (int c = 0; c < 3; ++c) {
    const Lanes b = __builtin_convertvector((pixels >> (8 * c)) & 0xFF, Lanes);
    out = out | (channel8Lanes(blendChannelOf<Lanes>(Mode, b, zero + L[c], w)) << (8 * c));
  }
  const Quad drawn = __builtin_convertvector(t > 0.0, Quad);
  return drawn != 0 ? out : pixels;
}

// One pixel the scalar way (the tails of rows).
template <LayerBlendMode Mode>
[[gnu::always_inline]] inline void blendOne(std::uint8_t* px, double t, const double* L) {
  if (!(t > 0)) return;
  const double w = clamp(t, 0, 1);
  for (int c = 0; c < 3; ++c) px[c] = channel8(blendChannelOf<double>(Mode, px[c], L[c], w));
  px[3] = 255;
}

template <LayerBlendMode Mode>
[[gnu::always_inline]] inline void blendRowAs(std::uint8_t* rgba, const double* mask, int n, double opacity,
                                              const rgb& color) {
  const double L[3] = {color.r, color.g, color.b};
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    std::uint64_t bits[kLanes];
    std::memcpy(bits, mask + x, sizeof bits);
    if (((bits[0] | bits[1] | bits[2] | bits[3]) << 1) == 0) continue;  // four masks of 0 (or -0) draw nothing
    Lanes m;
    std::memcpy(&m, mask + x, sizeof m);
    const Lanes t = m * opacity;
    std::uint8_t* px = rgba + static_cast<std::size_t>(x) * 4;
    Quad pixels;
    std::memcpy(&pixels, px, sizeof pixels);
    const Quad out = blendQuad<Mode>(pixels, t, L);
    std::memcpy(px, &out, sizeof out);
  }
  for (; x < n; ++x) blendOne<Mode>(rgba + static_cast<std::size_t>(x) * 4, mask[x] * opacity, L);
}

template <LayerBlendMode Mode>
[[gnu::always_inline]] inline void blendBracketedAs(std::uint8_t* rgba, const double* low, const double* high, int n,
                                                    double opacity, const rgb& color, std::vector<int>& unsettled) {
  const double L[3] = {color.r, color.g, color.b};
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    Lanes ml, mh;
    std::memcpy(&ml, low + x, sizeof ml);
    std::memcpy(&mh, high + x, sizeof mh);
    const Lanes tl = ml * opacity, th = mh * opacity;
    std::uint8_t* px = rgba + static_cast<std::size_t>(x) * 4;
    Quad pixels;
    std::memcpy(&pixels, px, sizeof pixels);
    const Quad outLow = blendQuad<Mode>(pixels, tl, L);
    const Quad outHigh = blendQuad<Mode>(pixels, th, L);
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

}  // namespace

// Built for the baseline and for AVX2, chosen when the program loads: the lanes' operations are the
// same IEEE operations either way (and never contracted), so the bytes are too.
__attribute__((target_clones("avx2", "default"))) void blendLayerRow(std::uint8_t* rgba, const double* mask, int n,
                                                                     double opacity, LayerBlendMode mode,
                                                                     const rgb& color) {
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

__attribute__((target_clones("avx2", "default"))) void blendLayerRowBracketed(std::uint8_t* rgba, const double* low,
                                                                              const double* high, int n,
                                                                              double opacity, LayerBlendMode mode,
                                                                              const rgb& color,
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
