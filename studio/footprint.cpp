#include "studio/footprint.h"

#include <algorithm>
#include <optional>

#include "common/limits.h"
#include "imaging/probe.h"
#include "studio/base64.h"
#include "studio/pack.h"
#include "studio/preview.h"

namespace {

constexpr std::int64_t kRGBABytes = 4;
// Images of the render's size alive at once: the base, the layered copy, the painted copy and the
// PNG of the result.
constexpr std::int64_t kRenderImages = 4;
// Per texture of a pack: its members (recipe, two copies of the master PNG, the native PNG and WAL),
// compressed, and then the same again in the assembled archive. Generous: masters of the presets
// deflate to well under a byte a pixel.
constexpr std::int64_t kPackBytesPerMasterPixel = 2;
// A picture's header is read from at most this much Base64 text (48 KiB of file).
constexpr std::size_t kHeaderText = 65536;
// The contact sheet: 1040 pixels wide, 260 a row of four, kept as an image and as its PNG.
constexpr std::int64_t kSheetWidth = 1040;
constexpr std::int64_t kSheetRow = 260;

// The pixels of the picture a recipe carries in Base64, read from its header; the most the
// recipe's checks let through when the header cannot be read.
std::int64_t carriedPixels(const std::string& text, std::int64_t most) {
  if (text.empty()) return 0;
  const std::size_t prefix = std::min(text.size(), kHeaderText) / 4 * 4;
  const std::optional<std::string> head = decodeBase64(std::string_view(text).substr(0, prefix), kHeaderText);
  if (!head) return most;
  const std::optional<PictureSize> size = probePicture(*head, "png");  // the signature decides
  if (!size || size->width <= 0 || size->height <= 0) return most;
  return std::min(size->width * size->height, most);
}

// One render at edge n: its images, the imported source and the paint overlay.
std::int64_t renderFootprint(const StudioRequest& recipe, std::int64_t n) {
  const std::int64_t source = recipe.Style == "import" ? carriedPixels(recipe.InputImage, limits::kImportPixels) : 0;
  const std::int64_t paint =
      carriedPixels(recipe.PaintPNG, std::int64_t(limits::kPaintMaxEdge) * limits::kPaintMaxEdge);
  return (n * n * kRenderImages + source + paint) * kRGBABytes;
}

}  // namespace

std::int64_t previewFootprint(const StudioRequest& recipe) {
  return renderFootprint(recipe, previewEdge(recipe.Size));
}

std::int64_t packFootprint(const StudioPackRequest& request) {
  if (!knownPackMode(request.Mode)) return 0;
  const std::vector<StudioRequest> recipes = packRecipes(request);
  std::int64_t largestRender = 0;
  std::int64_t members = 0;
  for (const StudioRequest& r : recipes) {
    const std::int64_t m = masterSize(r.Size);
    // The master, its native reduction and the WAL are made beside the render.
    largestRender = std::max(largestRender, renderFootprint(r, m) + m * m * kRGBABytes);
    members += m * m * kPackBytesPerMasterPixel;
  }
  const std::int64_t rows = (static_cast<std::int64_t>(recipes.size()) + 3) / 4;
  const std::int64_t sheet = kSheetWidth * kSheetRow * rows * kRGBABytes * 2;
  return packWorkers(recipes.size()) * largestRender + members + sheet;
}
