// The imported base image of a recipe (style "import") and the painted overlay blended over a render.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "imaging/image.h"
#include "studio/recipe.h"

// The recipe's InputImage decoded and stretched to n x n by nearest-neighbour sampling, every alpha
// 255 (the source's colour values are kept, its transparency dropped).
Result<Image> importStudioImage(int n, const StudioRequest& recipe);

// The image with the Base64 PNG overlay blended over it by the overlay's alpha (truncating, in
// double precision); the image itself when paintPNG is empty.
Result<Image> blendStudioPaint(Image image, std::string_view paintPNG);
