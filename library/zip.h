// ZIP archives (pkz, zip) through libzip: member listing, the palette candidate, one member's bytes.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "library/archive.h"

// Lists the image members of the ZIP at file (full path) in central-directory order; relative is
// its path under the library root. Only a failure to open the archive fails the call.
Result<ArchiveListing> readZIP(const std::string& file, const std::string& relative);

// The decompressed content of the first member, in central-directory order, whose stored name is
// member byte for byte, read to at most limit bytes. Fails with "archive member missing" when no
// member has that name.
Result<std::string> readZipMember(const std::string& file, const std::string& member, std::int64_t limit);
