// The picture key of a library: a short digest of everything its pictures are drawn from (every
// entry's place and its file's size and modification time, the root and the palette). Image URLs
// carry it instead of the index's generation, so that reopening an unchanged folder gives the same
// URLs, and the browser shows the thumbnails it already has; any change of a file, of the list or
// of the palette gives another key and so new URLs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/palette.h"
#include "library/entry.h"

// The digest of a text on its own (an entry's file, which the entries of an archive share).
std::uint64_t textDigest(std::string_view text);

// The digest of one entry's fields, its file's text given by its textDigest; taken on its own, so
// that the entries of a list can be digested apart (on several threads, beside the writing of their
// JSON text) and joined in order.
std::uint64_t entryDigest(const Entry& e, std::uint64_t fileDigest);

// Entries digested one after another, as entryDigest does: the text of a file that the entries
// share (an archive's) is digested once for each run of entries that holds it.
class EntryDigester {
 public:
  std::uint64_t operator()(const Entry& e);

 private:
  const std::string* file_ = nullptr;
  std::uint64_t fileDigest_ = 0;
};

// The digest of the root and of the entries whose own digests these are, in order.
std::uint64_t joinedDigest(const std::string& root, const std::vector<std::uint64_t>& entryDigests);

// The digest of the entries and the root (computed once a library is indexed): joinedDigest of
// each entry's digest.
std::uint64_t entriesDigest(const std::string& root, const std::vector<Entry>& entries);

// The key of those entries drawn with this palette: 16 lower-case hexadecimal digits.
std::string pictureKey(std::uint64_t entries, const std::optional<Palette>& palette);
