#include "library/scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "common/fileio.h"
#include "common/limits.h"
#include "common/text.h"
#include "common/work_team.h"
#include "common/workers.h"
#include "imaging/decode.h"
#include "imaging/pcx.h"
#include "library/archive_order.h"
#include "library/archive_reader.h"
#include "library/path_order.h"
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

// One archive file to be read: its directory read and its entries sorted, on whichever thread takes
// it.
struct ArchivePart {
  ArchivePart(std::string full, std::string rel, std::int64_t size)
      : file(std::move(full)), relative(std::move(rel)), bytes(size), kind(archiveKind(formatOf(file))) {}

  std::string file;  // full path
  std::string relative;
  std::int64_t bytes;  // the file's size when it was found
  std::optional<EntryKind> kind;  // only archive files are handed over
  Result<ArchiveListing> listing = err("not read");
  SortedPart part;

  void read() {
    listing = kind ? entryReader(*kind).list(file, relative) : Result<ArchiveListing>(err("not an archive"));
    if (listing) part = sortedPart(std::move(listing->entries));
  }
};

}  // namespace

int indexHelpers() { return coreCount(limits::kMaxIndexThreads) - 1; }

Result<LibraryIndex> load(std::string_view path) {
  WorkTeam team(indexHelpers());
  return load(path, team);
}

Result<LibraryIndex> load(std::string_view path, WorkTeam& team) {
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

  // Other threads read the archive files while the walk goes on, each handed over when it is first
  // met; the walk's own thread joins them once it is done. The walk hands over every archive it
  // meets; a quick pass (folder listings only) runs ahead of it too, so that archives deep in the
  // folders start early. The walk decides what is indexed.
  const std::string& root = *abs;
  const int helpers = team.helpers();
  std::mutex handing;
  std::unordered_set<std::string> handedOver;
  std::function<void(ArchivePart)> queue;  // to the readers, set once they exist
  const ArchiveFound handOver = [&](const std::string& file, std::int64_t bytes) {
    std::lock_guard lock(handing);
    if (handedOver.insert(file).second) queue(ArchivePart(file, relativeTo(root, file), bytes));
  };
  const auto quickPass = [&](int depth) {
    try {
      findArchiveFiles(root, handOver, depth);
    } catch (const std::exception&) {
      // Only an early start is lost: the walk hands over what it meets.
    }
  };
  // Made after what the readers' lead job uses, so that it is stopped and waited for first should
  // anything below throw.
  ConcurrentWork<ArchivePart> archives(team, [](ArchivePart& a) { a.read(); }, nextArchive<ArchivePart>);
  queue = [&archives](ArchivePart a) { archives.add(std::move(a)); };
  // With cores to spare, the quick pass has a thread of its own; with a single reader, the reader
  // runs it first over the first levels, ahead of the walk, so that the archives the walk meets last
  // (and the large ZIPs) are read from the start.
  std::jthread finder;
  if (helpers >= limits::kIndexHelpersForQuickPass) {
    finder = std::jthread(quickPass, limits::kMaxFolderDepth);
  } else {
    archives.lead([&] { quickPass(limits::kQuickPassDepthOnOneReader); });
  }
  FolderWalk walk = walkFolder(root, kInitialEntries, handOver);
  if (finder.joinable()) finder.join();
  std::vector<SortedPart> parts;
  parts.reserve(walk.archives.size() + 1);
  parts.push_back(sortedPart(std::move(walk.entries)));
  std::unordered_map<std::string_view, ArchivePart*> readByPath;
  for (auto& a : archives.finish()) readByPath.emplace(a.file, &a);

  LibraryIndex index;
  index.root = root;
  index.archives = static_cast<int>(walk.archives.size());
  index.readErrors = walk.readErrors;
  index.problems = std::move(walk.problems);
  // The loose entries, then each archive's in the order of the archives' paths.
  std::sort(walk.archives.begin(), walk.archives.end());
  for (const auto& file : walk.archives) {
    ArchivePart* a = readByPath.at(file);
    if (!a->listing) {
      ++index.readErrors;
      if (index.problems.size() < limits::kMaxListedProblems) index.problems.push_back({a->relative, a->listing.error()});
      continue;
    }
    if (a->listing->palette) walk.candidates.push_back({std::move(*a->listing->palette), memberPath(a->relative, "pics/colormap.pcx")});
    parts.push_back(std::move(a->part));
  }
  index.entries = mergedParts(parts, team);
  index.scraps = std::make_shared<const std::vector<SortedPart>>(std::move(parts));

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
