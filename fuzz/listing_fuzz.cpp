// libFuzzer target: index pages through the listing parser, the sort, and the path and entity rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "remote/entities.h"
#include "remote/listing.h"
#include "remote/path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  auto items = parseListing("textures/metal/", page);
  sortListing(items);
  for (const auto& item : items) {
    // Every item stays inside "textures" and cleans to itself.
    if (item.Path.rfind("textures/", 0) != 0) __builtin_trap();
    auto again = cleanRemote(item.Path);
    if (!again) __builtin_trap();
    std::string want = *again;
    if (item.Directory && want.back() != '/') want += '/';
    if (want != item.Path) __builtin_trap();
  }
  (void)decodeEntities(page);
  auto cleaned = cleanRemote(page);
  if (cleaned) (void)urlPath(*cleaned);
  return 0;
}
