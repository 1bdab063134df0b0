// Placeholder until the layer compositor is written: the render refuses recipes with layers to draw.
#include "studio/layers.h"

Image applyCreativeLayers(Image image, const StudioRequest&) { return image; }

bool creativeLayersReady() { return false; }
