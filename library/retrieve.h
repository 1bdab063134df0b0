// One entry's bytes read again from disk: a loose file, a range of a PAK, a ZIP member.
#pragma once

#include <string>

#include "common/result.h"
#include "library/entry.h"
#include "library/zip_cache.h"

// The entry's current bytes, at most 32 MiB; ZIP archives are taken from zips. Fails with
// "image exceeds size limit" when the recorded size or the bytes found are larger, kSourceChanged
// when the file's size or modification time differ from those recorded at indexing, "archive
// member missing" when a ZIP no longer holds the member, or the operating system's or libzip's
// message.
Result<std::string> readEntry(const Entry& entry, ZipCache& zips);
