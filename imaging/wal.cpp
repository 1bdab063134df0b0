#include "imaging/wal.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/limits.h"

namespace {

std::uint32_t readU32(std::string_view data, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + at;
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

constexpr std::uint32_t kMaxWalSide = 8192;

}  // namespace

Image indexedImage(std::span<const std::uint8_t> indices, int width, int height, bool hasPalette,
                   const Palette& palette) {
  // One RGBA word per index, built once per call, so that each pixel is a single table look-up.
  std::array<std::array<std::uint8_t, 4>, 256> table;
  for (int v = 0; v < 256; ++v) {
    if (hasPalette) {
      table[v] = {palette[3 * v], palette[3 * v + 1], palette[3 * v + 2], 255};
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
  const std::size_t n = count < indices.size() ? count : indices.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(out + 4 * i, table[indices[i]].data(), 4);
  }
  return image;
}

Result<Image> decodeWAL(std::string_view data, bool hasPalette, int mip, const Palette& palette) {
  if (data.size() < std::size_t(kWalHeaderBytes)) return err("invalid WAL header");
  const std::uint32_t width = readU32(data, 32);
  const std::uint32_t height = readU32(data, 36);
  if (width == 0 || height == 0 || width > kMaxWalSide || height > kMaxWalSide ||
      std::int64_t(width) * std::int64_t(height) > limits::kMaxPixels) {
    return err("invalid WAL size");
  }
  if (mip < 0 || mip > 3) mip = 0;

  std::size_t chosenOffset = 0;
  std::uint32_t chosenW = 0, chosenH = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t lw = width >> i;
    const std::uint32_t lh = height >> i;
    if (lw == 0 || lh == 0) return err("invalid WAL mip dimensions");
    const std::uint32_t offset = readU32(data, 40 + 4 * std::size_t(i));
    if (offset < std::uint32_t(kWalHeaderBytes) || offset > data.size()) {
      return err("WAL mipmap outside file");
    }
    if (data.size() - offset < std::size_t(lw) * std::size_t(lh)) return err("WAL mipmap outside file");
    if (i == mip) {
      chosenOffset = offset;
      chosenW = lw;
      chosenH = lh;
    }
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data()) + chosenOffset;
  return indexedImage(std::span<const std::uint8_t>(bytes, std::size_t(chosenW) * chosenH), int(chosenW),
                      int(chosenH), hasPalette, palette);
}

std::optional<WalSurface> readWalSurface(std::string_view data) {
  if (data.size() < std::size_t(kWalHeaderBytes)) return std::nullopt;
  constexpr std::size_t kNextAt = 56, kNameBytes = 32, kFlagsAt = 88, kContentsAt = 92, kValueAt = 96;
  WalSurface s;
  s.width = readU32(data, 32);
  s.height = readU32(data, 36);
  const std::string_view field = data.substr(kNextAt, kNameBytes);
  s.next = std::string(field.substr(0, std::min(field.find('\0'), field.size())));
  s.flags = static_cast<std::int32_t>(readU32(data, kFlagsAt));
  s.contents = static_cast<std::int32_t>(readU32(data, kContentsAt));
  s.value = static_cast<std::int32_t>(readU32(data, kValueAt));
  return s;
}
