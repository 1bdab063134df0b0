// Colour difference: sRGB to CIELAB (D65) and the CIEDE2000 difference, and how far a palette image
// lies from the true-colour image it was made from.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/image.h"
#include "imaging/palette.h"

struct Lab {
  double L = 0;
  double a = 0;
  double b = 0;
};

// An 8-bit sRGB colour in CIELAB under the D65 white point.
Lab labOf(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The CIEDE2000 difference of two colours (weights kL = kC = kH = 1).
double ciede2000(const Lab& x, const Lab& y);

struct ColorError {
  double mean = 0;
  double max = 0;
};

// Mean and largest CIEDE2000 difference between each pixel of image (alpha ignored) and the palette
// colour of the index at the same place. indices.size() must be width * height; an empty image gives 0.
ColorError paletteError(const Image& image, std::span<const std::uint8_t> indices, const Palette& palette);
