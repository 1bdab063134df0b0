/*
 * Ties each kind of entry to the functions that list and read it, so that callers look up a row
 * instead of branching on the kind. For an archive file, archiveKind turns the extension into a
 * kind and entryReader turns that into its row.
 */
#include "library/archive_reader.h"

#include "common/text.h"
#include "library/pak.h"
#include "library/walk.h"
#include "library/zip.h"
#include "library/zip_cache.h"

namespace {

// One row per kind, in the order of EntryKind.
constexpr EntryReader kReaders[] = {
    {EntryKind::Loose, nullptr, readLooseEntry},
    {EntryKind::Pak, readPAK, readPakEntry},
    {EntryKind::Zip, readZIP, readZipEntry},
};
// entryReader indexes the table by the kind's value, so a missing or misplaced row would pick the
// wrong functions; these two checks stop the build instead.
static_assert(std::size(kReaders) == kEntryKinds);
static_assert([] {
  for (std::size_t i = 0; i < std::size(kReaders); ++i) {
    if (static_cast<std::size_t>(kReaders[i].kind) != i) return false;
  }
  return true;
}());

}  // namespace

std::string memberPath(std::string_view relative, std::string_view member) {
  const std::string_view arrow = kArchiveArrow;
  std::string path;
  path.reserve(relative.size() + arrow.size() + member.size());
  path.append(relative).append(arrow).append(member);
  return path;
}

bool isPaletteMember(std::string_view name) { return equalsIgnoreAsciiCase(name, "pics/colormap.pcx"); }

const EntryReader& entryReader(EntryKind kind) { return kReaders[static_cast<std::size_t>(kind)]; }

// The comparison is exact, so the format must already be lower case: "PK3" finds nothing.
std::optional<EntryKind> archiveKind(std::string_view format) {
  for (const ArchiveType& t : kArchiveTypes) {
    if (t.extension == format) return t.kind;
  }
  return std::nullopt;
}
