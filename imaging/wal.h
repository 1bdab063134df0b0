// WAL textures: palette-index pixels with four mip levels, and the palette-to-RGBA conversion they share with PCX.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "imaging/image.h"
#include "imaging/palette.h"

// Size of the WAL header; mip level 0 of files this program writes starts here.
inline constexpr int kWalHeaderBytes = 100;

// One palette index per pixel in row order -> an opaque RGBA image. Without a palette the index is
// the grey level. indices.size() must be width * height.
Image indexedImage(std::span<const std::uint8_t> indices, int width, int height, const std::optional<Palette>& palette);

// Decodes one mip level (0..3; anything else means 0) of a whole WAL file. All four levels are
// checked whichever is asked for.
Result<Image> decodeWAL(std::string_view data, int mip, const std::optional<Palette>& palette);

// The header fields of a WAL that decoding ignores: the next frame of its animation chain and the
// surface values the map compilers copy into a map.
struct WalSurface {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string next;  // the next frame's name, without "textures/" and ".wal"; empty when none
  std::int32_t flags = 0;
  std::int32_t contents = 0;
  std::int32_t value = 0;
};

// The surface fields of a WAL header; nothing when the data is shorter than the header.
std::optional<WalSurface> readWalSurface(std::string_view data);
