// Fuzz target: the batch commands' output paths. Any name that is accepted stays inside the output
// folder, and a WAL name that is accepted fits its header field.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "batch/output.h"
#include "studio/wal_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string root = "/out";
  Result<std::string> path = pathInside(root, text);
  if (path) {
    const std::string normal = std::filesystem::path(*path).lexically_normal().string();
    if (normal.compare(0, root.size() + 1, root + "/") != 0 || normal.size() <= root.size() + 1) std::abort();
    if (path->find('\0') != std::string::npos) std::abort();
  }
  if (validWalName(text) && (text.empty() || text.size() > kMaxWalNameBytes)) std::abort();
  return 0;
}
