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
#include "imaging/decode.h"
#include "imaging/pcx.h"
#include "library/archive_reader.h"
#include "library/typed_path.h"
#include "library/walk.h"

namespace {

constexpr std::size_t kInitialEntries = 1500;

// The absolute, lexically cleaned form of path ("a/../b/" -> "<cwd>/b").
Result<std::string> absolutePath(std::string_view path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(std::string(path)), ec);
  if (ec) return err("abs " + std::string(path) + ": " + ec.message());
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Stable sort by the lower-cased path, keys computed once into one block of text; the entries are
// moved in place along the cycles of the permutation, without a second array.
void sortByLowerPath(std::vector<Entry>& entries) {
  std::size_t length = 0;
  for (const auto& e : entries) length += e.Path.size();
  std::string text;
  text.reserve(length + length / 8);  // some room for text that grows (an invalid byte becomes three)
  std::vector<std::size_t> ends;
  ends.reserve(entries.size());
  for (const auto& e : entries) {
    appendLowerUnicode(text, e.Path);
    ends.push_back(text.size());
  }
  const auto key = [&](std::size_t i) {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(begin, ends[i] - begin);
  };
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  // Equal keys keep their order: the positions break the tie.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = key(a).compare(key(b));
    return c < 0 || (c == 0 && a < b);
  });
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
  std::vector<ArchiveListing> listings;
  listings.reserve(walk.archives.size());
  std::size_t total = walk.entries.size();
  for (const auto& file : walk.archives) {
    const std::string rel = relativeTo(*abs, file);
    const auto kind = archiveKind(formatOf(file));  // the walk keeps only archives
    auto listing = kind ? entryReader(*kind).list(file, rel) : Result<ArchiveListing>(err("not an archive"));
    if (!listing) {
      ++index.readErrors;
      if (index.problems.size() < limits::kMaxListedProblems) index.problems.push_back({rel, listing.error()});
      continue;
    }
    if (listing->palette) walk.candidates.push_back({std::move(*listing->palette), memberPath(rel, "pics/colormap.pcx")});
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
