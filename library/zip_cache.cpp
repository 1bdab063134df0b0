#include "library/zip_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "common/limits.h"
#include "library/entry.h"

Result<std::shared_ptr<ZipArchive>> ZipCache::archive(const std::string& file, const FileStamp& expected) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return err(osError("open", file, errno));
  if (stampOf(st) != expected) return err(kSourceChanged);
  {
    std::lock_guard lock(mu_);
    for (auto& k : kept_) {
      if (k.archive->file() == file && k.archive->stamp() == expected) {
        k.lastUse = ++uses_;
        return k.archive;
      }
    }
  }
  // Opened without the lock: reading a large central directory must not hold up other archives.
  auto opened = ZipArchive::open(file);
  if (!opened) return opened;
  if ((*opened)->stamp() != expected) return err(kSourceChanged);  // changed since the check above
  std::lock_guard lock(mu_);
  // An older state of the same file is never asked for again; another thread may have opened this one too.
  std::erase_if(kept_, [&](const Kept& k) { return k.archive->file() == file; });
  if (kept_.size() >= limits::kOpenZipArchives) {
    kept_.erase(std::min_element(kept_.begin(), kept_.end(),
                                 [](const Kept& a, const Kept& b) { return a.lastUse < b.lastUse; }));
  }
  kept_.push_back({*opened, ++uses_});
  return opened;
}
