// Fuzz target: recipe JSON reading, the recipe check, writing back, and a tiny render of any
// recipe that passes (which reaches the Base64, import and paint decoders).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "imaging/probe.h"
#include "studio/base64.h"
#include "studio/check.h"
#include "studio/import.h"
#include "studio/recipe.h"
#include "studio/render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)decodeBase64(text, 1 << 16);
  (void)probeSignedPicture(text);
  (void)decodeStudioPackRequest(text);

  Result<StudioRequest> recipe = decodeStudioRequest(text);
  if (!recipe) return 0;
  if (!checkStudio(*recipe)) return 0;
  // A valid recipe survives writing and reading unchanged.
  const std::string written = studioJSON(*recipe);
  Result<StudioRequest> again = decodeStudioRequest(written);
  if (!again || studioJSON(*again) != written) std::abort();
  (void)renderStudio(8, *recipe, 1);
  return 0;
}
