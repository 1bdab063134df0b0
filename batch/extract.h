// The extract job: every texture of a library folder written out as PNG or as its stored bytes.
#pragma once

#include <string>

#include "batch/progress.h"
#include "batch/report.h"
#include "common/result.h"

struct ExtractOptions {
  std::string dir;         // the library folder
  std::string out;         // the output folder
  bool original = false;   // the stored bytes instead of PNG
  int mip = 0;             // WAL level written as PNG (0..3)
  std::string match;       // glob on the texture's paths; empty: every texture
  bool force = false;      // write over existing files
};

struct ExtractReport {
  std::size_t found = 0;    // textures in the library
  std::size_t matched = 0;  // of those, the ones the glob chose
  std::size_t written = 0;
  int readErrors = 0;       // problems met while indexing (unreadable folders, broken archives)
  bool hasPalette = false;    // the library's palette was found, at paletteOrigin
  std::string paletteOrigin;
  Failures failures;        // in library order
};

// Where a texture goes below the output folder: a loose file at its path in the library folder, an
// archive member at its member name below a folder named as the archive's path ("pak0.pak/...").
// With png, the name's extension becomes ".png".
std::string extractPath(const std::string& entryPath, const std::string& source, std::string_view member,
                        bool isMember, bool png);

// True when glob (fnmatch, "*" crossing "/", letter case ignored) matches the texture's path in its
// source, or its output path.
bool extractMatches(const std::string& glob, const std::string& inner, const std::string& output);

// Indexes the folder and writes every chosen texture below out, one worker per core. Fails only
// when the folder cannot be indexed or the output folder cannot be made; a texture that cannot be
// read, decoded or written is reported in failures while the others are still written.
Result<ExtractReport> runExtract(const ExtractOptions& options, Progress& progress);
