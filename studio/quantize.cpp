/*
 * Turns a rendered image into palette indices in two steps: rescaleBox averages it down to the
 * native size, then indexedPalette maps each pixel through a table. makeColorLUT builds that table
 * once per palette, so the search over 255 entries is not repeated for each pixel.
 */
#include "studio/quantize.h"

#include <algorithm>
#include <cstddef>

Image rescaleBox(const Image& image, int w, int h) {
  const std::int64_t sw = image.width;
  const std::int64_t sh = image.height;
  Image out;
  if (w <= 0 || h <= 0) return out;
  out.width = w;
  out.height = h;
  out.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  // resize has already zeroed the pixels, so a short source returns them with alpha 0 too.
  if (sw <= 0 || sh <= 0 || image.rgba.size() < static_cast<std::size_t>(sw * sh * 4)) return out;

  // Column ranges are the same for every row: compute them once.
  std::vector<std::int64_t> x0(static_cast<std::size_t>(w)), x1(static_cast<std::size_t>(w));
  for (std::int64_t x = 0; x < w; ++x) {
    std::int64_t a = x * sw / w;
    std::int64_t b = (x + 1) * sw / w;
    // Enlarging gives empty ranges: with sw 2 and w 4, column 0 gets 0 to 0, widened to 0 to 1.
    // This also keeps the divisor n above zero.
    if (b <= a) b = a + 1;
    x0[static_cast<std::size_t>(x)] = a;
    x1[static_cast<std::size_t>(x)] = b;
  }
  const std::uint8_t* src = image.rgba.data();
  std::uint8_t* dst = out.rgba.data();
  for (std::int64_t y = 0; y < h; ++y) {
    const std::int64_t y0 = y * sh / h;
    std::int64_t y1 = (y + 1) * sh / h;
    if (y1 <= y0) y1 = y0 + 1;
    for (std::int64_t x = 0; x < w; ++x) {
      const std::int64_t a = x0[static_cast<std::size_t>(x)];
      const std::int64_t b = x1[static_cast<std::size_t>(x)];
      std::uint64_t r = 0, g = 0, bl = 0;
      for (std::int64_t sy = y0; sy < y1; ++sy) {
        const std::uint8_t* p = src + (static_cast<std::size_t>(sy) * static_cast<std::size_t>(sw) + static_cast<std::size_t>(a)) * 4;
        for (std::int64_t sx = a; sx < b; ++sx, p += 4) {
          r += p[0];
          g += p[1];
          bl += p[2];
        }
      }
      const std::uint64_t n = static_cast<std::uint64_t>((y1 - y0) * (b - a));
      dst[0] = static_cast<std::uint8_t>(r / n);
      dst[1] = static_cast<std::uint8_t>(g / n);
      dst[2] = static_cast<std::uint8_t>(bl / n);
      dst[3] = 255;
      dst += 4;
    }
  }
  return out;
}

ColorLUT makeColorLUT(const Palette& palette) {
  ColorLUT lut{};
  // The three weighted channel terms depend on one coordinate each: tabulate them per palette entry.
  std::array<std::array<std::int32_t, 255>, 32> dr{}, dg{}, db{};
  for (int c = 0; c < 32; ++c) {
    // The middle of the cell's eight values: cell 0 covers 0 to 7 and gives 4, cell 31 gives 252.
    const int centre = 8 * c + 4;
    for (int n = 0; n < 255; ++n) {
      const int r = centre - palette[3 * n];
      const int g = centre - palette[3 * n + 1];
      const int b = centre - palette[3 * n + 2];
      dr[c][n] = 3 * r * r;
      dg[c][n] = 5 * g * g;
      db[c][n] = 2 * b * b;
    }
  }
  std::array<std::int32_t, 255> rg{};
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      // Red and green stay fixed while blue runs through its 32 cells, so their sum is computed
      // once for all of them.
      for (int n = 0; n < 255; ++n) rg[n] = dr[i][n] + dg[j][n];
      for (int k = 0; k < 32; ++k) {
        const auto& bk = db[k];
        int best = 0;
        std::int32_t bestDist = rg[0] + bk[0];
        for (int n = 1; n < 255; ++n) {
          const std::int32_t d = rg[n] + bk[n];
          if (d < bestDist) {  // strictly closer: on a tie the lower index stays
            bestDist = d;
            best = n;
          }
        }
        // The index must follow the same layout as lutCell, which reads the table.
        lut[static_cast<std::size_t>(i * 1024 + j * 32 + k)] = static_cast<std::uint8_t>(best);
      }
    }
  }
  return lut;
}

std::vector<std::uint8_t> indexedPalette(const Image& image, const ColorLUT& lut, bool dither) {
  const std::size_t w = static_cast<std::size_t>(image.width);
  const std::size_t h = static_cast<std::size_t>(image.height);
  std::vector<std::uint8_t> out(w * h);
  const std::uint8_t* p = image.rgba.data();
  std::uint8_t* o = out.data();
  if (!dither) {
    // Needs four bytes for each of the width x height pixels; alpha is stepped over.
    for (std::size_t i = 0; i < w * h; ++i, p += 4) *o++ = lut[static_cast<std::size_t>(lutCell(p[0], p[1], p[2]))];
    return out;
  }
  for (std::size_t y = 0; y < h; ++y) {
    const int* row = kDitherOffsets[y & 3];
    for (std::size_t x = 0; x < w; ++x, p += 4) {
      const int d = row[x & 3];
      // Without the clamp, 255 + 8 = 263 would give red cell 32, past the end of the table.
      const int r = std::clamp(p[0] + d, 0, 255);
      const int g = std::clamp(p[1] + d, 0, 255);
      const int b = std::clamp(p[2] + d, 0, 255);
      *o++ = lut[static_cast<std::size_t>(lutCell(r, g, b))];
    }
  }
  return out;
}
