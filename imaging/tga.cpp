/*
 * Decodes a TGA file in three stages: it refuses headers and pixel data it cannot handle, converts
 * the pixels in stored order to RGBA, then moves rows and columns to where the descriptor puts
 * them. Uncompressed data needs one length test; run-length data is walked packet by packet
 * without writing anything. Only then is the image allocated and the data read through a bare
 * pointer, so the conversion loops have no bounds checks of their own and rely on those tests
 * having covered the same bytes.
 */
#include "imaging/tga.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/byte_reader.h"
#include "common/limits.h"

namespace {

constexpr std::size_t kTgaHeaderBytes = 18;
// Header fields.
constexpr std::size_t kIdLengthAt = 0, kColorMapTypeAt = 1, kImageTypeAt = 2, kWidthAt = 12, kHeightAt = 14,
                      kDepthAt = 16, kDescriptorAt = 17;

// Converts one stored pixel (grey; blue, green, red; or blue, green, red, alpha) to RGBA.
inline void storePixel(const std::uint8_t* in, int bytesPerPixel, std::uint8_t* out) {
  if (bytesPerPixel == 1) {
    out[0] = out[1] = out[2] = in[0];
    out[3] = 255;
  } else {
    // Blue is stored first, so the outer bytes trade places: stored 10, 20, 30 becomes red 30,
    // green 20, blue 10.
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = bytesPerPixel == 4 ? in[3] : 255;
  }
}

// Converts count adjacent pixels, with the pixel size chosen once outside the loops. The mapping
// must stay equal to storePixel's, because one run-length picture can pass through both. Any size
// other than 1 or 3 is read as 4 bytes, so callers must pass 1, 3 or 4.
void convertRun(const std::uint8_t* in, std::size_t count, int bytesPerPixel, std::uint8_t* out) {
  switch (bytesPerPixel) {
    case 1:
      for (std::size_t i = 0; i < count; ++i, out += 4) {
        out[0] = out[1] = out[2] = in[i];
        out[3] = 255;
      }
      break;
    case 3:
      for (std::size_t i = 0; i < count; ++i, in += 3, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 255;
      }
      break;
    default:
      for (std::size_t i = 0; i < count; ++i, in += 4, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
      }
  }
}

// Pixels were written in stored order; move them to their places as the descriptor tells.
void orient(Image& image, bool rightToLeft, bool topToBottom) {
  const std::size_t stride = std::size_t(image.width) * 4;
  std::uint8_t* base = image.rgba.data();
  if (!topToBottom) {
    // Bottom row first: swap rows.
    for (int a = 0, b = image.height - 1; a < b; ++a, --b) {
      // The indices meet in the middle, so an odd height keeps its centre row: of 5 rows, 0 swaps
      // with 4 and 1 with 3.
      std::swap_ranges(base + a * stride, base + (a + 1) * stride, base + b * stride);
    }
  }
  if (rightToLeft) {
    for (int y = 0; y < image.height; ++y) {
      std::uint8_t* row = base + y * stride;
      // Whole 4-byte pixels are swapped; reversing the row byte by byte would also reverse the
      // channels.
      for (int a = 0, b = image.width - 1; a < b; ++a, --b) {
        std::uint8_t t[4];
        std::memcpy(t, row + 4 * a, 4);
        std::memcpy(row + 4 * a, row + 4 * b, 4);
        std::memcpy(row + 4 * b, t, 4);
      }
    }
  }
}

// The run-length checks, in order, for every packet up to the last pixel of the pixel data.
Status checkPackets(const ByteReader& pixels, std::size_t total, int bpp) {
  // done counts pixels and pos counts bytes. done never passes total, so total - done below cannot
  // wrap around.
  std::size_t done = 0, pos = 0;
  while (done < total) {
    const auto h = pixels.u8(pos);
    if (!h) return err("truncated TGA RLE");
    // The low seven bits hold the count less one: 0x83 and 0x03 both mean 4 pixels, and 128 is the
    // largest packet.
    const std::size_t count = std::size_t(*h & 127) + 1;
    // Only the picture's total is compared, so a packet may run across the end of a row.
    if (count > total - done) return err("TGA RLE overrun");
    // The header byte plus one pixel for a repeat, or count pixels for a raw packet. At 3 bytes
    // per pixel, 0x83 takes 1 + 3 = 4 bytes and 0x03 takes 1 + 4 * 3 = 13.
    const std::size_t length = 1 + (*h & 128 ? 1 : count) * std::size_t(bpp);
    if (!pixels.has(pos, length)) return err(*h & 128 ? "truncated TGA RLE pixel" : "truncated TGA raw packet");
    pos += length;
    done += count;
  }
  return {};
}

}  // namespace

Result<Image> decodeTGA(std::string_view data) {
  const ByteReader in(data);
  const auto header = in.sub(0, kTgaHeaderBytes);
  if (!header) return err("truncated TGA");
  const std::size_t idLength = header->u8(kIdLengthAt).value_or(0);
  const int colorMapType = header->u8(kColorMapTypeAt).value_or(0);
  const int imageType = header->u8(kImageTypeAt).value_or(0);
  const int width = header->le16(kWidthAt).value_or(0);
  const int height = header->le16(kHeightAt).value_or(0);
  const int depth = header->u8(kDepthAt).value_or(0);
  const int descriptor = header->u8(kDescriptorAt).value_or(0);
  // The product is taken in 64 bits because two 16-bit sides can overflow an int: 65535 x 65535 is
  // 4,294,836,225.
  if (colorMapType != 0 || width == 0 || height == 0 ||
      std::int64_t(width) * height > limits::kMaxPixels) {
    return err("unsupported TGA size or color map");
  }
  if (imageType != 2 && imageType != 3 && imageType != 10 && imageType != 11) {
    return err("unsupported TGA type");
  }
  if (depth != 8 && depth != 24 && depth != 32) return err("unsupported TGA bit depth");
  // After the two checks that follow, grey is 1 byte per pixel and colour is 3 or 4, the sizes
  // convertRun and storePixel expect.
  const bool color = imageType == 2 || imageType == 10;
  if (color && depth == 8) return err("indexed TGA unsupported");
  if (!color && depth != 8) return err("unsupported gray TGA bit depth");
  // The ID field lies between header and pixels, so it must be wholly present before the pixel
  // reader can start behind it.
  if (!in.has(kTgaHeaderBytes, idLength)) return err("truncated TGA ID");

  const int bpp = depth / 8;
  const std::size_t total = std::size_t(width) * std::size_t(height);
  const ByteReader pixels = in.from(kTgaHeaderBytes + idLength);

  if (imageType == 2 || imageType == 3) {
    // Check the length before allocating the image.
    if (!pixels.has(0, total * std::size_t(bpp))) return err("truncated TGA pixels");
  } else {
    // Walk the packet headers first, so that a short or broken file is refused before the image
    // is allocated (a few bytes may claim 20,000,000 pixels).
    Status packets = checkPackets(pixels, total, bpp);
    if (!packets) return err(packets.error());
  }
  // Every byte read below was checked above.
  const std::uint8_t* bytes = pixels.bytes();
  std::size_t pos = 0;
  Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(total * 4);
  std::uint8_t* out = image.rgba.data();

  if (imageType == 2 || imageType == 3) {
    convertRun(bytes + pos, total, bpp, out);
  } else {
    // Every packet was checked above.
    std::size_t done = 0;
    // Steps through the packets with the same counts and lengths as checkPackets; a change to one
    // must be made in the other, or this loop reads or writes outside its buffers.
    while (done < total) {
      const std::uint8_t h = bytes[pos];
      const std::size_t count = std::size_t(h & 127) + 1;
      if (h & 128) {
        std::uint8_t px[4];
        // The repeated pixel is converted once, then copied count times.
        storePixel(bytes + pos + 1, bpp, px);
        std::uint8_t* o = out + done * 4;
        for (std::size_t i = 0; i < count; ++i, o += 4) std::memcpy(o, px, 4);
        pos += 1 + std::size_t(bpp);
      } else {
        convertRun(bytes + pos + 1, count, bpp, out + done * 4);
        pos += 1 + count * std::size_t(bpp);
      }
      done += count;
    }
  }
  // A descriptor of 0 means bottom row first, so rows are swapped; 32 leaves the picture as
  // stored; 48 mirrors each row only.
  orient(image, (descriptor & 16) != 0, (descriptor & 32) != 0);
  return image;
}
