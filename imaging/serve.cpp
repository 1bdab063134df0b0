#include "imaging/serve.h"

#include "common/limits.h"
#include "imaging/decode.h"
#include "imaging/gif.h"
#include "imaging/jpeg.h"
#include "imaging/png.h"
#include "imaging/probe.h"
#include "imaging/thumbnail.h"

namespace {

// The memory estimate: 4 bytes of RGBA per decoded pixel, and at most this many for its PNG: an
// uncompressed preview takes 3 or 4 bytes a pixel, reserved at once; a download's encoder starts
// with half of that and may grow its buffer once, by copying.
constexpr std::int64_t kRGBABytes = 4;
constexpr std::int64_t kPreviewPNGBytes = 4;
constexpr std::int64_t kDownloadPNGBytes = 6;

// Bytes of one decode of these bytes (the picture, the decoder's own buffers) and of the image
// shown, as an RGBA copy when it is a thumbnail, and its PNG.
std::int64_t decodeMemory(std::string_view data, std::string_view format, int mip, bool thumb, std::int64_t pngBytes) {
  // Input the decoders refuse before taking any pixel memory.
  if (data.size() > std::size_t(limits::kMaxFileBytes)) return 0;
  const std::optional<PictureSize> size = probePicture(data, format);
  // A header that cannot be read: WAL, PCX and TGA decoders, and data that is no PNG, JPEG or GIF,
  // fail at once; a library decoder might read further, so it counts as the largest picture.
  const bool library = isPNG(data) || isJPEG(data) || isGIF(data);
  if (!size && !library) return 0;
  std::int64_t width = limits::kMaxPixels, height = 1, work = 0;
  if (size) {
    width = size->width;
    height = size->height;
    work = size->workBytesPerPixel;
    // Headers the decoders refuse before taking any pixel memory.
    if (width <= 0 || height <= 0 || width > limits::kMaxPixels || height > limits::kMaxPixels ||
        width * height > limits::kMaxPixels) {
      return 0;
    }
  }
  const std::int64_t all = width * height;
  if (format == "wal" && mip > 0) {
    width >>= mip;
    height >>= mip;
  }
  const std::int64_t pixels = width * height;
  const std::int64_t decoded = pixels * kRGBABytes + all * work;
  if (thumb && (width > kThumbnailBound || height > kThumbnailBound)) {
    const std::int64_t shown = std::int64_t(kThumbnailBound) * kThumbnailBound;
    return decoded + shown * (kRGBABytes + pngBytes);
  }
  return decoded + pixels * pngBytes;
}

}  // namespace

std::int64_t previewMemory(std::string_view data, std::string_view format, int mip, bool thumb) {
  return decodeMemory(data, format, mip, thumb, kPreviewPNGBytes);
}

std::int64_t exportMemory(std::string_view data, std::string_view format, std::string_view as) {
  if (as == "original") return 0;
  return decodeMemory(data, format, 0, false, kDownloadPNGBytes);
}

Result<std::string> previewPNG(std::string_view data, std::string_view format, int mip, bool thumb,
                               const std::optional<Palette>& palette) {
  Result<Image> image = decodeImage(data, format, mip, palette);
  if (!image) return err(ErrorKind::Undecodable, image.error());
  std::string out;
  const Status encoded = thumb ? encodePNGWith(thumbnail(*image, kThumbnailBound), kViewerPng, out)
                               : encodePNGWith(*image, kViewerPng, out);
  if (!encoded) return err(ErrorKind::Internal, encoded.error());
  return out;
}

Result<std::string> downloadPNG(std::string_view data, std::string_view format, int mip, const std::optional<Palette>& palette) {
  Result<Image> image = decodeImage(data, format, mip, palette);
  if (!image) return err(ErrorKind::Undecodable, image.error());
  // A download is kept: the smaller encoding is worth its time here.
  std::string out;
  if (Status s = encodePNGWith(*image, kDownloadPng, out); !s) return err(ErrorKind::Internal, s.error());
  return out;
}
