#include "library/scan.h"

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <wctype.h>
#include <filesystem>
#include <iterator>
#include <numeric>

#include "common/limits.h"
#include "imaging/pcx.h"
#include "library/fileio.h"
#include "library/pak.h"
#include "library/typed_path.h"
#include "library/walk.h"
#include "library/zip.h"

namespace {

constexpr std::size_t kInitialEntries = 1500;

std::string trimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The absolute, lexically cleaned form of path ("a/../b/" -> "<cwd>/b").
Result<std::string> absolutePath(std::string_view path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(std::string(path)), ec);
  if (ec) return err("abs " + std::string(path) + ": " + ec.message());
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

locale_t utf8Locale() {
  static const locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns U+FFFD and advances one byte when it is invalid.
char32_t nextRune(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t c = 0, min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return c;
}

}  // namespace

std::string lowerUnicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t loc = utf8Locale();
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {  // the common case, without the table
      out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
      ++i;
      continue;
    }
    char32_t c = nextRune(text, i);
    if (loc != static_cast<locale_t>(nullptr) && c != 0xFFFD) c = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), loc));
    appendUtf8(out, c);
  }
  return out;
}

namespace {

// Stable sort by the lower-cased path, keys computed once; the entries are moved in place along
// the cycles of the permutation, without a second array.
void sortByLowerPath(std::vector<Entry>& entries) {
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const auto& e : entries) keys.push_back(lowerUnicode(e.Path));
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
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
  if (trimSpace(path).empty()) return err("Enter a directory");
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
    if (trimSpace(meant).empty()) return err("Enter a directory");
    abs = absolutePath(meant);
    if (!abs) return std::move(abs).takeError();
    // The error names the path as the user typed it, not as it was read.
    if (::stat(abs->c_str(), &st) != 0) return err(osError("stat", trimSpace(path), errno));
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
    const std::string format = formatOf(file);
    auto listing = format == "pak" ? readPAK(file, rel) : readZIP(file, rel);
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
      index.hasPalette = true;
      index.paletteOrigin = c.origin;
      break;
    }
  }
  return index;
}
