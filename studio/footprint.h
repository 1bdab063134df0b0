// The memory a studio preview or pack export may hold at its peak, estimated from its recipes before
// any rendering, for the caller's memory budget.
#pragma once

#include <cstdint>

#include "studio/recipe.h"

// A preview: the render at the preview edge with its layers, paint and PNG, and the imported source.
std::int64_t previewFootprint(const StudioRequest& recipe);

// A pack export: the textures made at once (one per worker) at their master size, every texture's
// members kept until the archive is assembled, the archive itself and the contact sheet.
std::int64_t packFootprint(const StudioPackRequest& request);
