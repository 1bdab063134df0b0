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

  // Rows [first, last) of the n x n image into rgba (row y at rgba + 4 n y, opaque): the pixel at
  // every pixel centre, with the noise worked out a row at a time.
  void paintRows(int n, int first, int last, std::uint8_t* rgba) const;

 private:
  template <class FieldsT>
  Pixel paint(double u, double v, FieldsT& fields) const;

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

