// The wal job: images converted into WAL files in the game palette, with the colour error of each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/progress.h"
#include "batch/report.h"
#include "common/result.h"
#include "imaging/palette.h"

struct WalOptions {
  std::string out;  // the output folder
  std::vector<std::string> images;
  std::string prefix = "vantorel/";  // before each texture's name, and before animName
  std::string animName;              // the next frame's name, without the prefix; empty for none
  std::int32_t flags = 0;
  std::int32_t contents = 0;
  std::int32_t value = 0;
  bool dither = true;
  bool force = false;
};

struct WalWritten {
  std::string input;
  std::string output;
  int width = 0;
  int height = 0;
  double meanError = 0;  // CIEDE2000 between the image and its WAL's level 0
  double maxError = 0;
};

struct WalReport {
  std::vector<WalWritten> written;  // in the order of the inputs
  Failures failures;
};

// The image formats the job reads, by file extension.
bool walInputFormat(const std::string& format);

// Converts every image into out/<name>.wal, one worker per core. Fails only when the output
// folder cannot be made; an image that cannot be read, decoded, sized for a WAL, named or written
// is reported in failures while the others are still written.
Result<WalReport> runWal(const WalOptions& options, const Palette& palette, Progress& progress);
