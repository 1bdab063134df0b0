#include "app/process_settings.h"

#ifndef _WIN32
#include <malloc.h>
#include <stdlib.h>
#endif

namespace {

// Blocks below this size come from the allocator's heaps rather than from their own mappings, and
// up to this much freed memory stays in each heap: the megabyte buffers of every preview (the
// picture, its layers, its PNG) are reused instead of being mapped, faulted in page by page and
// handed back on every request.
constexpr int kAllocatorKeptBytes = 16 * 1024 * 1024;

// The local time zone, named so that the C library reads it once. Without TZ, glibc looks at
// /etc/localtime again on every local-time conversion, and the ZIP library converts each member's
// date when it reads an archive's directory: a third of the time of listing a library's archives.
// The zone is the same one either way.
constexpr const char* kLocalZone = ":/etc/localtime";

}  // namespace

void applyProcessSettings() {
#ifndef _WIN32
  mallopt(M_MMAP_THRESHOLD, kAllocatorKeptBytes);
  mallopt(M_TRIM_THRESHOLD, kAllocatorKeptBytes);
  setenv("TZ", kLocalZone, /*overwrite=*/0);  // a zone the user chose stays
#endif
}
