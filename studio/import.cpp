/*
 * Turns user-supplied Base64 pictures into pixels for a render, in two independent steps: one
 * produces an opaque square base image, the other blends a painted overlay onto an existing image.
 * Both go through the same gates in order: Base64 decoding under a byte limit, a signature check,
 * a look at the dimensions the header declares, the full decode, then a check of the real
 * dimensions. The first gate that fails returns its error, so the sampling loops run only on
 * pictures that passed them all.
 */
#include "studio/import.h"

#include <cmath>

#include "common/limits.h"
#include "imaging/gif.h"
#include "imaging/jpeg.h"
#include "imaging/png.h"
#include "imaging/probe.h"
#include "studio/base64.h"

namespace {

// One colour per sampled pixel, alpha set to 255.
Image stretch(const Image& src, int n, bool blackWhenTransparent) {
  Image out;
  out.width = n;
  out.height = n;
  out.rgba.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * 4);
  const std::int64_t W = src.width, H = src.height;
  for (int y = 0; y < n; ++y) {
    // Integer division picks the source row and stays below H because y < n: with H = 5 and n = 3,
    // rows 0, 1, 2 read source rows 0, 1, 3.
    const std::int64_t sy = static_cast<std::int64_t>(y) * H / n;
    std::uint8_t* o = out.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(n) * 4;
    for (int x = 0; x < n; ++x, o += 4) {
      const std::int64_t sx = static_cast<std::int64_t>(x) * W / n;
      const std::uint8_t* s = src.rgba.data() + static_cast<std::size_t>(sy * W + sx) * 4;
      if (blackWhenTransparent && s[3] == 0) {
        o[0] = o[1] = o[2] = 0;
      } else {
        o[0] = s[0];
        o[1] = s[1];
        o[2] = s[2];
      }
      o[3] = 255;
    }
  }
  return out;
}

bool importSizeAllowed(std::int64_t w, std::int64_t h) {
  return w >= limits::kImportMinEdge && h >= limits::kImportMinEdge && w * h <= limits::kImportPixels;
}

}  // namespace

Result<Image> importStudioImage(int n, const StudioRequest& recipe) {
  std::optional<std::string> file = decodeBase64(recipe.InputImage, limits::kImportBytes);
  if (!file) return err("Invalid imported image");
  // This view borrows the bytes held by file, which must stay alive until decoding is done.
  const std::string_view data = *file;

  const bool png = isPNG(data), jpeg = isJPEG(data), gif = isGIF(data);
  if (!png && !jpeg && !gif) return err("Import PNG, JPEG, or GIF images");
  // A header that already declares too many pixels is refused before anything is decoded.
  if (auto declared = probeSignedPicture(data);
      declared && declared->width * declared->height > limits::kImportPixels)
    return err("Imported source dimensions not supported");

  Result<Image> decoded = png ? decodePNG(data) : jpeg ? decodeJPEG(data) : decodeGIF(data);
  if (!decoded) return err("Import PNG, JPEG, or GIF images");
  const Image& src = *decoded;
  // Still needed after the probe, which may yield nothing and tests only the pixel count, not the
  // minimum edge.
  if (!importSizeAllowed(src.width, src.height)) return err("Imported source dimensions not supported");
  // A GIF's transparent index has no colour of its own: it comes out black.
  return stretch(src, n, gif);
}

Result<Image> blendStudioPaint(Image image, std::string_view paintPNG) {
  if (paintPNG.empty()) return image;
  std::optional<std::string> file = decodeBase64(paintPNG, limits::kPaintBytes);
  if (!file) return err("Invalid paint layer");
  if (!isPNG(*file)) return err("Paint layer must be PNG");
  if (auto declared = probeSignedPicture(*file);
      declared && (declared->width > limits::kPaintMaxEdge || declared->height > limits::kPaintMaxEdge))
    return err("Invalid paint dimensions");
  Result<Image> decoded = decodePNG(*file);
  if (!decoded) return err("Paint layer must be PNG");
  const Image& paint = *decoded;
  const std::int64_t P = paint.width, Q = paint.height;
  // The lower bound matters to the loops below: an overlay without pixels would leave them nothing
  // to read.
  if (P < 1 || Q < 1 || P > limits::kPaintMaxEdge || Q > limits::kPaintMaxEdge) return err("Invalid paint dimensions");

  const std::int64_t W = image.width, H = image.height;
  for (std::int64_t y = 0; y < H; ++y) {
    // The overlay is stretched to the image's size, whatever its proportions: with Q = 2 and H =
    // 4, rows 0 and 1 read overlay row 0, rows 2 and 3 row 1.
    const std::int64_t py = y * Q / H;
    std::uint8_t* o = image.rgba.data() + static_cast<std::size_t>(y * W) * 4;
    for (std::int64_t x = 0; x < W; ++x, o += 4) {
      const std::int64_t px = x * P / W;
      const std::uint8_t* s = paint.rgba.data() + static_cast<std::size_t>(py * P + px) * 4;
      if (s[3] == 0) continue;
      const double alpha = static_cast<double>(s[3]) / 255;
      for (int c = 0; c < 3; ++c) {
        // For paint 201 at alpha 128 over 100, this gives about 150.7, stored as 150. The image's
        // own alpha is never written.
        const double blended = static_cast<double>(s[c]) * alpha + static_cast<double>(o[c]) * (1 - alpha);
        o[c] = static_cast<std::uint8_t>(blended);  // truncated toward zero, not rounded
      }
    }
  }
  return image;
}
