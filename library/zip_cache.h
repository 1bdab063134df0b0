// Open ZIP archives kept between reads, so that a large archive's central directory is read once
// and not again for every member that is read.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/fileio.h"
#include "common/result.h"
#include "library/zip.h"

// A ZIP entry's bytes read again through the archive kept in zips, as EntryReader::read does.
Result<std::string> readZipEntry(const Entry& entry, ZipCache& zips, std::int64_t limit);

class ZipCache {
 public:
  // The archive at file, provided the file still has the expected size and modification time:
  // one kept open from an earlier call when it was opened with that stamp, else opened now (and
  // kept, in place of the one used least recently when limits::kOpenZipArchives are kept).
  // Fails with kSourceChanged when the file differs from the stamp, or with the error of opening it.
  Result<std::shared_ptr<ZipArchive>> archive(const std::string& file, const FileStamp& expected);

 private:
  struct Kept {
    std::shared_ptr<ZipArchive> archive;
    std::uint64_t lastUse = 0;
  };
  // The kept archive of file opened with stamp, or null.
  std::shared_ptr<ZipArchive> find(const std::string& file, const FileStamp& stamp);

  std::mutex opening_;  // taken before mu_, never while holding it
  std::mutex mu_;       // guards kept_ and uses_
  std::vector<Kept> kept_;
  std::uint64_t uses_ = 0;
};
