// The live preview: a request body read as one recipe, checked, rendered and answered as PNG.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/memory_budget.h"
#include "common/reply.h"
#include "common/result.h"
#include "studio/recipe.h"

// The body (already cut at the studio body limit) decoded as a recipe and checked; the first
// error met, the decoder's or the check's.
Result<StudioRequest> studioRequest(std::string_view body);

// The preview edge of a native size: the smaller of 4 x size and 512.
std::int64_t previewEdge(std::int64_t size);

// The whole answer to a preview body: 400 with the message for any error, else 200 with the PNG,
// Content-Type "image/png" and Cache-Control "no-store".
// The memory of the render is reserved from the budget first (waiting while it is spent).
Reply studioPreview(std::string_view body, MemoryBudget& budget);
