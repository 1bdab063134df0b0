// Four lanes of doubles are wider than the baseline x86-64 registers, and a call passes them one way
// in the AVX2 build of blendLayerRow and another way in the baseline one: every function that takes
// or returns lanes is therefore always inlined into blendLayerRow (at every optimisation level), so
// that no lanes cross a call, and the compiler's note about that calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "studio/layer_blend.h"

#include <cstring>

namespace {

using Lanes = double __attribute__((vector_size(32)));           // one channel of four pixels
using WideMask = std::int64_t __attribute__((vector_size(32)));  // a comparison of Lanes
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

template <LayerBlendMode Mode>
[[gnu::always_inline]] inline void blendRowAs(std::uint8_t* rgba, const double* mask, int n, double opacity,
                                              const rgb& color) {
  const double L[3] = {color.r, color.g, color.b};
  const Lanes zero = {0, 0, 0, 0};
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    Lanes m;
    std::memcpy(&m, mask + x, sizeof m);
    const Lanes t = m * opacity;
    const WideMask drawn = t > 0.0;
    if (!(drawn[0] | drawn[1] | drawn[2] | drawn[3])) continue;
    Lanes w = t < 0.0 ? zero : t;
    w = w > 1.0 ? zero + 1.0 : w;
    std::uint8_t* px = rgba + static_cast<std::size_t>(x) * 4;
    Quad pixels;
    std::memcpy(&pixels, px, sizeof pixels);
    Quad out = pixels & 0;
    out = out | static_cast<std::int32_t>(0xFF000000u);
    for (int c = 0; c < 3; ++c) {
      const Lanes b = __builtin_convertvector((pixels >> (8 * c)) & 0xFF, Lanes);
      out = out | (channel8Lanes(blendChannelOf<Lanes>(Mode, b, zero + L[c], w)) << (8 * c));
    }
    const Quad keep = __builtin_convertvector(drawn, Quad);
    out = keep != 0 ? out : pixels;
    std::memcpy(px, &out, sizeof out);
  }
  for (; x < n; ++x) {
    const double t = mask[x] * opacity;
    if (!(t > 0)) continue;
    const double w = clamp(t, 0, 1);
    std::uint8_t* px = rgba + static_cast<std::size_t>(x) * 4;
    for (int c = 0; c < 3; ++c) px[c] = channel8(blendChannelOf<double>(Mode, px[c], L[c], w));
    px[3] = 255;
  }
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
