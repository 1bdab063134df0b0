/*
 * Lists the image members of a PAK archive and later reads one member's bytes again. readPAK takes
 * the header, then the directory it points at, and hands both to parse functions that work on
 * memory alone; the records that pass become entries carrying the archive's stamp. readPakEntry
 * needs no directory: it opens the archive anew, compares the stamp and reads the range recorded
 * in the entry.
 */
#include "library/pak.h"

#include <cstring>

#include "common/byte_reader.h"
#include "common/fileio.h"
#include "common/limits.h"
#include "common/text.h"
#include "imaging/decode.h"

bool validMember(std::string_view name) {
  // "\\" counts as "/" throughout, without a copy of the name.
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (!name.empty() && separator(name.front())) return false;
  if (name.find('\0') != std::string_view::npos || name.find(':') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < name.size() && !separator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    // The test for an empty part covers several cases at once: the empty name, "a//b", and "a/",
    // where start reaches the end of the name and the last part has no bytes.
    if (part.empty() || part == "." || part == "..") return false;
    if (end == name.size()) return true;
    start = end + 1;
  }
}

Result<std::pair<std::int64_t, std::int64_t>> parsePakHeader(std::string_view header, std::int64_t fileSize) {
  const auto fields = ByteReader(header).sub(0, kPakHeaderBytes);
  if (!fields) return err("unexpected end of file");
  if (fields->text(0, 4) != "PACK") return err("not a Quake PAK");
  const std::int64_t offset = fields->le32(4).value_or(0);
  const std::int64_t length = fields->le32(8).value_or(0);
  // The sum is taken in 64 bits, so large fields cannot wrap past the check: offset 12 and length
  // 128 (two records) need a file of at least 140 bytes. The cap on length also bounds the memory
  // readPAK takes for the directory.
  if (offset < kPakHeaderBytes || length % kPakRecordBytes != 0 || length > kPakMaxDirectoryBytes ||
      offset + length > fileSize) {
    return err("invalid PAK directory");
  }
  return std::pair{offset, length};
}

namespace {

// What follows a name in its field.
constexpr char kPadding[kPakNameBytes] = {};

}  // namespace

std::vector<PakRecord> parsePakDirectory(std::string_view directory, std::int64_t fileSize) {
  std::vector<PakRecord> out;
  const ByteReader in(directory);
  const std::size_t count = directory.size() / kPakRecordBytes;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto rec = in.sub(i * kPakRecordBytes, kPakRecordBytes);
    if (!rec) break;
    // The name ends at its first NUL; only padding may follow it (a NUL inside a name makes it invalid).
    const std::string_view field = rec->text(0, kPakNameBytes).value_or("");
    const void* nul = std::memchr(field.data(), '\0', field.size());
    const std::size_t nameLength = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field.data()) : field.size();
    // A name of 5 bytes leaves 51 to compare with zeros; a name that fills all 56 has no NUL and
    // leaves none.
    if (std::memcmp(field.data() + nameLength, kPadding, field.size() - nameLength) != 0) continue;
    PakRecord r;
    r.nameLength = nameLength;
    for (std::size_t k = 0; k < nameLength; ++k) r.nameBytes[k] = field[k] == '\\' ? '/' : field[k];
    r.position = rec->le32(kPakNameBytes).value_or(0);
    r.length = rec->le32(kPakNameBytes + 4).value_or(0);
    if (!validMember(r.name()) || r.position < kPakHeaderBytes || r.position + r.length > fileSize ||
        r.length > limits::kMaxFileBytes) {
      continue;
    }
    out.push_back(r);
  }
  return out;
}

Result<ArchiveListing> readPAK(const std::string& file, const std::string& relative) {
  auto opened = openRegular(file);
  if (!opened) return std::move(opened).takeError();
  std::string header;
  if (auto st = readAt(*opened, file, 0, kPakHeaderBytes, header); !st) return err(st.error());
  auto dir = parsePakHeader(header, opened->size);
  if (!dir) return std::move(dir).takeError();
  std::string directory;
  if (auto st = readAt(*opened, file, dir->first, static_cast<std::size_t>(dir->second), directory); !st) {
    return err(st.error());
  }

  ArchiveListing listing;
  auto records = parsePakDirectory(directory, opened->size);
  listing.entries.reserve(records.size());
  const SharedText shared(file);  // one copy of the archive's paths for all its entries
  const SharedText source(relative);
  for (const auto& r : records) {
    const std::string_view name = r.name();
    if (isPaletteMember(name)) {
      std::string bytes;
      // The last palette member in directory order wins: if it cannot be read, a palette found
      // earlier is dropped as well, not kept in its place.
      if (readAt(*opened, file, r.position, static_cast<std::size_t>(r.length), bytes)) {
        listing.palette = std::move(bytes);
      } else {
        listing.palette.reset();
      }
    }
    if (isImage(formatOf(name))) {
      Entry e = newEntry(name, memberPath(relative, name), source, EntryKind::Pak, r.length, shared, name, r.position);
      // The stamp belongs to the same opened file the directory was read from; readPakEntry
      // compares it before using Offset and Size.
      e.SourceSize = opened->stamp.size;
      e.SourceMtimeNs = opened->stamp.mtimeNs;
      listing.entries.push_back(std::move(e));
    }
  }
  return listing;
}

Result<std::string> readPakEntry(const Entry& entry, ZipCache&, std::int64_t limit) {
  // This comes before the file is opened; a negative size would become a huge count in the cast to
  // size_t below.
  if (entry.Size > limit || entry.Size < 0) return err(kEntryTooLarge);
  auto opened = openRegular(entry.File);
  if (!opened) return std::move(opened).takeError();
  if (opened->stamp != FileStamp{entry.SourceSize, entry.SourceMtimeNs}) return err(ErrorKind::Changed, kSourceChanged);
  std::string out;
  if (auto st = readAt(*opened, entry.File, entry.Offset, static_cast<std::size_t>(entry.Size), out); !st) {
    return err(st.error());
  }
  return out;
}
