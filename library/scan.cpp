#include "library/scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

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
// How many places ahead the sort asks for the entry it will move, and the bytes fetched at a time.
constexpr std::size_t kEntriesAhead = 8;
constexpr std::size_t kCacheLine = 64;

// The absolute, lexically cleaned form of path ("a/../b/" -> "<cwd>/b").
Result<std::string> absolutePath(std::string_view path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(std::string(path)), ec);
  if (ec) return err("abs " + std::string(path) + ": " + ec.message());
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The entries of all parts in one list, sorted by their lower-cased paths; equal paths keep the
// order of the parts one after the other. The keys are computed once into one block of text, and
// each entry is moved once, straight to its place in the list.
std::vector<Entry> sortedByLowerPath(std::vector<std::vector<Entry>>& parts) {
  std::size_t count = 0, length = 0;
  for (const auto& part : parts) {
    count += part.size();
    for (const auto& e : part) length += e.Path.size();
  }
  std::string text;
  text.reserve(length + length / 8);  // some room for text that grows (an invalid byte becomes three)
  std::vector<Entry*> from;
  from.reserve(count);
  std::vector<std::size_t> ends;
  ends.reserve(count);
  for (auto& part : parts) {
    for (auto& e : part) {
      appendLowerUnicode(text, e.Path);
      ends.push_back(text.size());
      from.push_back(&e);
    }
  }
  struct Keyed {
    std::string_view key;
    std::size_t position;
  };
  std::vector<Keyed> order;
  order.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    order.push_back({std::string_view(text).substr(begin, ends[i] - begin), i});
  }
  // Equal keys keep their order: the positions break the tie.
  std::sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) {
    const int c = a.key.compare(b.key);
    return c < 0 || (c == 0 && a.position < b.position);
  });
  std::vector<Entry> sorted;
  sorted.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The entries are taken in an order of their own: each is asked for a few places ahead.
    if (i + kEntriesAhead < count) {
      const auto* ahead = reinterpret_cast<const char*>(from[order[i + kEntriesAhead].position]);
      for (std::size_t line = 0; line < sizeof(Entry); line += kCacheLine) __builtin_prefetch(ahead + line);
    }
    sorted.push_back(std::move(*from[order[i].position]));
  }
  return sorted;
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
  // The loose entries, then each archive's in the order of the archives' paths.
  std::vector<std::vector<Entry>> parts;
  parts.reserve(walk.archives.size() + 1);
  parts.push_back(std::move(walk.entries));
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
    parts.push_back(std::move(listing->entries));
  }
  index.entries = sortedByLowerPath(parts);
  parts = {};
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
