/*
 * Puts a complete file at its path or leaves nothing new there. writeWhole drives a TempFile
 * through create, write and moveTo, in that order; whichever step fails, the destructor closes and
 * removes what is left of the temporary file. Only the final move touches the target name, so a
 * reader never sees part of the content.
 */
#include "batch/output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/fileio.h"
#include "library/pak.h"

namespace {

// mkstemp creates files open to their owner alone; fchmod then sets this mode, whatever the umask.
constexpr mode_t kFileMode = 0644;

// A temporary file being written: closed, and removed unless kept, when it goes away.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates "<folder>/.<name>.XXXXXX" beside target.
  Status create(const std::string& target) {
    const std::filesystem::path t(target);
    // The same folder keeps the later rename within one file system, which it needs: "out/a.png"
    // is written as "out/.a.png.XXXXXX", with mkstemp filling in the X's.
    std::string pattern = (t.parent_path() / ("." + t.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) return err(osError("create", target, errno));
    path_ = pattern;
    ::fchmod(fd_, kFileMode);
    return {};
  }

  Status write(std::string_view bytes, const std::string& target) {
    // write may take only part of the bytes, so the loop goes on with the rest; a call interrupted
    // by a signal is repeated.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return err(osError("write", target, errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // Forgotten before closing so that the destructor cannot close the same number a second time.
    // The result of close is checked because some file systems report a failed write only there.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return err(osError("write", target, errno));
    return {};
  }

  // Renames the file onto target; without replace an existing target stays and this fails.
  Status moveTo(const std::string& target, bool replace) {
    if (replace) {
      if (::rename(path_.c_str(), target.c_str()) != 0) return err(osError("rename", target, errno));
    } else if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) return err(existsError(target));
      if (errno != EINVAL && errno != ENOSYS) return err(osError("rename", target, errno));
      // A file system without the no-replace rename: a hard link fails on an existing name too.
      if (::link(path_.c_str(), target.c_str()) != 0) {
        return err(errno == EEXIST ? existsError(target) : osError("link", target, errno));
      }
      ::unlink(path_.c_str());
    }
    // The temporary name is gone by now, so the destructor has nothing to remove.
    path_.clear();
    return {};
  }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace

Result<std::string> pathInside(const std::string& root, std::string_view relative) {
  if (!validMember(relative)) return err("unsafe output path \"" + std::string(relative) + "\"");
  std::string rel(relative);
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  return root + "/" + rel;
}

Status makeFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return err("mkdir " + path + ": " + ec.message());
  return {};
}

std::string existsError(const std::string& path) { return path + " already exists (use --force to overwrite it)"; }

bool pathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Status writeWhole(const std::string& path, std::string_view bytes, bool force) {
  TempFile temp;
  if (Status s = temp.create(path); !s) return s;
  if (Status s = temp.write(bytes, path); !s) return s;
  return temp.moveTo(path, force);
}
