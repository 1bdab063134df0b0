#include "imaging/pcx.h"

#include <cstdint>
#include <vector>

#include "common/limits.h"
#include "imaging/wal.h"

namespace {

constexpr std::size_t kPcxHeaderBytes = 128;
constexpr std::size_t kPaletteTrailerBytes = 769;  // the marker 12 and 256 RGB triples
constexpr int kMaxPcxSide = 8192;

std::uint8_t byteAt(std::string_view data, std::size_t at) { return static_cast<std::uint8_t>(data[at]); }

int readU16(std::string_view data, std::size_t at) { return byteAt(data, at) | byteAt(data, at + 1) << 8; }

}  // namespace

bool pcxPalette(std::string_view data, Palette& out) {
  out.fill(0);
  // Longer than 896 bytes: the header, and the marker and palette at the end, 769 bytes before which
  // the marker stands.
  if (data.size() <= kPcxHeaderBytes + kPaletteTrailerBytes - 1) return false;
  if (byteAt(data, 0) != 10 || byteAt(data, 1) != 5 || byteAt(data, 2) != 1 || byteAt(data, 3) != 8 ||
      byteAt(data, 65) != 1) {
    return false;
  }
  if (byteAt(data, data.size() - kPaletteTrailerBytes) != 12) return false;
  const std::size_t from = data.size() - 768;
  for (std::size_t i = 0; i < 768; ++i) out[i] = byteAt(data, from + i);
  return true;
}

Result<Image> decodePCX(std::string_view data, bool hasPalette, const Palette& palette) {
  if (data.size() < kPcxHeaderBytes || byteAt(data, 0) != 10 || byteAt(data, 2) != 1 ||
      byteAt(data, 3) != 8 || byteAt(data, 65) != 1) {
    return err("unsupported PCX encoding");
  }
  const int width = readU16(data, 8) - readU16(data, 4) + 1;
  const int height = readU16(data, 10) - readU16(data, 6) + 1;
  const int bytesPerLine = readU16(data, 66);
  if (width <= 0 || height <= 0 || bytesPerLine < width || bytesPerLine > kMaxPcxSide ||
      height > kMaxPcxSide || std::int64_t(width) * height > limits::kMaxPixels) {
    return err("invalid PCX dimensions");
  }

  Palette own;
  const bool hasOwn = pcxPalette(data, own);
  const Palette& usePalette = hasOwn ? own : palette;
  const bool useFlag = hasOwn ? true : hasPalette;
  const std::size_t end = hasOwn ? data.size() - kPaletteTrailerBytes : data.size();

  // The index buffer grows row by row as the data proves itself, so a few bytes that claim a huge
  // window are refused before much memory is taken.
  std::vector<std::uint8_t> indices;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  std::size_t pos = kPcxHeaderBytes;
  for (int y = 0; y < height; ++y) {
    indices.resize(std::size_t(y + 1) * std::size_t(width));
    std::uint8_t* row = indices.data() + std::size_t(y) * std::size_t(width);
    int column = 0;
    while (column < bytesPerLine) {
      if (pos >= end) return err("truncated PCX data");
      const std::uint8_t b = bytes[pos];
      int count = 1;
      std::uint8_t value = b;
      if (b >= 192) {
        count = b & 63;
        if (pos + 1 >= end) return err("truncated PCX run");
        value = bytes[pos + 1];
        pos += 2;
      } else {
        pos += 1;
      }
      if (count > bytesPerLine - column) return err("PCX run overflows row");
      // Bytes at columns from the width to the end of the line are decoded and dropped.
      const int stop = column + count;
      const int visible = stop < width ? stop : width;
      for (int x = column; x < visible; ++x) row[x] = value;
      column = stop;
    }
  }
  return indexedImage(indices, width, height, useFlag, usePalette);
}
