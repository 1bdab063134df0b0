// Image: a decoded picture, width x height pixels of 8-bit R, G, B, non-premultiplied A, rows from the top.
#pragma once

#include <cstdint>
#include <vector>

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};
