// Format dispatch: which format words are images, and raw file bytes -> decoded image.
#pragma once

#include <string_view>

#include "common/result.h"
#include "imaging/image.h"
#include "imaging/palette.h"

// True for "wal", "pcx", "tga", "png", "jpg", "jpeg" and "gif".
bool isImage(std::string_view format);

// Decodes file bytes by format word. PNG, JPEG and GIF are told apart by their signature, not the
// word. The mip level matters only for WAL, the palette only for WAL and PCX.
Result<Image> decodeImage(std::string_view data, std::string_view format, bool hasPalette, int mip,
                          const Palette& palette);
