#include "library/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "common/fileio.h"
#include "common/limits.h"
#include "common/text.h"
#include "imaging/decode.h"
#include "library/archive_reader.h"

namespace {

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// A folder listing, closed (with the descriptor it was opened on) when its owner goes away.
struct ListingCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Listing = std::unique_ptr<DIR, ListingCloser>;

// The listing of the folder open as fd, which it takes over (closing it when it cannot be had), or
// the error of opening dir.
Result<Listing> listingOf(int fd, const std::string& dir) {
  if (fd < 0) return err(osError("open", dir, errno));
  Listing listing(::fdopendir(fd));
  if (!listing) {
    const int e = errno;
    ::close(fd);
    return err(osError("open", dir, e));
  }
  return listing;
}

// One folder's names in ascending byte order, or the error of listing it. The listing stays open:
// its descriptor is the folder's, for the items in it.
Result<std::vector<std::string>> listFolder(DIR* d, const std::string& dir) {
  std::vector<std::string> names;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
    errno = 0;
  }
  const int e = errno;
  if (e != 0) return err(osError("readdir", dir, e));
  std::sort(names.begin(), names.end());
  return names;
}

class Walk {
 public:
  Walk(std::string root, std::size_t reserve, const ArchiveFound& onArchive)
      : root_(std::move(root)), onArchive_(onArchive) {
    out_.entries.reserve(reserve);
  }

  FolderWalk run() && {
    struct stat rootStat {};
    if (root_.find('\0') != std::string::npos) {
      problem(root_, "the path contains a NUL character");
      return std::move(out_);
    }
    if (::lstat(root_.c_str(), &rootStat) != 0) {
      problem(root_, osError("lstat", root_, errno));
      return std::move(out_);
    }
    if (!S_ISDIR(rootStat.st_mode)) return std::move(out_);  // a root that is a symbolic link yields nothing
    enter(root_, rootStat, kNoParent, root_);
    while (!stack_.empty()) {
      Level& top = stack_.back();
      if (top.next == top.names.size()) {
        stack_.pop_back();
        continue;
      }
      // The listing's name is not looked at again: taken, not copied.
      const std::string name = std::move(top.names[top.next++]);
      std::string full = join(top.dir, name);
      if (full.find('\0') != std::string::npos) {  // the system would read a shorter path: another item
        problem(full, "the path contains a NUL character");
        continue;
      }
      // Items are examined and folders opened relative to their open folder: the system does not
      // walk the whole path again for each of them.
      struct stat st {};
      if (::fstatat(::dirfd(top.listing.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) problem(full, osError("lstat", full, errno));  // ENOENT: removed since the listing
        continue;
      }
      if (S_ISLNK(st.st_mode)) continue;
      if (S_ISDIR(st.st_mode)) {
        enter(full, st, ::dirfd(top.listing.get()), name);  // invalidates top
        continue;
      }
      visitFile(std::move(full), name, st);
    }
    return std::move(out_);
  }

 private:
  struct Level {
    std::string dir;
    Listing listing;  // its descriptor is the folder's
    std::vector<std::string> names;
    std::size_t next = 0;
  };

  static constexpr int kNoParent = -1;

  // Lists a folder and puts it on the stack, unless it was entered before or lies too deep; parent is
  // the descriptor of the open folder that holds it under name (kNoParent for the root, opened by its
  // path).
  void enter(const std::string& dir, const struct stat& st, int parent, const std::string& name) {
    if (stack_.size() > static_cast<std::size_t>(limits::kMaxFolderDepth)) {
      problem(dir, "folder more than " + std::to_string(limits::kMaxFolderDepth) + " levels deep: not read");
      return;
    }
    if (!visited_.insert({st.st_dev, st.st_ino}).second) {
      problem(dir, "folder already read under another path: not read again");
      return;
    }
    constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    auto listing = listingOf(parent != kNoParent ? ::openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW)
                                                 : ::open(dir.c_str(), kFolderFlags),
                             dir);
    if (!listing) {
      problem(dir, listing.error());
      return;
    }
    auto names = listFolder(listing->get(), dir);
    if (!names) {
      problem(dir, names.error());
      return;
    }
    stack_.push_back({dir, std::move(*listing), std::move(*names), 0});
  }

  // Handles one item that is not a folder.
  void visitFile(std::string full, const std::string& name, const struct stat& st) {
    // Only regular files are indexed or read: a pipe or device named like a texture could block.
    if (!S_ISREG(st.st_mode)) return;
    const std::string format = formatOf(name);
    if (archiveKind(format)) {
      if (onArchive_) onArchive_(full, static_cast<std::int64_t>(st.st_size));
      out_.archives.push_back(std::move(full));
      return;
    }
    std::string rel = relativeTo(root_, full);
    if (endsWithIgnoreAsciiCase(rel, "pics/colormap.pcx") && st.st_size <= limits::kMaxFileBytes) {
      auto bytes = readWhole(full, limits::kMaxFileBytes);
      if (bytes && static_cast<std::int64_t>(bytes->size()) <= limits::kMaxFileBytes) {
        out_.candidates.push_back({std::move(*bytes), rel});
      }
    }
    if (isImage(format)) {
      // The entry takes the two paths over: one text made for each of its fields.
      Entry e = newEntry(name, std::move(rel), looseSource_, EntryKind::Loose, static_cast<std::int64_t>(st.st_size),
                         std::move(full), "", 0);
      const FileStamp stamp = stampOf(st);
      e.SourceSize = stamp.size;
      e.SourceMtimeNs = stamp.mtimeNs;
      out_.entries.push_back(std::move(e));
    }
  }

  // Counts one read error and lists it while the list has room.
  void problem(const std::string& full, std::string reason) {
    ++out_.readErrors;
    if (out_.problems.size() < limits::kMaxListedProblems) out_.problems.push_back({relativeTo(root_, full), std::move(reason)});
  }

  std::string root_;
  const SharedText looseSource_{"Loose file"};  // every loose entry's source, one copy
  const ArchiveFound& onArchive_;
  FolderWalk out_;
  std::vector<Level> stack_;
  std::set<std::pair<dev_t, ino_t>> visited_;
};

}  // namespace

FolderWalk walkFolder(const std::string& root, std::size_t reserve, const ArchiveFound& onArchive) {
  return Walk(root, reserve, onArchive).run();
}

namespace {

void findArchivesBelow(int parent, const char* name, const std::string& dir, int depth, int deepest,
                       const ArchiveFound& found) {
  if (depth > deepest) return;
  constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
  const int fd = ::openat(parent, name, kFolderFlags);
  if (fd < 0) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), ::closedir);
  if (!listing) {
    ::close(fd);
    return;
  }
  DIR* d = listing.get();
  std::vector<std::string> folders;
  while (dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    unsigned char type = e->d_type;
    const bool archive = archiveKind(formatOf(n)).has_value();
    if (type == DT_UNKNOWN || (type == DT_REG && archive)) {  // file systems that do not say, and archives' sizes: ask
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      if (type == DT_REG && archive) found(join(dir, std::string(n)), static_cast<std::int64_t>(st.st_size));
    }
    if (type == DT_DIR) folders.emplace_back(n);
  }
  for (const auto& f : folders) findArchivesBelow(::dirfd(d), f.c_str(), join(dir, f), depth + 1, deepest, found);
}

}  // namespace

void findArchiveFiles(const std::string& root, const ArchiveFound& found, int depth) {
  if (root.find('\0') != std::string::npos) return;
  findArchivesBelow(AT_FDCWD, root.c_str(), root, 0, std::min(depth, limits::kMaxFolderDepth), found);
}

std::string relativeTo(const std::string& root, const std::string& full) {
  if (full == root) return ".";
  const std::size_t skip = root == "/" ? 1 : root.size() + 1;
  std::string rel = full.substr(skip);
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  return rel;
}

Result<std::string> readLooseEntry(const Entry& entry, ZipCache&, std::int64_t limit) {
  auto opened = openRegular(entry.File);
  if (!opened) return std::move(opened).takeError();
  if (opened->size > limit) return err(kEntryTooLarge);
  if (opened->stamp != FileStamp{entry.SourceSize, entry.SourceMtimeNs}) return err(ErrorKind::Changed, kSourceChanged);
  return readRest(*opened, entry.File, limit);  // stops one byte past the limit
}
