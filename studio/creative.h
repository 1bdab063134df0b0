// The twelve creative base materials ("blank", "stone", "wood", ... "tech").
#pragma once

#include <cstdint>
#include <string_view>

#include "studio/color.h"
#include "studio/recipe.h"
#include "studio/vocab.h"

// The material of a style id (Other when the id is not one of the twelve).
CreativeMaterial creativeMaterial(std::string_view style);

// A recipe's material and working colours resolved once, for drawing many pixels of one render.
// Gives exactly the pixels of creativeBasePixel. Pure: safe on any thread.
class CreativePainter {
 public:
  explicit CreativePainter(const StudioRequest& recipe);
  Pixel operator()(double u, double v) const;

 private:
  CreativeMaterial material_;
  StudioColors colors_;
  std::int64_t seed_;
  double wear_;
  double grime_;
};

// The pixel of a creative material at the texture coordinate (u, v) (the pixel centre, both in
// (0, 1)). Pure: safe on any thread.
Pixel creativeBasePixel(double u, double v, const StudioRequest& recipe);

// True exactly for the twelve creative material ids (exact, case-sensitive).
bool isCreativeBackground(std::string_view style);

