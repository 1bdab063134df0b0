// What an archive reader hands to the folder scan: the archive's image entries and its palette candidate.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "library/entry.h"

struct ArchiveListing {
  std::vector<Entry> entries;          // image members in the archive's own order, ID 0
  std::optional<std::string> palette;  // bytes of its pics/colormap.pcx, not yet tested
};

// " → " (space, U+2192, space) between an archive's relative path and a member name.
inline constexpr const char* kArchiveArrow = " \xE2\x86\x92 ";

// True when name equals "pics/colormap.pcx" without regard to ASCII letter case.
bool isPaletteMember(const std::string& name);
