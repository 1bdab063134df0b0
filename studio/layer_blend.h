// A geometric layer's colour blended into base pixels: the formula of one channel, and whole rows of
// pixels four at a time with the same operations on each pixel (the same bytes as one at a time).
#pragma once

#include <cstdint>
#include <vector>

#include "studio/color.h"
#include "studio/vocab.h"

// One channel: the base value b and the layer value L (0..255) blended with the weight t (0..1),
// for T a double or a vector of doubles (each lane on its own), written to out. Vectors are taken
// and given by reference, never by value (see layer_blend.cpp).
template <class T>
[[gnu::always_inline]] inline void blendChannelInto(LayerBlendMode mode, const T& b, const T& L, const T& t, T& out) {
  T Lp = L;
  switch (mode) {
    case LayerBlendMode::Multiply:
      Lp = L * b / 255.0;
      break;
    case LayerBlendMode::Screen:
      Lp = 255.0 - ((255.0 - L) * (255.0 - b)) / 255.0;
      break;
    case LayerBlendMode::Overlay:
      Lp = b < 128.0 ? L * (2.0 * b) / 255.0 : 255.0 - (2.0 * (255.0 - b) * (255.0 - L)) / 255.0;
      break;
    case LayerBlendMode::Softlight:
      // The weight enters the mode itself.
      Lp = L * (0.3 * t) + (1.0 - 0.3 * t) * b;
      break;
    case LayerBlendMode::Normal:
      break;
  }
  out = b + (Lp - b) * t;
}

// The same for one double.
[[gnu::always_inline]] inline double blendChannelOf(LayerBlendMode mode, double b, double L, double t) {
  double out;
  blendChannelInto(mode, b, L, t, out);
  return out;
}

// Blends the layer colour into the n pixels of rgba (RGBA, 4 bytes each) with the weight
// mask[x] * opacity limited to 0..1, as layerBlend does pixel by pixel; a pixel whose weight is
// not above 0 stays as it is (alpha too), every other one becomes opaque.
void blendLayerRow(std::uint8_t* rgba, const double* mask, int n, double opacity, LayerBlendMode mode,
                   const rgb& color);

// The most by which rounding inside the blend can move a channel's value before its final rounding
// (a few units in the last place of values below 512, about 1e-13), with room to spare.
inline constexpr double kBlendRoundingAllowance = 1e-9;

// For masks known only to within spread of mask[x] (the exact mask lies between mask[x] - spread
// and mask[x] + spread): blends pixel x as blendLayerRow would with the exact mask where every mask
// in that range gives the bytes that mask[x] gives, and appends the other pixels' x to unsettled,
// leaving them as they are. A pixel is settled when its weight is surely above 0 and every
// channel's value before rounding lies farther from a rounding step than the weight can move it
// (at most 255 times as far as the weight moves, plus kBlendRoundingAllowance), or when its weight
// is surely not above 0 (the pixel stays). With softlight, a colour outside 0..255 or an opacity
// not above 0 every pixel is unsettled.
void blendLayerRowNear(std::uint8_t* rgba, const double* mask, double spread, int n, double opacity,
                       LayerBlendMode mode, const rgb& color, std::vector<int>& unsettled);
