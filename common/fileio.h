// File access: regular files opened read-only, positioned reads, whole-file reads.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "common/result.h"

// An open file descriptor, closed when the owner goes away.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// What tells one version of a file from the next: its size and its modification time.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;  // nanoseconds since the epoch
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stampOf(const struct stat& st);
// The stamp of the file at path as it is now; the error reads as one of opening it.
Result<FileStamp> stampOfFile(const std::string& path);

struct OpenFile {
  FileHandle handle;
  std::int64_t size = 0;  // as the file system reports it when opened
  FileStamp stamp;        // of the file opened, read from its descriptor
};

// "op path: reason" from errno, the form of every operating-system error shown to the user.
std::string osError(const std::string& op, const std::string& path, int error);

// Opens a regular file for reading and reads its size. Anything else (a folder, a pipe, a device)
// is refused, so that no read can block.
Result<OpenFile> openRegular(const std::string& path);

// Reads exactly n bytes at offset into out (replacing its content). A short read is an error.
Status readAt(const OpenFile& file, const std::string& path, std::int64_t offset, std::size_t n, std::string& out);

// Reads a whole regular file, at most limit + 1 bytes (so that a caller can tell a file that is
// larger than the limit).
Result<std::string> readWhole(const std::string& path, std::int64_t limit);
// The same for a file already open, read from its current position.
Result<std::string> readRest(const OpenFile& file, const std::string& path, std::int64_t limit);
