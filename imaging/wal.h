// WAL textures: palette-index pixels with four mip levels, and the palette-to-RGBA conversion they share with PCX.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"
#include "imaging/image.h"
#include "imaging/palette.h"

// Size of the WAL header; mip level 0 of files this program writes starts here.
inline constexpr int kWalHeaderBytes = 100;

// One palette index per pixel in row order -> an opaque RGBA image. Without a palette the index is
// the grey level. indices.size() must be width * height.
Image indexedImage(std::span<const std::uint8_t> indices, int width, int height, bool hasPalette,
                   const Palette& palette);

// Decodes one mip level (0..3; anything else means 0) of a whole WAL file. All four levels are
// checked whichever is asked for.
Result<Image> decodeWAL(std::string_view data, bool hasPalette, int mip, const Palette& palette);
