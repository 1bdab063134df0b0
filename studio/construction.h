// The 24 architectural construction styles: five masks per style and one shared colouring stage.
#pragma once

#include <cstdint>
#include <string_view>

#include "studio/color.h"
#include "studio/recipe.h"

// The five masks of one pixel of an architectural style, each mostly 0 or 1 (a sum may exceed 1;
// the colouring stage limits it to 0..1).
struct ConstructionMasks {
  double dark = 0;    // pulls toward the shadow colour
  double rust = 0;    // pulls toward the rust colour
  double edge = 0;    // pulls toward the highlight colour
  double detail = 0;  // pulls toward the highlight colour, stronger with accent
  double signal = 0;  // pulls toward the accent colour
};

// The recipe values a style's masks may read.
struct ConstructionMaskInput {
  std::int64_t seed = 0;
  double fasteners = 0;
};

// The mask formulas of one architectural style.
using ConstructionMaskFn = ConstructionMasks (*)(double u, double v, const ConstructionMaskInput& in);

// The mask formulas of a style id, or nullptr when the id is not one of the 24 architectural styles.
ConstructionMaskFn constructionMaskFn(std::string_view style);

// The masks of a style at (u, v); all 0 for an id that is not architectural.
ConstructionMasks constructionMasks(std::string_view style, double u, double v, const StudioRequest& recipe);

// A recipe's style and working colours resolved once, for drawing many pixels of one render.
// Gives exactly the pixels of constructionPixel. Pure: safe on any thread.
class ConstructionPainter {
 public:
  explicit ConstructionPainter(const StudioRequest& recipe);
  Pixel operator()(double u, double v) const;

  // Rows [first, last) of the n x n image into rgba (row y at rgba + 4 n y, opaque): the pixel at
  // every pixel centre, with the colouring noise worked out a row at a time.
  void paintRows(int n, int first, int last, std::uint8_t* rgba) const;

 private:
  // The pixel with the colouring noise given: noise(43, seed + 15) and noise(93, seed + 31).
  Pixel paint(double u, double v, double tone, double grime) const;

  ConstructionMaskFn masks_;
  ConstructionMaskInput in_;
  StudioColors colors_;
  double wear_;
  double grime_;
  double accent_;
};

// The pixel of an architectural style at the texture coordinate (u, v) (the pixel centre, both in
// (0, 1)). A style id that is not architectural gets all five masks 0: the noisy base with grime.
// Pure: safe on any thread.
Pixel constructionPixel(double u, double v, const StudioRequest& recipe);

