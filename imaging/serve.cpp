#include "imaging/serve.h"

#include "imaging/decode.h"
#include "imaging/png.h"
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

}  // namespace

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
                 std::string_view format, bool hasPalette, const Palette& palette) {
  const int mip = mipLevel(mipParam);
  Result<Image> image = decodeImage(data, format, hasPalette, mip, palette);
  if (!image) return Reply::text(422, image.error());
  Reply reply;
  if (thumbParam == "1") {
    reply = pngReply(thumbnail(*image, kThumbnailBound), {}, kPreviewPng);
  } else {
    reply = pngReply(*image, {}, kPreviewPng);
  }
  if (reply.status == 200) reply.headers.emplace_back("Cache-Control", "private, max-age=1800");
  return reply;
}

Reply exportData(std::string_view data, std::string_view name, std::string_view format,
                 std::string_view as, const Palette& palette, bool hasPalette) {
  if (as == "original") {
    Reply reply;
    reply.status = 200;
    reply.headers.emplace_back("Content-Type", "application/octet-stream");
    reply.headers.emplace_back("Content-Disposition", attachment(safeFilename(name)));
    reply.body.assign(data.data(), data.size());
    return reply;
  }
  Result<Image> image = decodeImage(data, format, hasPalette, 0, palette);
  if (!image) return Reply::text(422, image.error());
  const std::string offered = std::string(withoutExtension(name)) + ".png";
  // A download is kept: the smaller encoding is worth its time here.
  return pngReply(*image, attachment(safeFilename(offered)), kDownloadPng);
}
