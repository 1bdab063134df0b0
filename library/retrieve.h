// One entry's bytes read again from disk: a loose file, a range of a PAK, a ZIP member.
#pragma once

#include <string>

#include "common/result.h"
#include "library/entry.h"

// The entry's current bytes, at most 32 MiB. Fails with "image exceeds size limit" when the
// recorded size or the bytes found are larger, "archive member missing" when a ZIP no longer holds
// the member, or the operating system's or libzip's message.
Result<std::string> readEntry(const Entry& entry);
