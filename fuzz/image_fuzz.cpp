// libFuzzer target: decodeImage under every format word (PNG, JPEG and GIF through their libraries),
// then the thumbnail and the PNG encoding of what decoded; the size read from the header alone must
// be the size decoded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "imaging/decode.h"
#include "imaging/png.h"
#include "imaging/probe.h"
#include "imaging/thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kFormats[] = {"wal", "pcx", "tga", "png", "jpg", "jpeg", "gif", "bmp"};
  if (size < 1) return 0;
  const std::string_view format = kFormats[data[0] % 8];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  Palette palette{};
  const std::optional<PictureSize> probed = probePicture(bytes, format);
  Result<Image> r = decodeImage(bytes, format, data[0] >> 4, palette);
  if (!r.ok()) return 0;
  const int mip = format == "wal" && (data[0] >> 4) <= 3 ? data[0] >> 4 : 0;
  if (!probed || (probed->width >> mip) != r->width || (probed->height >> mip) != r->height) __builtin_trap();
  if (r->rgba.size() != std::size_t(r->width) * std::size_t(r->height) * 4) __builtin_trap();
  // Keep the follow-on work small enough for the fuzzer's pace.
  if (std::int64_t(r->width) * r->height > 1 << 20) return 0;
  const Image small = thumbnail(*r, 220);
  if (small.width > 220 || small.height > 220) __builtin_trap();
  Result<std::string> png = encodePNG(small);
  if (!png.ok()) __builtin_trap();
  return 0;
}
