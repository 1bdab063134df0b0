// The studio render pipeline: base material (generator or imported image), layers, paint overlay.
#pragma once

#include "common/result.h"
#include "imaging/image.h"
#include "studio/recipe.h"

// An n x n opaque image of the recipe (n from 8 to 1024), or the first error: the recipe check's,
// "Invalid output dimensions", or an import or paint error. The base is painted in bands of rows by as
// many threads as the process may use, each thread drawing the layers over its band as soon as it
// has painted it; the pixels do not depend on the number of threads.
Result<Image> renderStudio(int n, const StudioRequest& recipe);

// The same with a chosen number of threads for the base and its layers (1 paints and draws on the
// calling thread; an imported base has its layers drawn by as many threads as the process may use).
Result<Image> renderStudio(int n, const StudioRequest& recipe, int threads);

// The same for a recipe that has passed checkStudio already (the preview and the pack check each
// recipe once, as they read it): the errors are those after the check.
Result<Image> renderCheckedStudio(int n, const StudioRequest& recipe);
Result<Image> renderCheckedStudio(int n, const StudioRequest& recipe, int threads);
