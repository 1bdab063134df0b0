// libFuzzer target: readZIP and member reading on arbitrary bytes, through an in-memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/limits.h"
#include "library/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("zip", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    auto listing = readZIP(path, "mods.pkz");
    auto archive = ZipArchive::open(path);
    if (listing.ok() && archive.ok()) {
      // Every member through one open archive, as the entry reads of a library do.
      for (const auto& e : listing->entries) {
        auto bytes = (*archive)->readMember(e.MemberIndex, e.Member(), limits::kMaxFileBytes + 1);
        if (bytes.ok() && static_cast<std::int64_t>(bytes->size()) > limits::kMaxFileBytes + 1) __builtin_trap();
      }
    }
  }
  close(fd);
  return 0;
}
