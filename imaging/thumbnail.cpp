/*
 * Shrinks a picture by copying one source pixel for each thumbnail pixel, without averaging.
 * Source columns are the same for every row, so they are worked out once as byte offsets and
 * reused.
 */
#include "imaging/thumbnail.h"

#include <cstdint>
#include <cstring>
#include <vector>

Image thumbnail(const Image& image, int bound) {
  const int w = image.width;
  const int h = image.height;
  if (w <= bound && h <= bound) return image;
  // Double-precision scale, sides cut (not rounded): 300 x 100 at 220 gives 219 x 73.
  const double scale = h > w ? double(bound) / double(h) : double(bound) / double(w);
  int tw = static_cast<int>(double(w) * scale);
  int th = static_cast<int>(double(h) * scale);
  // A long, thin picture can lose a side: 1000 x 2 at 220 gives a height of 0.44, cut to 0 and
  // raised to 1 here.
  if (tw < 1) tw = 1;
  if (th < 1) th = 1;

  Image out;
  out.width = tw;
  out.height = th;
  out.rgba.resize(std::size_t(tw) * std::size_t(th) * 4);
  // Source column of every thumbnail column, computed once.
  std::vector<std::size_t> columns(static_cast<std::size_t>(tw));
  // As x stays below tw, the column stays below w: x 218 of 219 over 300 gives 298, byte offset
  // 1192.
  for (int x = 0; x < tw; ++x) columns[x] = std::size_t(std::int64_t(x) * w / tw) * 4;
  const std::size_t srcStride = std::size_t(w) * 4;
  std::uint8_t* o = out.rgba.data();
  for (int y = 0; y < th; ++y) {
    const std::uint8_t* row = image.rgba.data() + std::size_t(std::int64_t(y) * h / th) * srcStride;
    for (int x = 0; x < tw; ++x, o += 4) std::memcpy(o, row + columns[x], 4);
  }
  return out;
}
