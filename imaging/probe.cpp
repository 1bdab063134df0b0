#include "imaging/probe.h"

#include <algorithm>

#include "imaging/gif.h"
#include "imaging/jpeg.h"
#include "imaging/png.h"

namespace {

unsigned byteAt(std::string_view data, std::size_t at) { return static_cast<unsigned char>(data[at]); }
std::int64_t le16(std::string_view d, std::size_t at) { return byteAt(d, at) | byteAt(d, at + 1) << 8; }
std::int64_t be16(std::string_view d, std::size_t at) { return byteAt(d, at) << 8 | byteAt(d, at + 1); }
std::int64_t le32(std::string_view d, std::size_t at) { return le16(d, at) | le16(d, at + 2) << 16; }
std::int64_t be32(std::string_view d, std::size_t at) { return be16(d, at) << 16 | be16(d, at + 2); }

std::optional<PictureSize> png(std::string_view d) {
  // Signature, then the IHDR chunk: length, "IHDR", width, height.
  if (d.size() < 24 || d.substr(12, 4) != "IHDR") return std::nullopt;
  return PictureSize{be32(d, 16), be32(d, 20), 0};
}

// Walks the markers to the first frame header (SOF0..SOF15 but DHT, JPG and DAC).
std::optional<PictureSize> jpeg(std::string_view d) {
  std::size_t at = 2;
  while (at + 4 <= d.size()) {
    if (byteAt(d, at) != 0xff) {  // stray bytes between segments are skipped, as libjpeg does
      ++at;
      continue;
    }
    const unsigned marker = byteAt(d, at + 1);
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
    const std::size_t length = std::size_t(be16(d, at + 2));
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame) {
      if (at + 10 > d.size()) return std::nullopt;
      const std::int64_t components = byteAt(d, at + 9);
      // Progressive and multi-scan files keep every coefficient (2 bytes) of every component.
      const bool progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
      return PictureSize{be16(d, at + 7), be16(d, at + 5), progressive ? 2 * components : 0};
    }
    // libjpeg skips what a segment's length covers beyond the length itself, nothing when it is
    // shorter than that.
    at += 2 + std::max<std::size_t>(length, 2);
  }
  return std::nullopt;
}

// The logical screen, widened by the first frame as the decoder does.
std::optional<PictureSize> gif(std::string_view d) {
  if (d.size() < 13) return std::nullopt;
  std::int64_t width = le16(d, 6);
  std::int64_t height = le16(d, 8);
  std::size_t at = 13;
  if (byteAt(d, 10) & 0x80) at += 3u << ((byteAt(d, 10) & 7) + 1);  // global colour table
  while (at < d.size()) {
    const unsigned kind = byteAt(d, at);
    if (kind == 0x2c) {  // image descriptor
      if (at + 9 > d.size()) break;
      width = std::max(width, le16(d, at + 1) + le16(d, at + 5));
      height = std::max(height, le16(d, at + 3) + le16(d, at + 7));
      break;
    }
    if (kind != 0x21 || at + 2 > d.size()) break;  // only extensions come before it
    at += 2;
    while (at < d.size() && byteAt(d, at) != 0) at += 1 + byteAt(d, at);  // sub-blocks
    ++at;
  }
  return PictureSize{width, height, 1};
}

}  // namespace

std::optional<PictureSize> probePicture(std::string_view data, std::string_view format) {
  if (format == "wal") {
    if (data.size() < 40) return std::nullopt;
    return PictureSize{le32(data, 32), le32(data, 36), 1};
  }
  if (format == "pcx") {
    if (data.size() < 12) return std::nullopt;
    return PictureSize{le16(data, 8) - le16(data, 4) + 1, le16(data, 10) - le16(data, 6) + 1, 1};
  }
  if (format == "tga") {
    if (data.size() < 18) return std::nullopt;
    return PictureSize{le16(data, 12), le16(data, 14), 0};
  }
  if (format == "png" || format == "jpg" || format == "jpeg" || format == "gif") {
    if (isPNG(data)) return png(data);
    if (isJPEG(data)) return jpeg(data);
    if (isGIF(data)) return gif(data);
  }
  return std::nullopt;
}
