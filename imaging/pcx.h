// PCX pictures (8-bit, one plane, run-length encoded) and their trailing 256-colour palette.
#pragma once

#include <string_view>

#include "common/result.h"
#include "imaging/image.h"
#include "imaging/palette.h"

// The trailing palette of a version-5 PCX (pics/colormap.pcx carries the game palette this way).
// True when found; otherwise out is all zero.
bool pcxPalette(std::string_view data, Palette& out);

// Decodes a PCX. The file's own palette wins over the caller's; without either it is a grey ramp.
Result<Image> decodePCX(std::string_view data, const std::optional<Palette>& palette);
