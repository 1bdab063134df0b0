// Picture sizes read from a file's header alone, before any decoding: what a decode will allocate.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct PictureSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  // Extra bytes per pixel the decoder keeps beside the RGBA picture (palette indices of WAL and
  // PCX, the coefficients of a progressive JPEG).
  std::int64_t workBytesPerPixel = 0;
};

// The picture decodeImage would make of these bytes under this format word (WAL: level 0), read
// from the header as cheaply as possible. Nothing when the header cannot be read; such data fails
// to decode.
std::optional<PictureSize> probePicture(std::string_view data, std::string_view format);

// The same for a PNG, JPEG or GIF file told by its signature alone (for a GIF, the logical screen
// widened by the first frame). Nothing for any other data.
std::optional<PictureSize> probeSignedPicture(std::string_view data);
