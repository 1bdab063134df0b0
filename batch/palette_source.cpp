/*
 * Gets one palette from either of two sources. A named PCX file decides alone: when it cannot be
 * read or has no palette, its error is returned and the folder is not tried. Otherwise the folder
 * is indexed and its palette copied out.
 */
#include "batch/palette_source.h"

#include "common/limits.h"
#include "common/fileio.h"
#include "imaging/pcx.h"
#include "library/scan.h"

Result<Palette> loadPalette(const std::string& pcxFile, const std::string& folder) {
  Palette palette{};
  if (!pcxFile.empty()) {
    auto bytes = readWhole(pcxFile, limits::kMaxFileBytes);
    if (!bytes) return std::move(bytes).takeError();
    if (static_cast<std::int64_t>(bytes->size()) > limits::kMaxFileBytes) return err(pcxFile + ": larger than 32 MiB");
    if (!pcxPalette(*bytes, palette)) return err(pcxFile + ": no 256-colour palette at the end of this PCX file");
    return palette;
  }
  auto index = load(folder);
  if (!index) return err(folder + ": " + index.error());
  if (!index->palette) return err(folder + ": no pics/colormap.pcx with a palette in this folder or its archives");
  return *index->palette;
}
