#include "library/retrieve.h"

#include "common/limits.h"
#include "library/fileio.h"
#include "library/zip.h"

namespace {

constexpr const char* kTooLarge = "image exceeds size limit";

Result<std::string> readPakMember(const Entry& e) {
  auto opened = openRegular(e.File);
  if (!opened) return std::move(opened).takeError();
  std::string out;
  if (auto st = readAt(*opened, e.File, e.Offset, static_cast<std::size_t>(e.Size), out); !st) return err(st.error());
  return out;
}

}  // namespace

Result<std::string> readEntry(const Entry& entry) {
  if (entry.Size > limits::kMaxFileBytes || entry.Size < 0) return err(kTooLarge);
  Result<std::string> bytes = err("unknown entry kind");
  if (entry.Kind == "loose") {
    bytes = readWhole(entry.File, limits::kMaxFileBytes);  // stops one byte past the limit
  } else if (entry.Kind == "pak") {
    bytes = readPakMember(entry);
  } else if (entry.Kind == "zip") {
    // One byte past the limit tells a member whose real content is larger than it claims.
    bytes = readZipMember(entry.File, entry.Member, limits::kMaxFileBytes + 1);
  }
  if (!bytes) return bytes;
  if (static_cast<std::int64_t>(bytes->size()) > limits::kMaxFileBytes) return err(kTooLarge);
  return bytes;
}
