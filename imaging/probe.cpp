#include "imaging/probe.h"

#include <algorithm>

#include "common/byte_reader.h"
#include "imaging/gif.h"
#include "imaging/jpeg.h"
#include "imaging/png.h"

namespace {

std::optional<PictureSize> png(const ByteReader& d) {
  // Signature, then the IHDR chunk: length, "IHDR", width, height.
  const auto width = d.be32(16), height = d.be32(20);
  if (d.text(12, 4) != "IHDR" || !width || !height) return std::nullopt;
  return PictureSize{*width, *height, 0};
}

// Walks the markers to the first frame header (SOF0..SOF15 but DHT, JPG and DAC).
std::optional<PictureSize> jpeg(const ByteReader& d) {
  std::size_t at = 2;
  while (d.has(at, 4)) {
    if (d.u8(at) != 0xff) {  // stray bytes between segments are skipped, as libjpeg does
      ++at;
      continue;
    }
    const unsigned marker = d.u8(at + 1).value_or(0);
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    // A stuffed zero (FF 00) is skipped like stray data; TEM and RSTn have no length.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    if (marker == 0xd9 || marker == 0xda) return std::nullopt;  // end, or a scan before any frame
    const std::size_t length = d.be16(at + 2).value_or(0);
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame) {
      const auto height = d.be16(at + 5), width = d.be16(at + 7);
      const auto components = d.u8(at + 9);
      if (!height || !width || !components) return std::nullopt;
      // Progressive and multi-scan files keep every coefficient (2 bytes) of every component.
      const bool progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
      return PictureSize{*width, *height, progressive ? 2 * std::int64_t{*components} : 0};
    }
    // libjpeg skips what a segment's length covers beyond the length itself, nothing when it is
    // shorter than that.
    at += 2 + std::max<std::size_t>(length, 2);
  }
  return std::nullopt;
}

// The logical screen, widened by the first frame as the decoder does.
std::optional<PictureSize> gif(const ByteReader& d) {
  const auto screen = d.sub(0, 13);
  if (!screen) return std::nullopt;
  std::int64_t width = screen->le16(6).value_or(0);
  std::int64_t height = screen->le16(8).value_or(0);
  const unsigned flags = screen->u8(10).value_or(0);
  std::size_t at = 13;
  if (flags & 0x80) at += 3u << ((flags & 7) + 1);  // global colour table
  while (const auto kind = d.u8(at)) {
    if (*kind == 0x2c) {  // image descriptor
      const auto frame = d.sub(at + 1, 8);
      if (!frame) break;
      width = std::max<std::int64_t>(width, frame->le16(0).value_or(0) + frame->le16(4).value_or(0));
      height = std::max<std::int64_t>(height, frame->le16(2).value_or(0) + frame->le16(6).value_or(0));
      break;
    }
    if (*kind != 0x21 || !d.has(at, 2)) break;  // only extensions come before it
    at += 2;
    while (const auto block = d.u8(at)) {  // sub-blocks
      if (*block == 0) break;
      at += 1 + *block;
    }
    ++at;
  }
  return PictureSize{width, height, 1};
}

}  // namespace

std::optional<PictureSize> probePicture(std::string_view data, std::string_view format) {
  const ByteReader d(data);
  if (format == "wal") {
    const auto width = d.le32(32), height = d.le32(36);
    if (!width || !height) return std::nullopt;
    return PictureSize{*width, *height, 1};
  }
  if (format == "pcx") {
    const auto header = d.sub(0, 12);
    if (!header) return std::nullopt;
    const auto field = [&](std::size_t at) { return std::int64_t{header->le16(at).value_or(0)}; };
    return PictureSize{field(8) - field(4) + 1, field(10) - field(6) + 1, 1};
  }
  if (format == "tga") {
    const auto header = d.sub(0, 18);
    if (!header) return std::nullopt;
    return PictureSize{header->le16(12).value_or(0), header->le16(14).value_or(0), 0};
  }
  if (format == "png" || format == "jpg" || format == "jpeg" || format == "gif") return probeSignedPicture(data);
  return std::nullopt;
}

std::optional<PictureSize> probeSignedPicture(std::string_view data) {
  const ByteReader d(data);
  if (isPNG(data)) return png(d);
  if (isJPEG(data)) return jpeg(d);
  if (isGIF(data)) return gif(d);
  return std::nullopt;
}
