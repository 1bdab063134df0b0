// GIF decoding through giflib: the first frame, composed on the logical screen, as RGBA.
#pragma once

#include <string_view>

#include "common/result.h"
#include "imaging/image.h"

// True when the data starts with "GIF87a" or "GIF89a".
bool isGIF(std::string_view data);

// Decodes the first frame of a GIF into RGBA (transparent index -> alpha 0). A logical screen of
// more than the pixel limit is refused before any pixel is decoded.
Result<Image> decodeGIF(std::string_view data);
