// ZIP archives (pk3, pkz, zip) through libzip: member listing, the palette candidate, one member's bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/fileio.h"
#include "common/result.h"
#include "library/archive_reader.h"

struct zip;  // libzip's archive handle

// Lists the image members of the ZIP at file (full path) in central-directory order; relative is
// its path under the library root. Each entry keeps its member's position in the central
// directory and the archive's stamp. Only a failure to open the archive fails the call.
Result<ArchiveListing> readZIP(const std::string& file, const std::string& relative);

// A ZIP archive held open with its central directory read, so that members can be read one after
// another without reading the directory again. Safe to share between threads: one member is read
// at a time.
class ZipArchive {
 public:
  struct Closer {
    void operator()(struct zip* z) const;
  };

  // Opens the regular file at file and reads its central directory.
  static Result<std::shared_ptr<ZipArchive>> open(const std::string& file);

  ZipArchive(std::string file, std::unique_ptr<struct zip, Closer> archive, FileStamp stamp);
  const std::string& file() const { return file_; }
  // The file's size and modification time when it was opened.
  const FileStamp& stamp() const { return stamp_; }

  // The decompressed content of the member at index (central-directory order), read to at most
  // limit bytes. Fails with "archive member missing" when there is no such member or when its
  // stored name is not member byte for byte.
  Result<std::string> readMember(std::int64_t index, std::string_view member, std::int64_t limit);

 private:
  std::string file_;
  std::mutex mu_;  // libzip's handle reads through one shared file position
  std::unique_ptr<struct zip, Closer> archive_;
  FileStamp stamp_;
};

// Opens the archive at file and reads one member, as ZipArchive::readMember does.
Result<std::string> readZipMember(const std::string& file, std::int64_t index, std::string_view member,
                                  std::int64_t limit);
