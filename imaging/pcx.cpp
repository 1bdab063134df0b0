#include "imaging/pcx.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "common/byte_reader.h"
#include "common/limits.h"
#include "imaging/wal.h"

namespace {

constexpr std::size_t kPcxHeaderBytes = 128;
constexpr std::size_t kPaletteTrailerBytes = 769;  // the marker 12 and 256 RGB triples
constexpr int kMaxPcxSide = 8192;

// Header fields.
constexpr std::size_t kManufacturerAt = 0, kVersionAt = 1, kEncodingAt = 2, kBitsAt = 3, kPlanesAt = 65;
constexpr std::size_t kXMinAt = 4, kYMinAt = 6, kXMaxAt = 8, kYMaxAt = 10, kBytesPerLineAt = 66;

// True when the header is that of an 8-bit, one-plane, run-length encoded PCX (of this version,
// when one is given).
bool supportedHeader(const ByteReader& header, std::optional<std::uint8_t> version) {
  return header.u8(kManufacturerAt) == 10 && (!version || header.u8(kVersionAt) == version) &&
         header.u8(kEncodingAt) == 1 && header.u8(kBitsAt) == 8 && header.u8(kPlanesAt) == 1;
}

int field16(const ByteReader& header, std::size_t at) { return header.le16(at).value_or(0); }

}  // namespace

bool pcxPalette(std::string_view data, Palette& out) {
  out.fill(0);
  // Longer than 896 bytes: the header, and the marker and palette at the end, 769 bytes before which
  // the marker stands.
  if (data.size() <= kPcxHeaderBytes + kPaletteTrailerBytes - 1) return false;
  const ByteReader in(data);
  if (!supportedHeader(in, 5)) return false;
  const auto trailer = in.sub(data.size() - kPaletteTrailerBytes, kPaletteTrailerBytes);
  if (!trailer || trailer->u8(0) != 12) return false;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = trailer->u8(1 + i).value_or(0);
  return true;
}

Result<Image> decodePCX(std::string_view data, const std::optional<Palette>& palette) {
  const ByteReader in(data);
  const auto header = in.sub(0, kPcxHeaderBytes);
  if (!header || !supportedHeader(*header, std::nullopt)) return err("unsupported PCX encoding");
  const int width = field16(*header, kXMaxAt) - field16(*header, kXMinAt) + 1;
  const int height = field16(*header, kYMaxAt) - field16(*header, kYMinAt) + 1;
  const int bytesPerLine = field16(*header, kBytesPerLineAt);
  if (width <= 0 || height <= 0 || bytesPerLine < width || bytesPerLine > kMaxPcxSide ||
      height > kMaxPcxSide || std::int64_t(width) * height > limits::kMaxPixels) {
    return err("invalid PCX dimensions");
  }

  std::optional<Palette> own(std::in_place);
  const bool hasOwn = pcxPalette(data, *own);
  if (!hasOwn) own = palette;
  // The run-length data: from the header to the palette trailer, or to the end.
  const std::size_t end = hasOwn ? data.size() - kPaletteTrailerBytes : data.size();
  const ByteReader runs = in.sub(kPcxHeaderBytes, end - kPcxHeaderBytes).value_or(ByteReader());

  // The index buffer grows row by row as the data proves itself, so a few bytes that claim a huge
  // window are refused before much memory is taken.
  std::vector<std::uint8_t> indices;
  // The bytes are read through a pointer within the checked range: an optional per byte costs a
  // fifth of the decode's time.
  const std::uint8_t* runBytes = runs.bytes();
  const std::size_t runEnd = runs.size();
  std::size_t pos = 0;
  for (int y = 0; y < height; ++y) {
    indices.resize(std::size_t(y + 1) * std::size_t(width));
    std::uint8_t* row = indices.data() + std::size_t(y) * std::size_t(width);
    int column = 0;
    while (column < bytesPerLine) {
      if (pos >= runEnd) return err("truncated PCX data");
      const std::uint8_t b = runBytes[pos];
      int count = 1;
      std::uint8_t value = b;
      if (b >= 192) {
        count = b & 63;
        if (pos + 1 >= runEnd) return err("truncated PCX run");
        value = runBytes[pos + 1];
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
  return indexedImage(indices, width, height, own);
}
