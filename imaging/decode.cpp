/*
 * Turns a file name into a format word, and file bytes into an Image by handing them to one
 * decoder. The word alone picks the decoder for WAL, PCX and TGA; for the library formats it only
 * leads to the signature checks. Failures come back as an error in the Result.
 */
#include "imaging/decode.h"

#include <string>

#include "common/limits.h"
#include "common/text.h"
#include "imaging/gif.h"
#include "imaging/jpeg.h"
#include "imaging/pcx.h"
#include "imaging/png.h"
#include "imaging/tga.h"
#include "imaging/wal.h"

std::string formatOf(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const auto rest = name.substr(dot + 1);
  // The last dot may belong to a folder: maps.old/wall leaves old/wall here, and the slash shows
  // that the name itself has no format word.
  if (rest.find('/') != std::string_view::npos || rest.find('\\') != std::string_view::npos) return {};
  return lowerAscii(rest);
}

bool isImage(std::string_view format) {
  return format == "wal" || format == "pcx" || format == "tga" || format == "png" || format == "jpg" ||
         format == "jpeg" || format == "gif";
}

Result<Image> decodeImage(std::string_view data, std::string_view format, int mip, const std::optional<Palette>& palette) {
  if (data.size() > std::size_t(limits::kMaxFileBytes)) return err("image too large");
  if (format == "wal") return decodeWAL(data, mip, palette);
  if (format == "pcx") return decodePCX(data, palette);
  if (format == "tga") return decodeTGA(data);
  if (format == "bmp") return err("BMP not yet supported");
  if (format == "png" || format == "jpg" || format == "jpeg" || format == "gif") {
    // The signature decides, not the name: a PNG saved as .jpg still decodes.
    Result<Image> image = isPNG(data)    ? decodePNG(data)
                          : isJPEG(data) ? decodeJPEG(data)
                          : isGIF(data)  ? decodeGIF(data)
                                         : Result<Image>(err("image: unknown format"));
    // An error goes back as it is, since there is no picture whose width and height could be read
    // below.
    if (!image) return image;
    // The decoders refuse oversized headers before decoding; this guards whatever they return.
    if (std::int64_t(image->width) * image->height > limits::kMaxPixels) {
      return err("image dimensions too large");
    }
    return image;
  }
  return err("unsupported format " + std::string(format));
}
