#include "studio/preview.h"

#include <algorithm>

#include "common/limits.h"
#include "imaging/png.h"
#include "studio/check.h"
#include "studio/footprint.h"
#include "studio/render.h"

Result<StudioRequest> studioRequest(std::string_view body) {
  Result<StudioRequest> recipe = decodeStudioRequest(body);
  if (!recipe) return recipe;
  if (Status s = checkStudio(*recipe); !s) return err(s.error());
  return recipe;
}

std::int64_t previewEdge(std::int64_t size) {
  return std::min<std::int64_t>(4 * size, limits::kStudioPreviewEdge);
}

Reply studioPreview(std::string_view body, MemoryBudget& budget) {
  Result<StudioRequest> recipe = studioRequest(body);
  if (!recipe) return Reply::text(400, recipe.error());
  MemoryBudget::Lease lease = budget.reserve(previewFootprint(*recipe));
  Reply reply;
  {
    Result<Image> image = renderStudio(static_cast<int>(previewEdge(recipe->Size)), *recipe);
    if (!image) return Reply::text(400, image.error());
    if (Status s = encodePNGInto(*image, reply.body); !s) return Reply::text(500, s.error());
  }
  reply.status = 200;
  reply.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "no-store"}};
  lease.shrinkTo(static_cast<std::int64_t>(reply.body.size()));
  reply.hold = std::make_shared<MemoryBudget::Lease>(std::move(lease));
  return reply;
}
