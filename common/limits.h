// Every size and pixel limit of the program, in one place.
#pragma once

#include <cstdint>

namespace limits {
// One texture's bytes, an archive member, a palette file, a remote file.
inline constexpr std::int64_t kMaxFileBytes = 33554432;  // 32 MiB
// A decoded image.
inline constexpr std::int64_t kMaxPixels = 20000000;
// Request bodies.
inline constexpr std::size_t kOpenBodyBytes = 4096;
inline constexpr std::size_t kStudioBodyBytes = 36u * 1024u * 1024u;
// Body read for routes that do not use it (consumed, then dropped).
inline constexpr std::size_t kDefaultBodyBytes = 4096;
}  // namespace limits
