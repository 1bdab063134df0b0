#include "library/scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <numeric>

#include "common/fileio.h"
#include "common/limits.h"
#include "common/text.h"
#include "common/workers.h"
#include "imaging/decode.h"
#include "imaging/pcx.h"
#include "library/archive_reader.h"
#include "library/typed_path.h"
#include "library/walk.h"

namespace {

constexpr std::size_t kInitialEntries = 1500;
// Lists shorter than this are sorted on the calling thread alone.
constexpr std::size_t kSortAloneBelow = 4096;

// The absolute, lexically cleaned form of path ("a/../b/" -> "<cwd>/b").
Result<std::string> absolutePath(std::string_view path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(std::string(path)), ec);
  if (ec) return err("abs " + std::string(path) + ": " + ec.message());
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Stable sort by the lower-cased path, keys computed once: each half of the list is keyed and sorted
// on its own thread and the halves merged (the first half first among equals); the entries are then
// moved in place along the cycles of the permutation, without a second array.
void sortByLowerPath(std::vector<Entry>& entries) {
  const std::size_t n = entries.size();
  std::vector<std::string> keys(n);
  std::vector<std::size_t> sorted(n);
  std::iota(sorted.begin(), sorted.end(), 0);
  const auto before = [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; };
  const std::size_t mid = n / 2;
  forEachItem(2, workerThreads(n < kSortAloneBelow ? 1 : 2, limits::kMaxIndexWorkers), [&](std::size_t half) {
    const std::size_t first = half == 0 ? 0 : mid, last = half == 0 ? mid : n;
    for (std::size_t i = first; i < last; ++i) keys[i] = lowerUnicode(entries[i].Path);
    std::stable_sort(sorted.begin() + static_cast<std::ptrdiff_t>(first), sorted.begin() + static_cast<std::ptrdiff_t>(last), before);
  });
  std::vector<std::size_t> order(n);
  std::merge(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(mid), sorted.begin() + static_cast<std::ptrdiff_t>(mid),
             sorted.end(), order.begin(), before);
  // order[i] is the position whose entry belongs at i; a done position points at itself.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    Entry held = std::move(entries[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      entries[at] = std::move(entries[from]);
      order[at] = at;
      at = from;
    }
    entries[at] = std::move(held);
    order[at] = at;
  }
}

}  // namespace

Result<LibraryIndex> load(std::string_view path) {
  if (trimAsciiSpace(path).empty()) return err("Enter a directory");
  // The system would read the path only up to the NUL: a different folder from the one asked for.
  if (path.find('\0') != std::string_view::npos) return err(kPathHasNul);
  struct stat st {};
  auto abs = absolutePath(path);
  if (!abs) return std::move(abs).takeError();
  if (::stat(abs->c_str(), &st) != 0) {
    const int asReceived = errno;
    const char* home = std::getenv("HOME");
    const std::string meant = cleanTypedPath(path, home ? home : "");
    if (meant == path) return err(osError("stat", *abs, asReceived));
    if (trimAsciiSpace(meant).empty()) return err("Enter a directory");
    abs = absolutePath(meant);
    if (!abs) return std::move(abs).takeError();
    // The error names the path as the user typed it, not as it was read.
    if (::stat(abs->c_str(), &st) != 0) return err(osError("stat", std::string(trimAsciiSpace(path)), errno));
  }
  if (!S_ISDIR(st.st_mode)) return err("The selected path is not a directory");

  FolderWalk walk = walkFolder(*abs, kInitialEntries);

  LibraryIndex index;
  index.root = *abs;
  index.archives = static_cast<int>(walk.archives.size());
  index.readErrors = walk.readErrors;
  index.problems = std::move(walk.problems);
  std::sort(walk.archives.begin(), walk.archives.end());
  // Every listing is read before the index grows once to its final size: fresh memory is
  // expensive to touch, and growing step by step would copy the entries again at every step.
  // The archives' directories are read side by side; their results are taken in order below.
  std::vector<std::optional<Result<ArchiveListing>>> read(walk.archives.size());
  forEachItem(read.size(), workerThreads(read.size(), limits::kMaxIndexWorkers), [&](std::size_t i) {
    const std::string& file = walk.archives[i];
    const auto kind = archiveKind(formatOf(file));  // the walk keeps only archives
    read[i].emplace(kind ? entryReader(*kind).list(file, relativeTo(*abs, file)) : Result<ArchiveListing>(err("not an archive")));
  });
  std::vector<ArchiveListing> listings;
  listings.reserve(walk.archives.size());
  std::size_t total = walk.entries.size();
  for (std::size_t i = 0; i < read.size(); ++i) {
    const std::string rel = relativeTo(*abs, walk.archives[i]);
    Result<ArchiveListing>& listing = *read[i];
    if (!listing) {
      ++index.readErrors;
      if (index.problems.size() < limits::kMaxListedProblems) index.problems.push_back({rel, listing.error()});
      continue;
    }
    if (listing->palette) walk.candidates.push_back({std::move(*listing->palette), rel + kArchiveArrow + "pics/colormap.pcx"});
    total += listing->entries.size();
    listings.push_back(std::move(*listing));
  }
  index.entries = std::move(walk.entries);
  index.entries.reserve(total);
  for (auto& listing : listings) {
    std::move(listing.entries.begin(), listing.entries.end(), std::back_inserter(index.entries));
    listing.entries = {};  // its memory goes back before the next one is copied
  }
  sortByLowerPath(index.entries);
  for (std::size_t i = 0; i < index.entries.size(); ++i) index.entries[i].ID = static_cast<std::int64_t>(i + 1);

  for (const auto& c : walk.candidates) {
    Palette p{};
    if (pcxPalette(c.bytes, p)) {
      index.palette = p;
      index.paletteOrigin = c.origin;
      break;
    }
  }
  return index;
}
