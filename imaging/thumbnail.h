// Thumbnails: nearest-neighbour reduction so that neither side exceeds a bound.
#pragma once

#include "imaging/image.h"

// The grid's thumbnail bound in pixels.
inline constexpr int kThumbnailBound = 220;

// Returns the image unchanged when both sides fit the bound; never enlarges.
Image thumbnail(const Image& image, int bound);
