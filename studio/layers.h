// The geometric layer compositor: draws a recipe's layers over a base image.
#pragma once

#include "imaging/image.h"
#include "studio/recipe.h"

// The image with every enabled layer of positive opacity drawn in list order; every pixel a layer
// touches ends with alpha 255. With no such layer the input comes back unchanged, alpha included.
// The recipe has passed checkStudio. Takes the image by value so that the unchanged case moves it
// through without a copy. Pure: safe on any thread.
Image applyCreativeLayers(Image image, const StudioRequest& recipe);

// True once applyCreativeLayers draws layers; while it is false the render refuses a recipe with
// any enabled, visible layer with an error instead of drawing a wrong picture.
bool creativeLayersReady();
