#include "library/zip.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "common/fileio.h"
#include "common/limits.h"
#include "imaging/decode.h"
#include "library/pak.h"

namespace {

using Archive = std::unique_ptr<zip_t, ZipArchive::Closer>;

struct MemberCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Member = std::unique_ptr<zip_file_t, MemberCloser>;

std::string zipErrorText(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

struct OpenedArchive {
  Archive archive;
  FileStamp stamp;
};

// Opens the archive through a descriptor of our own, so that only regular files reach libzip.
Result<OpenedArchive> openArchive(const std::string& file) {
  auto opened = openRegular(file);
  if (!opened) return std::move(opened).takeError();
  int code = 0;
  zip_t* z = zip_fdopen(opened->handle.get(), ZIP_RDONLY, &code);
  if (!z) return err("zip " + file + ": " + zipErrorText(code));
  opened->handle.release();  // owned by libzip from here on
  return OpenedArchive{Archive(z), opened->stamp};
}

// Creator systems whose external attributes carry MS-DOS bits, and those that carry a Unix mode.
constexpr unsigned kDosSystems[] = {ZIP_OPSYS_DOS, ZIP_OPSYS_WINDOWS_NTFS, ZIP_OPSYS_VFAT};

bool isFolder(zip_t* z, zip_uint64_t index, std::string_view name) {
  if (!name.empty() && name.back() == '/') return true;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, index, 0, &system, &attributes) != 0) return false;
  for (unsigned s : kDosSystems) {
    if (system == s) return (attributes & 0x10) != 0;
  }
  if (system == ZIP_OPSYS_UNIX || system == ZIP_OPSYS_MACINTOSH || system == 19 /* OS X */) {
    return S_ISDIR(attributes >> 16);
  }
  return false;
}

// Reads at most limit bytes of an opened member. Whatever was read before an error is kept in out.
Status readStream(zip_file_t* f, std::int64_t limit, std::string& out) {
  char buf[65536];
  while (static_cast<std::int64_t>(out.size()) < limit) {
    const auto want = static_cast<zip_uint64_t>(std::min<std::int64_t>(sizeof buf, limit - static_cast<std::int64_t>(out.size())));
    const zip_int64_t got = zip_fread(f, buf, want);
    if (got < 0) return err(zip_file_strerror(f));
    if (got == 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return {};
}

}  // namespace

Result<ArchiveListing> readZIP(const std::string& file, const std::string& relative) {
  auto archive = openArchive(file);
  if (!archive) return std::move(archive).takeError();
  zip_t* z = archive->archive.get();
  const FileStamp stamp = archive->stamp;
  ArchiveListing listing;
  const SharedText shared(file);  // one copy of the archive's paths for all its entries
  const SharedText source(relative);
  const zip_int64_t count = zip_get_num_entries(z, 0);
  listing.entries.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(z, index, ZIP_FL_ENC_RAW);
    if (!raw) continue;
    // The name is looked at where libzip keeps it; only an image member's is copied, once, into its entry.
    const std::string_view name = raw;
    if (isFolder(z, index, name) || !validMember(name)) continue;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) continue;
    if (st.size > static_cast<zip_uint64_t>(limits::kMaxFileBytes)) continue;
    if (isImage(formatOf(name))) {
      Entry e = newEntry(name, memberPath(relative, name), source, EntryKind::Zip, static_cast<std::int64_t>(st.size),
                         shared, name, 0);
      e.MemberIndex = i;
      e.SourceSize = stamp.size;
      e.SourceMtimeNs = stamp.mtimeNs;
      listing.entries.push_back(std::move(e));
    }
    if (isPaletteMember(name)) {
      Member member(zip_fopen_index(z, index, 0));
      if (!member) continue;  // for instance an unsupported compression method
      std::string bytes;
      (void)readStream(member.get(), limits::kMaxFileBytes, bytes);  // a damaged stream keeps what was read
      listing.palette = std::move(bytes);
    }
  }
  return listing;
}

void ZipArchive::Closer::operator()(struct zip* z) const { zip_discard(z); }  // read-only: nothing to write back

Result<std::shared_ptr<ZipArchive>> ZipArchive::open(const std::string& file) {
  auto opened = openArchive(file);
  if (!opened) return std::move(opened).takeError();
  return std::make_shared<ZipArchive>(file, std::move(opened->archive), opened->stamp);
}

ZipArchive::ZipArchive(std::string file, std::unique_ptr<struct zip, Closer> archive, FileStamp stamp)
    : file_(std::move(file)), archive_(std::move(archive)), stamp_(stamp) {}

Result<std::string> ZipArchive::readMember(std::int64_t index, std::string_view member, std::int64_t limit) {
  std::lock_guard lock(mu_);
  zip_t* z = archive_.get();
  if (index < 0 || index >= zip_get_num_entries(z, 0)) return err("archive member missing");
  const auto at = static_cast<zip_uint64_t>(index);
  const char* raw = zip_get_name(z, at, ZIP_FL_ENC_RAW);
  if (!raw || member != raw) return err("archive member missing");
  Member f(zip_fopen_index(z, at, 0));
  if (!f) return err("zip " + file_ + ": " + std::string(member) + ": " + zip_strerror(z));
  std::string out;
  if (auto st = readStream(f.get(), limit, out); !st) return err(std::string(member) + ": " + st.error());
  return out;
}

Result<std::string> readZipMember(const std::string& file, std::int64_t index, std::string_view member,
                                  std::int64_t limit) {
  auto archive = ZipArchive::open(file);
  if (!archive) return std::move(archive).takeError();
  return (*archive)->readMember(index, member, limit);
}
