// libFuzzer target: PAK header and directory parsing, and readPAK on the same bytes as a file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "library/pak.h"

namespace {

// The member-name rule written plainly, on a copy with "\\" made "/": validMember must agree.
bool plainMemberRule(std::string_view name) {
  std::string n(name);
  for (char& c : n) {
    if (c == '\\') c = '/';
  }
  if (!n.empty() && n.front() == '/') return false;
  if (n.find('\0') != std::string::npos || n.find(':') != std::string::npos) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = n.find('/', start);
    const std::string part = n.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first bytes as a member name.
  const std::string_view name = bytes.substr(0, 64);
  if (validMember(name) != plainMemberRule(name)) __builtin_trap();
  const auto fileSize = static_cast<std::int64_t>(size);
  if (auto dir = parsePakHeader(bytes, fileSize); dir.ok()) {
    const auto records = parsePakDirectory(bytes.substr(static_cast<std::size_t>(dir->first), static_cast<std::size_t>(dir->second)), fileSize);
    for (const auto& r : records) {
      if (!validMember(r.name()) || r.position < 12 || r.position + r.length > fileSize) __builtin_trap();
    }
  }
  // The whole reader, through an in-memory file.
  const int fd = memfd_create("pak", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    auto listing = readPAK(path, "pak0.pak");
    if (listing.ok()) {
      for (const auto& e : listing->entries) {
        if (e.Offset + e.Size > fileSize) __builtin_trap();
      }
    }
  }
  close(fd);
  return 0;
}
