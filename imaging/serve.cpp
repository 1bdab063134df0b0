#include "imaging/serve.h"

#include "common/limits.h"
#include "imaging/decode.h"
#include "imaging/gif.h"
#include "imaging/jpeg.h"
#include "imaging/png.h"
#include "imaging/probe.h"
#include "imaging/thumbnail.h"

namespace {

// The mip query value: a decimal integer (optional sign); anything unparsable or outside 0..3 is 0.
int mipLevel(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return 0;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    if (value > 3) {
      // Keep reading digits so that "3x" stays unparsable, but the value is out of range anyway.
      value = 4;
    }
  }
  if (negative && value != 0) return 0;
  return value <= 3 ? int(value) : 0;
}

Reply pngReply(const Image& image, std::string disposition, const PngSettings& settings) {
  Reply reply;
  reply.status = 200;
  reply.headers.emplace_back("Content-Type", "image/png");
  if (!disposition.empty()) reply.headers.emplace_back("Content-Disposition", std::move(disposition));
  Status encoded = encodePNGWith(image, settings, reply.body);
  if (!encoded) return Reply::text(500, encoded.error());
  return reply;
}

std::string attachment(const std::string& name) { return "attachment; filename=\"" + name + "\""; }

// The offered name without the extension of its last "/"-separated element.
std::string_view withoutExtension(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < start) return name;
  return name.substr(0, dot);
}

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

// Moves the lease's bytes beyond the body back to the budget and lets the reply keep the rest.
void holdBody(Reply& reply, MemoryBudget::Lease lease) {
  lease.shrinkTo(static_cast<std::int64_t>(reply.body.size()));
  if (lease.bytes() > 0) reply.hold = std::make_shared<MemoryBudget::Lease>(std::move(lease));
}

}  // namespace

std::int64_t previewMemory(std::string_view data, std::string_view format, int mip, bool thumb) {
  return decodeMemory(data, format, mip, thumb, kPreviewPNGBytes);
}

std::int64_t exportMemory(std::string_view data, std::string_view format, std::string_view as) {
  if (as == "original") return 0;
  return decodeMemory(data, format, 0, false, kDownloadPNGBytes);
}

std::string safeFilename(std::string_view name) {
  // Every byte of a multi-byte UTF-8 character, and every invalid byte, is 128 or above and is
  // dropped, so keeping single bytes in 32..126 is the same as walking characters.
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b > 126 || b == '"' || b == '/' || b == ';' || b == '\\') continue;
    out += c;
  }
  if (out.empty()) return "texture";
  return out;
}

Reply serveImage(std::string_view mipParam, std::string_view thumbParam, std::string_view data,
                 std::string_view format, const std::optional<Palette>& palette, MemoryBudget& budget) {
  const int mip = mipLevel(mipParam);
  const bool thumb = thumbParam == "1";
  MemoryBudget::Lease lease = budget.reserve(previewMemory(data, format, mip, thumb));
  Reply reply;
  {
    Result<Image> image = decodeImage(data, format, mip, palette);
    if (!image) return Reply::text(422, image.error());
    if (thumb) {
      reply = pngReply(thumbnail(*image, kThumbnailBound), {}, kPreviewPng);
    } else {
      reply = pngReply(*image, {}, kPreviewPng);
    }
  }
  if (reply.status == 200) reply.headers.emplace_back("Cache-Control", "private, max-age=1800");
  holdBody(reply, std::move(lease));
  return reply;
}

Reply exportData(std::string_view data, std::string_view name, std::string_view format,
                 std::string_view as, const std::optional<Palette>& palette, MemoryBudget& budget) {
  if (as == "original") {
    Reply reply;
    reply.status = 200;
    reply.headers.emplace_back("Content-Type", "application/octet-stream");
    reply.headers.emplace_back("Content-Disposition", attachment(safeFilename(name)));
    reply.body.assign(data.data(), data.size());
    return reply;
  }
  MemoryBudget::Lease lease = budget.reserve(exportMemory(data, format, as));
  Reply reply;
  {
    bool decodeFailed = false;
    Result<std::string> png = downloadPNG(data, format, 0, palette, &decodeFailed);
    if (!png) return Reply::text(decodeFailed ? 422 : 500, png.error());
    const std::string offered = std::string(withoutExtension(name)) + ".png";
    reply.status = 200;
    reply.headers.emplace_back("Content-Type", "image/png");
    reply.headers.emplace_back("Content-Disposition", attachment(safeFilename(offered)));
    reply.body = std::move(*png);
  }
  holdBody(reply, std::move(lease));
  return reply;
}

Result<std::string> downloadPNG(std::string_view data, std::string_view format, int mip, const std::optional<Palette>& palette,
                                bool* decodeFailed) {
  if (decodeFailed) *decodeFailed = false;
  Result<Image> image = decodeImage(data, format, mip, palette);
  if (!image) {
    if (decodeFailed) *decodeFailed = true;
    return std::move(image).takeError();
  }
  // A download is kept: the smaller encoding is worth its time here.
  std::string out;
  if (Status s = encodePNGWith(*image, kDownloadPng, out); !s) return err(s.error());
  return out;
}
