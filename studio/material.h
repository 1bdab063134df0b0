// The eight industrial material styles: panel, bulkhead, ribbed, floor, grate, trim, ceiling, light.
#pragma once

#include <cstdint>
#include <optional>

#include "studio/color.h"
#include "studio/recipe.h"
#include "studio/vocab.h"

// What a material pixel needs from the recipe, resolved once per render.
struct MaterialContext {
  StudioColors colors;
  std::optional<IndustrialStyle> style;  // nothing for an id that is not industrial
  std::int64_t seed = 0;
  double wear = 0;
  double grime = 0;
  double accent = 0;
  double fasteners = 0;
};

MaterialContext prepareMaterial(const StudioRequest& recipe);

// The pixel of an industrial style at the texture coordinate (u, v) (the pixel centre). For a
// style that is not industrial: the noisy base and the common finish only. Pure.
Pixel materialPixel(double u, double v, const MaterialContext& context);
Pixel materialPixel(double u, double v, const StudioRequest& recipe);

// Rows [first, last) of the n x n image of the material into rgba (row y at rgba + 4 n y, opaque):
// materialPixel at every pixel centre, with the noise worked out a row at a time.
void paintMaterialRows(const MaterialContext& context, int n, int first, int last, std::uint8_t* rgba);
