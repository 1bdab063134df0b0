/*
 * Reads an entry's bytes again from its source, picking the reader by the entry's kind. The size
 * limit is applied to the recorded size before anything is opened and to the bytes obtained
 * afterwards. The loose and PAK readers also compare the opened file's stamp with the indexed one,
 * because offsets and sizes from the index describe only that state of the file.
 */
#include "library/retrieve.h"

#include "common/limits.h"
#include "library/fileio.h"
#include "library/zip.h"

namespace {

constexpr const char* kTooLarge = "image exceeds size limit";

FileStamp indexedStamp(const Entry& e) { return {e.SourceSize, e.SourceMtimeNs}; }

Result<std::string> readLoose(const Entry& e) {
  auto opened = openRegular(e.File);
  if (!opened) return std::move(opened).takeError();
  if (opened->size > limits::kMaxFileBytes) return err(kTooLarge);
  if (opened->stamp != indexedStamp(e)) return err(ErrorKind::Changed, kSourceChanged);
  return readRest(*opened, e.File, limits::kMaxFileBytes);  // stops one byte past the limit
}

Result<std::string> readPakMember(const Entry& e) {
  auto opened = openRegular(e.File);
  if (!opened) return std::move(opened).takeError();
  if (opened->stamp != indexedStamp(e)) return err(ErrorKind::Changed, kSourceChanged);
  std::string out;
  // The cast relies on readEntry having refused negative and oversized values of Size.
  if (auto st = readAt(*opened, e.File, e.Offset, static_cast<std::size_t>(e.Size), out); !st) return err(st.error());
  return out;
}

Result<std::string> readZipEntry(const Entry& e, ZipCache& zips) {
  auto archive = zips.archive(e.File, indexedStamp(e));
  if (!archive) return std::move(archive).takeError();
  // One byte past the limit tells a member whose real content is larger than it claims.
  return (*archive)->readMember(e.MemberIndex, e.Member, limits::kMaxFileBytes + 1);
}

}  // namespace

Result<std::string> readEntry(const Entry& entry, ZipCache& zips) {
  if (entry.Size > limits::kMaxFileBytes || entry.Size < 0) return err(kTooLarge);
  // This error stands when no branch below matches.
  Result<std::string> bytes = err("unknown entry kind");
  if (entry.Kind == "loose") {
    bytes = readLoose(entry);
  } else if (entry.Kind == "pak") {
    bytes = readPakMember(entry);
  } else if (entry.Kind == "zip") {
    bytes = readZipEntry(entry, zips);
  }
  if (!bytes) return bytes;
  // Needed because the loose and ZIP readers may deliver one byte more than the limit.
  if (static_cast<std::int64_t>(bytes->size()) > limits::kMaxFileBytes) return err(kTooLarge);
  return bytes;
}
