// libFuzzer target: decodeWAL on arbitrary bytes, with the mip level and palette flag taken from the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "imaging/wal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int mip = int(data[0] % 7) - 1;  // -1 .. 5: out-of-range levels too
  const bool hasPalette = (data[0] & 0x80) != 0;
  Palette palette;
  for (int i = 0; i < 768; ++i) palette[i] = std::uint8_t(i * 7);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  Result<Image> r = decodeWAL(bytes, mip, hasPalette ? std::optional<Palette>(palette) : std::nullopt);
  if (r.ok() && r->rgba.size() != std::size_t(r->width) * std::size_t(r->height) * 4) __builtin_trap();
  return 0;
}
