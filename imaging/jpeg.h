// JPEG decoding through libjpeg-turbo, into 8-bit RGBA.
#pragma once

#include <string_view>

#include "common/result.h"
#include "imaging/image.h"

// True when the data starts with the JPEG start-of-image marker.
bool isJPEG(std::string_view data);

// Decodes a baseline or progressive JPEG (grey, YCbCr, CMYK) into opaque RGBA. Headers claiming more
// than the pixel limit are refused before any pixel is decoded.
Result<Image> decodeJPEG(std::string_view data);
