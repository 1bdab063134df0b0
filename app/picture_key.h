// The picture key of a library: a short digest of everything its pictures are drawn from (every
// entry's place and its file's size and modification time, the root and the palette). Image URLs
// carry it instead of the index's generation, so that reopening an unchanged folder gives the same
// URLs, and the browser shows the thumbnails it already has; any change of a file, of the list or
// of the palette gives another key and so new URLs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/palette.h"
#include "library/entry.h"

// The digest of one entry's fields, taken on its own so that the entries of a list can be digested
// apart (on several threads, beside the writing of their JSON text) and joined in order.
std::uint64_t entryDigest(const Entry& e);

// The digest of the root and of the entries whose own digests these are, in order.
std::uint64_t joinedDigest(const std::string& root, const std::vector<std::uint64_t>& entryDigests);

// The digest of the entries and the root (computed once a library is indexed): joinedDigest of
// each entry's entryDigest.
std::uint64_t entriesDigest(const std::string& root, const std::vector<Entry>& entries);

// The key of those entries drawn with this palette: 16 lower-case hexadecimal digits.
std::string pictureKey(std::uint64_t entries, const std::optional<Palette>& palette);
