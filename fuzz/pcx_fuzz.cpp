// libFuzzer target: pcxPalette and decodePCX on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "imaging/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Palette found;
  const bool has = pcxPalette(bytes, found);
  // Without a palette in the input, found must hold only zeros; any other byte stops the run.
  if (!has) {
    for (std::uint8_t v : found) {
      if (v != 0) __builtin_trap();
    }
  }
  // The input's length picks the case: 768 bytes are decoded with a caller's palette, 769 without
  // one.
  const std::optional<Palette> caller = size % 2 == 0 ? std::optional<Palette>(Palette{}) : std::nullopt;
  Result<Image> r = decodePCX(bytes, caller);
  if (r.ok() && r->rgba.size() != std::size_t(r->width) * std::size_t(r->height) * 4) __builtin_trap();
  return 0;
}
