// The pack job: the studio's texture pack for a mode (and a recipe file) written as one ZIP file.
#pragma once

#include <optional>
#include <string>

#include "batch/progress.h"
#include "common/result.h"
#include "imaging/palette.h"

struct PackOptions {
  std::string mode;      // one of the five pack modes
  std::string recipe;    // a .vantorel.json recipe file; needed by "single"
  std::string out;       // the ZIP file
  bool includeWAL = true;
  bool force = false;
};

struct PackWritten {
  std::string out;
  std::size_t textures = 0;
  std::size_t bytes = 0;
};

// Builds the pack exactly as the page's export does for the same mode, recipe and WAL choice
// (palette is needed only for WAL files) and writes it to out.
Result<PackWritten> runPack(const PackOptions& options, const std::optional<Palette>& palette, Progress& progress);
