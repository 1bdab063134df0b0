#include "library/zip_cache.h"

#include <algorithm>

#include "common/limits.h"
#include "library/entry.h"

std::shared_ptr<ZipArchive> ZipCache::find(const std::string& file, const FileStamp& stamp) {
  std::lock_guard lock(mu_);
  for (auto& k : kept_) {
    if (k.archive->file() == file && k.archive->stamp() == stamp) {
      k.lastUse = ++uses_;
      return k.archive;
    }
  }
  return nullptr;
}

Result<std::shared_ptr<ZipArchive>> ZipCache::archive(const std::string& file, const FileStamp& expected) {
  auto now = stampOfFile(file);
  if (!now) return std::move(now).takeError();
  if (*now != expected) return err(ErrorKind::Changed, kSourceChanged);
  if (auto kept = find(file, expected)) return kept;
  // One archive is opened at a time, so that a page of thumbnails asking at once for members of an
  // archive not yet open reads its central directory once, not once per request. Reads of archives
  // already kept go on meanwhile.
  std::lock_guard opening(opening_);
  if (auto kept = find(file, expected)) return kept;
  auto opened = ZipArchive::open(file);
  if (!opened) return opened;
  if ((*opened)->stamp() != expected) return err(ErrorKind::Changed, kSourceChanged);  // changed since the check above
  std::lock_guard lock(mu_);
  // An older state of the same file is never asked for again.
  std::erase_if(kept_, [&](const Kept& k) { return k.archive->file() == file; });
  if (kept_.size() >= limits::kOpenZipArchives) {
    kept_.erase(std::min_element(kept_.begin(), kept_.end(),
                                 [](const Kept& a, const Kept& b) { return a.lastUse < b.lastUse; }));
  }
  kept_.push_back({*opened, ++uses_});
  return opened;
}

Result<std::string> readZipEntry(const Entry& entry, ZipCache& zips, std::int64_t limit) {
  auto archive = zips.archive(entry.File, {entry.SourceSize, entry.SourceMtimeNs});
  if (!archive) return std::move(archive).takeError();
  // One byte past the limit tells a member whose real content is larger than it claims.
  return (*archive)->readMember(entry.MemberIndex, entry.Member(), limit + 1);
}
