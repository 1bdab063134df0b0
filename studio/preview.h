// The live preview: a request body read as one recipe and checked, and the edge it is rendered at.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "studio/recipe.h"

// The body (already cut at the studio body limit) decoded as a recipe and checked; the first
// error met, the decoder's or the check's.
Result<StudioRequest> studioRequest(std::string_view body);

// The preview edge of a native size: the smaller of 4 x size and 512.
std::int64_t previewEdge(std::int64_t size);
