// Validation of studio recipes: texture names, the recipe check and its colour and layer part.
#pragma once

#include <string_view>

#include "common/result.h"
#include "studio/recipe.h"

// A lower-case ASCII letter followed by 1 to 21 lower-case letters, digits or underscores.
bool validStudioName(std::string_view name);

// The first failing check's message, or success. Ends with checkCreative.
Status checkStudio(const StudioRequest& recipe);

// The custom colours and the geometric layers.
Status checkCreative(const StudioRequest& recipe);
