#include "library/retrieve.h"

#include "common/limits.h"
#include "library/archive_reader.h"

Result<std::string> readEntry(const Entry& entry, ZipCache& zips) {
  if (entry.Size > limits::kMaxFileBytes || entry.Size < 0) return err(kEntryTooLarge);
  Result<std::string> bytes = entryReader(entry.Kind).read(entry, zips, limits::kMaxFileBytes);
  if (!bytes) return bytes;
  if (static_cast<std::int64_t>(bytes->size()) > limits::kMaxFileBytes) return err(kEntryTooLarge);
  return bytes;
}
