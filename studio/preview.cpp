/*
 * Decodes a body and checks the recipe only once decoding has succeeded; the preview edge is four
 * times the native size, capped.
 */
#include "studio/preview.h"

#include <algorithm>

#include "common/limits.h"
#include "studio/check.h"

Result<StudioRequest> studioRequest(std::string_view body) {
  Result<StudioRequest> recipe = decodeStudioRequest(body);
  if (!recipe) return recipe;
  if (Status s = checkStudio(*recipe); !s) return err(s.error());
  return recipe;
}

std::int64_t previewEdge(std::int64_t size) {
  return std::min<std::int64_t>(4 * size, limits::kStudioPreviewEdge);
}
