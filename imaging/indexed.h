// An image of at most 256 distinct colours as a colour table and one index a pixel: how a palette
// texture (WAL, PCX) and its thumbnail travel as an indexed PNG, a third of the bytes and exact.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/image.h"

// The most colours an indexed image holds (8-bit indices).
inline constexpr std::size_t kMaxIndexedColours = 256;

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::array<std::uint8_t, 4>> colours;  // RGBA, in order of first appearance
  std::vector<std::uint8_t> indices;                  // width * height, rows from the top
  bool opaque = true;                                 // every colour's alpha is 255
};

// The image as colours and indices, or nothing when it has more than 256 distinct RGBA values.
// Every pixel's index names exactly its own RGBA value.
std::optional<IndexedImage> indexColours(const Image& image);
