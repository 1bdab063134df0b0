/*
 * Opens regular files read-only and reads them whole or in part, turning each failed system call
 * into an error that names the path. openRegular yields the OpenFile that readAt and readRest work
 * on, and readWhole chains openRegular and readRest. readAt goes through pread and leaves the
 * descriptor's position alone, while readRest advances it, so a second readRest goes on where the
 * first stopped.
 */
#include "common/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // release() leaves -1 in other, so its destructor does not close the descriptor now owned
    // here.
    fd_ = other.release();
  }
  return *this;
}

FileStamp stampOf(const struct stat& st) {
  // Widened before scaling: 2 s and 5 ns become 2000000005.
  return {static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

Result<FileStamp> stampOfFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return err(osError("open", path, errno));
  return stampOf(st);
}

std::string osError(const std::string& op, const std::string& path, int error) {
  return op + " " + path + ": " + std::strerror(error);
}

Result<OpenFile> openRegular(const std::string& path) {
  // O_NONBLOCK keeps the open itself from waiting on a pipe; it has no effect on regular files.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return err(osError("open", path, errno));
  OpenFile f;
  // Owned from here on, so the error returns below close the descriptor.
  f.handle = FileHandle(fd);
  struct stat st {};
  // Asks the descriptor, not the path, so the answer describes the opened file even if the path is
  // replaced meanwhile.
  if (::fstat(fd, &st) != 0) return err(osError("stat", path, errno));
  if (S_ISDIR(st.st_mode)) return err(osError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) return err("read " + path + ": not a regular file");
  f.size = static_cast<std::int64_t>(st.st_size);
  f.stamp = stampOf(st);
  return f;
}

Status readAt(const OpenFile& file, const std::string& path, std::int64_t offset, std::size_t n, std::string& out) {
  out.assign(n, '\0');
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(file.handle.get(), out.data() + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      out.clear();
      return err(osError("read", path, e));
    }
    // The file ended before n bytes; without this exit done would stand still and the loop would
    // never finish.
    if (got == 0) {
      out.clear();
      return err("read " + path + ": unexpected end of file");
    }
    done += static_cast<std::size_t>(got);
  }
  return {};
}

Result<std::string> readWhole(const std::string& path, std::int64_t limit) {
  auto opened = openRegular(path);
  if (!opened) return std::move(opened).takeError();
  return readRest(*opened, path, limit);
}

Result<std::string> readRest(const OpenFile& file, const std::string& path, std::int64_t limit) {
  std::string out;
  // The reported size only sizes the first allocation; the read itself stops at limit + 1.
  if (file.size > 0 && file.size <= limit) out.reserve(static_cast<std::size_t>(file.size));
  const auto cap = static_cast<std::size_t>(limit) + 1;
  char buf[65536];
  while (out.size() < cap) {
    // The last request shrinks to what the cap leaves: a limit of 69999 allows 65536 bytes, then
    // 4464.
    const std::size_t want = std::min(sizeof buf, cap - out.size());
    const ssize_t got = ::read(file.handle.get(), buf, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return err(osError("read", path, errno));
    }
    if (got == 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}
