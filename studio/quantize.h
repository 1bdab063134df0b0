// Reduction to the native size and quantisation to the game palette: box averaging, the 15-bit
// colour lookup table and the 4 x 4 ordered dither.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/image.h"
#include "imaging/palette.h"

// One palette index (0..254) per 15-bit colour cell: (r / 8) * 1024 + (g / 8) * 32 + (b / 8).
using ColorLUT = std::array<std::uint8_t, 32768>;

// The lookup-table cell of an 8-bit colour.
constexpr int lutCell(int r, int g, int b) { return (r >> 3) * 1024 + (g >> 3) * 32 + (b >> 3); }

// Ordered-dither offsets, indexed [row mod 4][column mod 4]: the 4 x 4 Bayer matrix minus 7.
inline constexpr int kDitherOffsets[4][4] = {
    {-7, 1, -5, 3},
    {5, -3, 7, -1},
    {-4, 4, -6, 2},
    {8, 0, 6, -2},
};

// An opaque w x h copy of the image: each output pixel is the floor of the mean of its source box
// (columns x*SW/w up to (x+1)*SW/w, rows likewise; an empty range is the single column or row at
// its start). w = SW, h = SH copies the colours. A size below 1 gives an empty image; an empty or
// short source gives w x h zero bytes.
Image rescaleBox(const Image& image, int w, int h);

// For every cell, the palette index 0..254 nearest to the cell's centre (8i+4, 8j+4, 8k+4) by the
// weighted distance 3 dr^2 + 5 dg^2 + 2 db^2; the lower index wins ties. Index 255 is never chosen.
ColorLUT makeColorLUT(const Palette& palette);

// Palette indices of the image, row by row, through the table after adding the dither offset of
// each pixel's (row mod 4, column mod 4) to its red, green and blue, clamped to 0..255. Without
// dither, each pixel's own colour goes through the table.
std::vector<std::uint8_t> indexedPalette(const Image& image, const ColorLUT& lut, bool dither = true);
