// The twelve creative base materials ("blank", "stone", "wood", ... "tech").
#pragma once

#include <string_view>

#include "studio/color.h"
#include "studio/recipe.h"

// The pixel of a creative material at the texture coordinate (u, v) (the pixel centre, both in
// (0, 1)). Pure: safe on any thread.
Pixel creativeBasePixel(double u, double v, const StudioRequest& recipe);

// True exactly for the twelve creative material ids (exact, case-sensitive).
bool isCreativeBackground(std::string_view style);

// True once creativeBasePixel draws the creative materials; while it is false the render refuses
// those styles with an error instead of drawing a wrong picture.
bool creativeStylesReady();
