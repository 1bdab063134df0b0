#include "app/image_replies.h"

#include "imaging/serve.h"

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
                 std::string_view format, const std::optional<Palette>& palette, MemoryBudget& budget) {
  const int mip = mipLevel(mipParam);
  const bool thumb = thumbParam == "1";
  MemoryBudget::Lease lease = budget.reserve(previewMemory(data, format, mip, thumb));
  Result<std::string> png = previewPNG(data, format, mip, thumb, palette);
  if (!png) return Reply::text(std::move(png).takeError());
  Reply reply;
  reply.headers = {{"Content-Type", "image/png"}, {"Cache-Control", kImageCaching}};
  reply.body = std::move(*png);
  holdBody(reply, std::move(lease));
  return reply;
}

Reply exportData(std::string_view data, std::string_view name, std::string_view format,
                 std::string_view as, const std::optional<Palette>& palette, MemoryBudget& budget) {
  if (as == "original") {
    Reply reply;
    reply.headers = {{"Content-Type", "application/octet-stream"},
                     {"Content-Disposition", attachment(safeFilename(name))}};
    reply.body.assign(data.data(), data.size());
    return reply;
  }
  MemoryBudget::Lease lease = budget.reserve(exportMemory(data, format, as));
  Result<std::string> png = downloadPNG(data, format, 0, palette);
  if (!png) return Reply::text(std::move(png).takeError());
  const std::string offered = std::string(withoutExtension(name)) + ".png";
  Reply reply;
  reply.headers = {{"Content-Type", "image/png"}, {"Content-Disposition", attachment(safeFilename(offered))}};
  reply.body = std::move(*png);
  holdBody(reply, std::move(lease));
  return reply;
}
