// Four lanes of doubles are wider than the baseline x86-64 registers, and a call passes them one way
// in the AVX2 build of blendLayerRow and another way in the baseline one: every function that takes
// or returns lanes is therefore always inlined into blendLayerRow (at every optimisation level) and
// takes and gives them by reference, so that no lanes cross a call by value (Clang refuses that
// outright), and the compiler's note about that calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "studio/layer_blend.h"

#include "studio/lane_words.h"
#include "studio/processor.h"

#include <algorithm>
#include <cstring>

namespace {

using Lanes = double __attribute__((vector_size(32)));           // one channel of four pixels
using Quad = std::int32_t __attribute__((vector_size(16)));      // four pixels as RGBA words, or four ints
using WideInts = std::int64_t __attribute__((vector_size(32)));  // the bits of four doubles

constexpr int kLanes = 4;

// The row blend gathers the groups of four pixels it draws a block of groups at a time, without a
// branch per group (the zeros of a mask row, as of grain's or corrosion's, come and go too
// irregularly to be predicted), then blends them one after the other.
constexpr int kGroupsPerBlock = 64;

using lane_words::absLanes;
using lane_words::anySet;

// Which build of the row functions an inline function is part of (see studio/processor.h): the AVX2
// one may use AVX2 instructions that do the same operation as the baseline's several.
enum class Isa { Baseline, Avx2 };

// The four words as doubles (exactly: every int32 is a double). GCC makes the vector extension's
// conversion two conversions of two words and a shuffle; the AVX2 build converts all four with one
// instruction, written out because its intrinsic cannot be inlined into a function built for both.
// (Clang converts all four at once by itself.)
template <Isa I>
[[gnu::always_inline]] inline void wordsToLanes(const Quad& words, Lanes& out) {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
  if constexpr (I == Isa::Avx2) {
    asm("vcvtdq2pd %1, %0" : "=x"(out) : "x"(words));
    return;
  }
#endif
  out = __builtin_convertvector(words, Lanes);
}

constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 * 2^52: adding and subtracting it rounds to an integer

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

// -1 in the words whose lane of t is above 0, 0 in the others: the comparison's lanes narrowed by
// converting -1.0 and 0.0 (one conversion rather than a shuffle of halves).
[[gnu::always_inline]] inline Quad drawnWords(const Lanes& t) {
  const Lanes zero = {0, 0, 0, 0};
  const Lanes drawn = t > 0.0 ? zero - 1.0 : zero;
  return __builtin_convertvector(drawn, Quad);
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
// were. Within (see colorWithinBytes) leaves out channel8's limits, and keeps the pixels that are not
// drawn by their weight of 0 alone: for every mode but softlight (never Within) the mode's value Lp
// does not depend on the weight and lies within 0..255, so (Lp - b) * 0 is 0 or -0, b plus that is b,
// and the rounding of the whole number b + 0.5 gives back the byte b. Only their alpha is left to
// keep.
template <Isa I, LayerBlendMode Mode, bool Within>
[[gnu::always_inline]] inline Quad blendQuad(Quad pixels, const Lanes& t, const LayerLanes& L) {
  const Lanes zero = {0, 0, 0, 0};
  // clamp(t, 0, 1) where t > 0; the other lanes (NaN too) keep their pixels, so their weight only
  // has to keep the arithmetic defined (and, Within, to be 0).
  Lanes w = t > 0.0 ? t : zero;
  w = w > 1.0 ? zero + 1.0 : w;
  constexpr auto kAlpha = static_cast<std::int32_t>(0xFF000000u);
  Quad out = pixels & 0;
  if constexpr (!Within) out = out | kAlpha;
  for (int c = 0; c < 3; ++c) {
    Lanes b;
    wordsToLanes<I>((pixels >> (8 * c)) & 0xFF, b);
    Lanes v;
    blendChannelInto(Mode, b, L.channel[c], w, v);
    out = out | ((Within ? rounded8Lanes(v) : channel8Lanes(v)) << (8 * c));
  }
  const Quad drawn = drawnWords(t);
  if constexpr (Within) return out | ((pixels | drawn) & kAlpha);  // 255 where drawn, else the pixel's alpha
  return drawn != 0 ? out : pixels;
}

// Whether every lane of m is 0 or -0 (NaN is not). The AVX2 build (with GCC) gathers the sign bits
// of the lanes' comparison with one instruction, written out for the reason wordsToLanes gives; the
// others narrow the comparison by converting -1.0 and 0.0 to four words (one conversion) and test
// the words together.
template <Isa I>
[[gnu::always_inline]] inline bool allZeroLanes(const Lanes& m) {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
  if constexpr (I == Isa::Avx2) {
    const WideInts nonZero = m != 0.0;  // -1 in the lanes that are not 0
    int signs;
    asm("vmovmskpd %1, %0" : "=r"(signs) : "x"(nonZero));
    return signs == 0;
  }
#endif
  const Lanes zero = {0, 0, 0, 0};
  const Quad nonZero = __builtin_convertvector(m != 0.0 ? zero - 1.0 : zero, Quad);
  return !anySet(nonZero);
}

// One pixel the scalar way (the tails of rows).
template <LayerBlendMode Mode>
[[gnu::always_inline]] inline void blendOne(std::uint8_t* px, double t, const double* L) {
  if (!(t > 0)) return;
  const double w = clamp(t, 0, 1);
  for (int c = 0; c < 3; ++c) px[c] = channel8(blendChannelOf(Mode, px[c], L[c], w));
  px[3] = 255;
}

template <Isa I, LayerBlendMode Mode, bool Within>
[[gnu::always_inline]] inline void blendRowWithin(std::uint8_t* rgba, const double* mask, int n, double opacity,
                                                  const rgb& color) {
  const double L[3] = {color.r, color.g, color.b};
  LayerLanes layer;
  layerLanes(L, layer);
  const int whole = n / kLanes * kLanes;  // the columns of whole groups of four
  int x = 0;
  int groups[kGroupsPerBlock];  // the first columns of a block's groups with a mask that is not 0
  while (x < whole) {
    const int end = std::min(whole, x + kGroupsPerBlock * kLanes);
    int count = 0;
    const int first = x;
    for (; x < end; x += kLanes) {
      Lanes m;
      std::memcpy(&m, mask + x, sizeof m);
      groups[count] = x;
      count += allZeroLanes<I>(m) ? 0 : 1;  // masks of 0 (or -0) draw nothing
    }
    const int all = (end - first) / kLanes;
    const bool dense = count * 4 >= all * 3;
    const int blended = dense ? all : count;
    for (int k = 0; k < blended; ++k) {
      const int g = dense ? first + k * kLanes : groups[k];
      Lanes m;
      std::memcpy(&m, mask + g, sizeof m);
      const Lanes t = m * opacity;
      std::uint8_t* px = rgba + static_cast<std::size_t>(g) * 4;
      Quad pixels;
      std::memcpy(&pixels, px, sizeof pixels);
      const Quad out = blendQuad<I, Mode, Within>(pixels, t, layer);
      std::memcpy(px, &out, sizeof out);
    }
  }
  for (; x < n; ++x) blendOne<Mode>(rgba + static_cast<std::size_t>(x) * 4, mask[x] * opacity, L);
}

template <Isa I, LayerBlendMode Mode>
[[gnu::always_inline]] inline void blendRowAs(std::uint8_t* rgba, const double* mask, int n, double opacity,
                                              const rgb& color) {
  const double L[3] = {color.r, color.g, color.b};
  if (Mode != LayerBlendMode::Softlight && colorWithinBytes(L)) {
    blendRowWithin<I, Mode, true>(rgba, mask, n, opacity, color);
  } else {
    blendRowWithin<I, Mode, false>(rgba, mask, n, opacity, color);
  }
}

// Four pixels whose masks m are known only to within spread, for a colour within 0..255 and a mode
// other than softlight (whose blend and rounding each never decrease or never increase as the weight
// grows, the blend changing at most 255 times as much as the weight): the pixels blended with the
// weights m * opacity, and in settled the lanes whose bytes every mask within spread of m gives.
//  - The exact weight t* = m* opacity (m* the exact mask) lies within opacity * spread of
//    t = m * opacity, give or take the rounding of either product (below 2^-52 of 1 each).
//  - Limiting a weight to 0..1 brings no two weights closer than they were.
//  - A channel's value b + (Lp - b) w then moves by at most 255 |w* - w|, give or take the rounding
//    of each step (a few units in the last place of values below 512): within reach = 255 opacity
//    spread + kBlendRoundingAllowance of the value for t, and so does the value plus 0.5 that the
//    rounding truncates. Where that lies farther than reach from every whole number, both truncate
//    to the same byte.
//  - The weight (m - spread) * opacity above reach leaves t* above 0 (the pixel is drawn); the
//    weight (m + spread) * opacity not above 0 leaves t* not above 0 (a positive spread and opacity:
//    each rounding to nearest keeps the sign of what it rounds), and the pixel stays as it was.
template <Isa I, LayerBlendMode Mode>
[[gnu::always_inline]] inline Quad blendQuadNear(Quad pixels, const Lanes& m, double spread, double opacity,
                                                 double reach, const LayerLanes& L, Quad& settled) {
  const Lanes zero = {0, 0, 0, 0};
  const Lanes t = m * opacity;
  const Lanes low = (m - spread) * opacity, high = (m + spread) * opacity;
  const Lanes drawnLanes = low > reach ? zero + 1.0 : zero;  // 1 where surely drawn
  Lanes w = t > 0.0 ? t : zero;
  w = w > 1.0 ? zero + 1.0 : w;
  Quad out = pixels & 0;
  out = out | static_cast<std::int32_t>(0xFF000000u);
  Lanes far = zero + 1.0;  // 1 while every channel so far lies farther than reach from a step
  for (int c = 0; c < 3; ++c) {
    Lanes b;
    wordsToLanes<I>((pixels >> (8 * c)) & 0xFF, b);
    Lanes v;
    blendChannelInto(Mode, b, L.channel[c], w, v);
    const Lanes y = v + 0.5;
    const Lanes nearest = (y + kRoundingShift) - kRoundingShift;  // y within 0..256: exact
    const Lanes gap = y - nearest;
    // |gap|, its sign bit cleared (one operation; -0 gives 0 and NaN stays NaN, which compare alike)
    Lanes size;
    absLanes(gap, size);
    far = size > reach ? far : zero;
    out = out | (__builtin_convertvector(y, Quad) << (8 * c));
  }
  const Quad drawn = __builtin_convertvector(drawnLanes * far, Quad);  // 1 where drawn and settled
  // -1 in the words where the pixel surely stays: the comparison narrowed by converting -1.0 and 0.0
  const Quad stays = __builtin_convertvector(high <= 0.0 ? zero - 1.0 : zero, Quad);
  settled = drawn | stays;
  return drawn != 0 ? out : pixels;
}

template <Isa I, LayerBlendMode Mode>
[[gnu::always_inline]] inline void blendNearAs(std::uint8_t* rgba, const double* mask, double spread, int n,
                                               double opacity, const rgb& color, std::vector<int>& unsettled) {
  const double L[3] = {color.r, color.g, color.b};
  if (Mode == LayerBlendMode::Softlight || !colorWithinBytes(L) || !(opacity > 0) || !(spread >= 0)) {
    for (int x = 0; x < n; ++x) unsettled.push_back(x);
    return;
  }
  LayerLanes layer;
  layerLanes(L, layer);
  const double reach = 255 * (opacity * spread) + kBlendRoundingAllowance;
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    Lanes m;
    std::memcpy(&m, mask + x, sizeof m);
    std::uint8_t* px = rgba + static_cast<std::size_t>(x) * 4;
    Quad pixels;
    std::memcpy(&pixels, px, sizeof pixels);
    Quad settled;
    const Quad out = blendQuadNear<I, Mode>(pixels, m, spread, opacity, reach, layer, settled);
    std::memcpy(px, &out, sizeof out);
    const Quad unsettledWords = settled == 0;  // -1 in the words of the pixels left unsettled
    if (anySet(unsettledWords)) {
      for (int k = 0; k < kLanes; ++k) {
        if (settled[k] == 0) unsettled.push_back(x + k);
      }
    }
  }
  for (; x < n; ++x) unsettled.push_back(x);
}

template <Isa I>
[[gnu::always_inline]] inline void blendLayerRowNearIn(std::uint8_t* rgba, const double* mask, double spread, int n,
                                                       double opacity, LayerBlendMode mode, const rgb& color,
                                                       std::vector<int>& unsettled) {
  switch (mode) {
    case LayerBlendMode::Normal:
      return blendNearAs<I, LayerBlendMode::Normal>(rgba, mask, spread, n, opacity, color, unsettled);
    case LayerBlendMode::Multiply:
      return blendNearAs<I, LayerBlendMode::Multiply>(rgba, mask, spread, n, opacity, color, unsettled);
    case LayerBlendMode::Screen:
      return blendNearAs<I, LayerBlendMode::Screen>(rgba, mask, spread, n, opacity, color, unsettled);
    case LayerBlendMode::Overlay:
      return blendNearAs<I, LayerBlendMode::Overlay>(rgba, mask, spread, n, opacity, color, unsettled);
    case LayerBlendMode::Softlight:
      return blendNearAs<I, LayerBlendMode::Softlight>(rgba, mask, spread, n, opacity, color, unsettled);
  }
}

template <Isa I>
[[gnu::always_inline]] inline void blendLayerRowIn(std::uint8_t* rgba, const double* mask, int n, double opacity,
                                                  LayerBlendMode mode, const rgb& color) {
  switch (mode) {
    case LayerBlendMode::Normal:
      return blendRowAs<I, LayerBlendMode::Normal>(rgba, mask, n, opacity, color);
    case LayerBlendMode::Multiply:
      return blendRowAs<I, LayerBlendMode::Multiply>(rgba, mask, n, opacity, color);
    case LayerBlendMode::Screen:
      return blendRowAs<I, LayerBlendMode::Screen>(rgba, mask, n, opacity, color);
    case LayerBlendMode::Overlay:
      return blendRowAs<I, LayerBlendMode::Overlay>(rgba, mask, n, opacity, color);
    case LayerBlendMode::Softlight:
      return blendRowAs<I, LayerBlendMode::Softlight>(rgba, mask, n, opacity, color);
  }
}

// Built for the baseline and for AVX2 (see studio/processor.h): the lanes' operations are the same
// IEEE operations either way (and never contracted), so the bytes are too.
VANTOREL_AVX2 void blendLayerRowNearAvx2(std::uint8_t* rgba, const double* mask, double spread, int n, double opacity,
                                         LayerBlendMode mode, const rgb& color, std::vector<int>& unsettled) {
  blendLayerRowNearIn<Isa::Avx2>(rgba, mask, spread, n, opacity, mode, color, unsettled);
}

void blendLayerRowNearBaseline(std::uint8_t* rgba, const double* mask, double spread, int n, double opacity,
                               LayerBlendMode mode, const rgb& color, std::vector<int>& unsettled) {
  blendLayerRowNearIn<Isa::Baseline>(rgba, mask, spread, n, opacity, mode, color, unsettled);
}

VANTOREL_AVX2 void blendLayerRowAvx2(std::uint8_t* rgba, const double* mask, int n, double opacity,
                                     LayerBlendMode mode, const rgb& color) {
  blendLayerRowIn<Isa::Avx2>(rgba, mask, n, opacity, mode, color);
}

void blendLayerRowBaseline(std::uint8_t* rgba, const double* mask, int n, double opacity, LayerBlendMode mode,
                           const rgb& color) {
  blendLayerRowIn<Isa::Baseline>(rgba, mask, n, opacity, mode, color);
}

}  // namespace

void blendLayerRow(std::uint8_t* rgba, const double* mask, int n, double opacity, LayerBlendMode mode,
                   const rgb& color) {
  if (processorHasAvx2()) return blendLayerRowAvx2(rgba, mask, n, opacity, mode, color);
  blendLayerRowBaseline(rgba, mask, n, opacity, mode, color);
}

void blendLayerRowNear(std::uint8_t* rgba, const double* mask, double spread, int n, double opacity,
                       LayerBlendMode mode, const rgb& color, std::vector<int>& unsettled) {
  if (processorHasAvx2()) return blendLayerRowNearAvx2(rgba, mask, spread, n, opacity, mode, color, unsettled);
  blendLayerRowNearBaseline(rgba, mask, spread, n, opacity, mode, color, unsettled);
}
