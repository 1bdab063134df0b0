// Archive readers: what an archive hands to the folder scan, the table of archive types by
// extension, and for each kind of entry (loose file, PAK member, ZIP member) how it is listed and
// how one entry is read again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "library/entry.h"

class ZipCache;

struct ArchiveListing {
  std::vector<Entry> entries;          // image members in the archive's own order, ID 0
  std::optional<std::string> palette;  // bytes of its pics/colormap.pcx, not yet tested
};

// " → " (space, U+2192, space) between an archive's relative path and a member name.
inline constexpr const char* kArchiveArrow = " \xE2\x86\x92 ";

// An archive member's path in the index: the archive's relative path, the arrow, the member name.
std::string memberPath(std::string_view relative, std::string_view member);

// True when name equals "pics/colormap.pcx" without regard to ASCII letter case.
bool isPaletteMember(std::string_view name);

// The error of reading an entry whose recorded size or content is larger than the limit.
inline constexpr const char* kEntryTooLarge = "image exceeds size limit";

// How the entries of one kind are listed and read again.
struct EntryReader {
  EntryKind kind;
  // Lists the image members and the palette candidate of the archive at file (full path); relative
  // is its path under the library root. Null for loose files, which the folder walk finds.
  Result<ArchiveListing> (*list)(const std::string& file, const std::string& relative);
  // The entry's current bytes, read within limit: kEntryTooLarge when the entry is known to be
  // larger before reading, else at most limit + 1 bytes (more than limit tells a larger content).
  // Fails with kSourceChanged when its file differs from the one indexed.
  Result<std::string> (*read)(const Entry& entry, ZipCache& zips, std::int64_t limit);
};

// The reader of entries of this kind.
const EntryReader& entryReader(EntryKind kind);

// The archive files the folder scan opens, by the lower-case extension of their names.
struct ArchiveType {
  std::string_view extension;
  EntryKind kind;
};
inline constexpr ArchiveType kArchiveTypes[] = {
    {"pak", EntryKind::Pak},
    {"pk3", EntryKind::Zip},
    {"pkz", EntryKind::Zip},
    {"zip", EntryKind::Zip},
};

// The kind of entries an archive of this format word holds; nothing when the format is no archive.
std::optional<EntryKind> archiveKind(std::string_view format);
