/*
 * Converts RGBA pixels to a colour table and byte indices in one pass, giving up at the 257th
 * distinct colour. A pixel equal to its predecessor reuses that index; others go through a hash
 * table from packed colour to table position.
 */
#include "imaging/indexed.h"

#include <cstring>

namespace {

// Open addressing over packed RGBA values: a table of a power of two, at most a quarter full.
constexpr std::size_t kSlots = 1024;
// Emptiness is marked here, not in the keys, because a key of 0 is a valid colour (transparent
// black).
constexpr std::uint32_t kEmpty = 0xffffffffu;  // a slot's index when unused

std::uint32_t packed(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The shift is tied to kSlots: 32 - 10 = 22 for 1024 slots.
std::size_t slotOf(std::uint32_t v) { return (v * 2654435761u) >> 22; }  // top 10 bits: 0..1023

}  // namespace

std::optional<IndexedImage> indexColours(const Image& image) {
  const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
  if (image.width <= 0 || image.height <= 0 || image.rgba.size() != pixels * 4) return std::nullopt;
  std::array<std::uint32_t, kSlots> keys{};
  std::array<std::uint32_t, kSlots> slotIndex;
  slotIndex.fill(kEmpty);
  IndexedImage out;
  out.width = image.width;
  out.height = image.height;
  out.indices.resize(pixels);
  const std::uint8_t* p = image.rgba.data();
  std::uint32_t last = 0;
  std::uint8_t lastIndex = 0;
  bool haveLast = false;
  for (std::size_t i = 0; i < pixels; ++i, p += 4) {
    const std::uint32_t v = packed(p);
    if (haveLast && v == last) {
      out.indices[i] = lastIndex;
      continue;
    }
    // Probing wraps from slot 1023 to 0 and must end, as at most 256 slots are filled.
    std::size_t s = slotOf(v);
    while (slotIndex[s] != kEmpty && keys[s] != v) s = (s + 1) & (kSlots - 1);
    if (slotIndex[s] == kEmpty) {
      // Tested before inserting, so the last index is 255 and fits a byte.
      if (out.colours.size() == kMaxIndexedColours) return std::nullopt;
      keys[s] = v;
      slotIndex[s] = static_cast<std::uint32_t>(out.colours.size());
      out.colours.push_back({p[0], p[1], p[2], p[3]});
      if (p[3] != 255) out.opaque = false;
    }
    last = v;
    lastIndex = static_cast<std::uint8_t>(slotIndex[s]);
    haveLast = true;
    out.indices[i] = lastIndex;
  }
  return out;
}
