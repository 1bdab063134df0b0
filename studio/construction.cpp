// Placeholder until the architectural styles are written: the render refuses these styles.
#include "studio/construction.h"

Pixel constructionPixel(double, double, const StudioRequest&) { return {}; }

bool constructionStylesReady() { return false; }
