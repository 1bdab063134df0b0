// Quake II PAK archives: directory reading, the member-name rule and the palette candidate.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "library/archive_reader.h"

inline constexpr std::int64_t kPakHeaderBytes = 12;
inline constexpr std::int64_t kPakRecordBytes = 64;
inline constexpr std::int64_t kPakNameBytes = 56;
inline constexpr std::int64_t kPakMaxDirectoryBytes = 6400000;  // 100,000 records

// Accepts a member name that stays inside the archive's tree: after "\" became "/", no leading
// "/", no NUL, no ":", and no empty, "." or ".." part.
bool validMember(std::string_view name);

// Lists the image members of the PAK at file (full path); relative is its path under the library
// root with "/" separators. Invalid records are skipped silently.
Result<ArchiveListing> readPAK(const std::string& file, const std::string& relative);

// A PAK entry's bytes read again (its recorded range), as EntryReader::read does.
Result<std::string> readPakEntry(const Entry& entry, ZipCache& zips, std::int64_t limit);

// The directory part of readPAK on bytes already in memory, for the fuzzer and the tests: header
// is the first 12 bytes of an archive of fileSize bytes, directory the bytes it points at.
// Returns the valid records as (name, position, length), in order.
struct PakRecord {
  // The name, "\\" made "/", kept in the record itself: a directory has thousands of them.
  char nameBytes[kPakNameBytes] = {};
  std::size_t nameLength = 0;
  std::int64_t position = 0;
  std::int64_t length = 0;

  std::string_view name() const { return {nameBytes, nameLength}; }
};
Result<std::pair<std::int64_t, std::int64_t>> parsePakHeader(std::string_view header, std::int64_t fileSize);
std::vector<PakRecord> parsePakDirectory(std::string_view directory, std::int64_t fileSize);
