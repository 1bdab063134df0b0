// libFuzzer target: decodeTGA on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "imaging/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Result<Image> r = decodeTGA(std::string_view(reinterpret_cast<const char*>(data), size));
  // A decoded picture holds exactly four bytes per pixel, 24 for 3 by 2; refused input is a normal
  // outcome.
  if (r.ok() && r->rgba.size() != std::size_t(r->width) * std::size_t(r->height) * 4) __builtin_trap();
  return 0;
}
