/*
 * Reads WAL files in two independent ways. decodeWAL checks the size and all four mip levels, then
 * hands the chosen level's indices to indexedImage, which turns them into RGBA through a table;
 * readWalSurface takes only header fields and never looks at the pixels. Both use the same header
 * offsets.
 */
#include "imaging/wal.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/byte_reader.h"
#include "common/limits.h"

namespace {

constexpr std::uint32_t kMaxWalSide = 8192;
// Header fields: the size of level 0, the four levels' offsets, the surface fields.
constexpr std::size_t kWidthAt = 32, kHeightAt = 36, kOffsetsAt = 40;
constexpr std::size_t kNextAt = 56, kNameBytes = 32, kFlagsAt = 88, kContentsAt = 92, kValueAt = 96;

}  // namespace

Image indexedImage(std::span<const std::uint8_t> indices, int width, int height, const std::optional<Palette>& palette) {
  // One RGBA word per index, built once per call, so that each pixel is a single table look-up.
  std::array<std::array<std::uint8_t, 4>, 256> table;
  for (int v = 0; v < 256; ++v) {
    if (palette) {
      // The palette is a flat run of red, green, blue triples: index 2 reads bytes 6, 7 and 8.
      table[v] = {(*palette)[3 * v], (*palette)[3 * v + 1], (*palette)[3 * v + 2], 255};
    } else {
      const auto g = static_cast<std::uint8_t>(v);
      table[v] = {g, g, g, 255};
    }
  }
  Image image;
  image.width = width;
  image.height = height;
  const std::size_t count = std::size_t(width) * std::size_t(height);
  image.rgba.resize(count * 4);
  std::uint8_t* out = image.rgba.data();
  // The smaller of the two counts, so that neither the indices nor the picture is overrun if they
  // disagree.
  const std::size_t n = count < indices.size() ? count : indices.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(out + 4 * i, table[indices[i]].data(), 4);
  }
  return image;
}

Result<Image> decodeWAL(std::string_view data, int mip, const std::optional<Palette>& palette) {
  const ByteReader in(data);
  const auto header = in.sub(0, kWalHeaderBytes);
  if (!header) return err("invalid WAL header");
  const std::uint32_t width = header->le32(kWidthAt).value_or(0);
  const std::uint32_t height = header->le32(kHeightAt).value_or(0);
  if (width == 0 || height == 0 || width > kMaxWalSide || height > kMaxWalSide ||
      std::int64_t(width) * std::int64_t(height) > limits::kMaxPixels) {
    return err("invalid WAL size");
  }
  if (mip < 0 || mip > 3) mip = 0;

  ByteReader chosen;
  std::uint32_t chosenW = 0, chosenH = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t lw = width >> i;
    const std::uint32_t lh = height >> i;
    // Each level halves the sides, rounding down, so both must be at least 8: a width of 7 gives 7
    // >> 3 = 0 at level 3 and is refused even when level 0 is wanted.
    if (lw == 0 || lh == 0) return err("invalid WAL mip dimensions");
    const std::uint32_t offset = header->le32(kOffsetsAt + 4 * std::size_t(i)).value_or(0);
    const auto level = in.sub(offset, std::size_t(lw) * std::size_t(lh));
    // A level may not start inside the header and must fit in the file whole. Levels are not
    // compared with each other.
    if (offset < std::uint32_t(kWalHeaderBytes) || !level) return err("WAL mipmap outside file");
    if (i == mip) {
      // The level is only remembered here, because the loop still has to check the later ones.
      chosen = *level;
      chosenW = lw;
      chosenH = lh;
    }
  }
  return indexedImage(std::span<const std::uint8_t>(chosen.bytes(), chosen.size()), int(chosenW), int(chosenH),
                      palette);
}

std::optional<WalSurface> readWalSurface(std::string_view data) {
  const auto header = ByteReader(data).sub(0, kWalHeaderBytes);
  if (!header) return std::nullopt;
  WalSurface s;
  // Sizes are passed on as stored, without decodeWAL's limits, so zero or very large values can
  // come back.
  s.width = header->le32(kWidthAt).value_or(0);
  s.height = header->le32(kHeightAt).value_or(0);
  const std::string_view field = header->text(kNextAt, kNameBytes).value_or("");
  // The name ends at its first zero byte. Without one, find returns npos and min cuts that to the
  // field's length, so all 32 bytes are the name.
  s.next = std::string(field.substr(0, std::min(field.find('\0'), field.size())));
  // The cast keeps the bit pattern: a stored 0xFFFFFFFF becomes -1.
  s.flags = static_cast<std::int32_t>(header->le32(kFlagsAt).value_or(0));
  s.contents = static_cast<std::int32_t>(header->le32(kContentsAt).value_or(0));
  s.value = static_cast<std::int32_t>(header->le32(kValueAt).value_or(0));
  return s;
}
