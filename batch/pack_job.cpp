/*
 * Fills a pack request from the options, builds the whole archive in memory and only then writes
 * it out, so a failed build leaves no file behind. The recipe is optional here and replaces
 * request.Single when given.
 */
#include "batch/pack_job.h"

#include <ctime>

#include "batch/output.h"
#include "common/fileio.h"
#include "common/limits.h"
#include "studio/pack.h"
#include "studio/recipe.h"

Result<PackWritten> runPack(const PackOptions& options, const std::optional<Palette>& palette, Progress& progress) {
  StudioPackRequest request;
  request.Mode = options.mode;
  request.IncludeWAL = options.includeWAL;
  if (!options.recipe.empty()) {
    auto text = readWhole(options.recipe, static_cast<std::int64_t>(limits::kStudioBodyBytes));
    if (!text) return std::move(text).takeError();
    if (text->size() > limits::kStudioBodyBytes) return err(options.recipe + ": larger than 36 MiB");
    auto recipe = decodeStudioRequest(*text);
    if (!recipe) return err(options.recipe + ": " + recipe.error());
    request.Single = std::move(*recipe);
  }
  // Checked before the build so that an existing file is reported without the rendering work;
  // writeWhole checks again when it moves the file.
  if (!options.force && pathExists(options.out)) return err(existsError(options.out));

  std::string archive;
  progress.start(packRecipes(request).size(), "textures");
  Status built = packStudio(archive, request, palette, std::time(nullptr), nullptr,
                            [&progress] { progress.step(); });
  // Called before the result is looked at, so that the progress output is ended on failure too.
  progress.finish();
  if (!built) return err(built.error());
  if (Status s = writeWhole(options.out, archive, options.force); !s) return err(s.error());
  return PackWritten{options.out, packRecipes(request).size(), archive.size()};
}
