// The folder walk below a library root: loose images, archive files and palette candidates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/limits.h"
#include "common/result.h"
#include "library/entry.h"
#include "library/problem.h"

class ZipCache;

struct PaletteCandidate {
  std::string bytes;
  std::string origin;
};

struct FolderWalk {
  std::vector<Entry> entries;                // loose images in walk order, ID 0
  std::vector<std::string> archives;         // full paths of the pak, pk3, pkz and zip files, in walk order
  std::vector<PaletteCandidate> candidates;  // loose pics/colormap.pcx files, in walk order
  int readErrors = 0;
  std::vector<ReadProblem> problems;  // the first limits::kMaxListedProblems read errors, in walk order
};

// Walks the folder root (absolute, cleaned) depth first, each folder's names in byte order and each
// folder's content right after it; entries get room for `reserve` items first. Symbolic links (the
// root included) are never followed. A folder already entered (same device and inode), a folder
// more than limits::kMaxFolderDepth levels below the root, and a path holding a NUL character are
// not entered; each counts as a read error, as does an item that cannot be examined or a folder that
// cannot be listed. onArchive, when given, is called with each archive file's full path and size as
// the walk meets it (before the walk goes on), so that it can be read meanwhile.
using ArchiveFound = std::function<void(const std::string& file, std::int64_t bytes)>;
FolderWalk walkFolder(const std::string& root, std::size_t reserve, const ArchiveFound& onArchive = {});

// A quick pass over the folders below root that only looks for archive files (regular files with an
// archive extension), by the names and types the folder listings give, and hands each one found to
// found with its size. It follows no symbolic link, lists folders down to `depth` levels below root
// (and never past limits::kMaxFolderDepth) and reports nothing: walkFolder alone decides what is
// indexed. It lets archives be read while the walk goes on.
void findArchiveFiles(const std::string& root, const ArchiveFound& found, int depth = limits::kMaxFolderDepth);

// A loose file's bytes read again, as EntryReader::read does.
Result<std::string> readLooseEntry(const Entry& entry, ZipCache& zips, std::int64_t limit);

// The path of full below root with "/" separators; "." for the root itself.
std::string relativeTo(const std::string& root, const std::string& full);
