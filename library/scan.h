// The folder scan: one complete index of a Quake II installation folder with its palette.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "imaging/palette.h"
#include "library/entry.h"
#include "library/problem.h"

class WorkTeam;

// A finished index, ready to be published in one step.
struct LibraryIndex {
  std::string root;            // the absolute folder path
  std::vector<Entry> entries;  // in ID order, IDs from 1
  std::optional<Palette> palette;  // none when no palette was found
  std::string paletteOrigin;  // "mod/pics/colormap.pcx" or "pak0.pak → pics/colormap.pcx"; empty when none
  int archives = 0;           // archive files found, those that failed included
  int readErrors = 0;
  std::vector<ReadProblem> problems;  // the first limits::kMaxListedProblems read errors with their reasons
  // What indexing used and no longer needs (the merged parts' moved-from entries): freed with the
  // index, or sooner by whoever takes it, off the path of a request.
  std::shared_ptr<const void> scraps;
};

// Indexes the folder at path: loose images anywhere below it, image members of its pak, pk3, pkz
// and zip archives, and the palette of the first pics/colormap.pcx that holds one. A path that
// does not exist as received is read the way a user means it (cleanTypedPath). Fails only when the
// path is empty, holds a NUL character, cannot be examined or is not a folder; the error names the
// path as typed. Problems below it count as read errors.
Result<LibraryIndex> load(std::string_view path);
// The helper threads an index uses beside its own: one per further core, within
// limits::kMaxIndexThreads.
int indexHelpers();

// The same with team's helpers reading the archives beside the walk and merging, instead of threads
// made for the open; team takes no other job meanwhile.
Result<LibraryIndex> load(std::string_view path, WorkTeam& team);

// The error of load for a path that holds a NUL character.
inline constexpr const char* kPathHasNul = "The path contains a NUL character";
