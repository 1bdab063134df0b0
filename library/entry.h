// Entry: one indexed local texture (loose file or archive member) and newEntry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/shared_text.h"

// Where an entry's bytes lie: a loose file, a PAK member or a ZIP (pkz, zip) member.
enum class EntryKind : std::uint8_t { Loose, Pak, Zip };
inline constexpr std::size_t kEntryKinds = 3;

// The kind's word in JSON: "loose", "pak" or "zip".
std::string_view entryKindName(EntryKind kind);

inline constexpr std::uint32_t kNoMember = UINT32_MAX;

// An index holds tens of thousands of these, moved and read again as a whole several times: the
// texts that many entries hold alike are shared, and the small fields packed together.
struct Entry {
  std::int64_t ID = 0;
  std::string Name;
  std::string Path;
  SharedText Source;  // an archive's entries share its path; the loose files, "Loose file"
  std::string Format;
  std::int64_t Size = 0;
  EntryKind Kind = EntryKind::Loose;
  // Where the archive member's name begins in Path, which ends with it (the archive's path, the
  // arrow, the member): the name is not kept twice. kNoMember for a loose file.
  std::uint32_t MemberAt = kNoMember;
  // Never written to JSON: where the bytes are found again (an archive's members share its path).
  SharedText File;
  std::int64_t Offset = 0;
  std::int64_t MemberIndex = -1;  // a ZIP member's position in the central directory
  // File's size and modification time (nanoseconds) when it was indexed; a read checks that they
  // still hold, so that bytes are never taken from a file that has changed since.
  std::int64_t SourceSize = 0;
  std::int64_t SourceMtimeNs = 0;

  // The archive member: its name as the reader passed it (a PAK's after the clean-up of its names,
  // a ZIP's exactly as stored); empty for a loose file.
  std::string_view Member() const {
    return MemberAt < Path.size() ? std::string_view(Path).substr(MemberAt) : std::string_view();
  }
};

// The error of reading an entry whose file no longer has the size or modification time it had when
// it was indexed.
inline constexpr const char* kSourceChanged = "The folder has changed on disk since it was indexed; open it again";

// member, when not empty, is the end of path (an archive's path, the arrow and the member).
Entry newEntry(std::string_view name, std::string path, SharedText source, EntryKind kind,
               std::int64_t size, SharedText file, std::string_view member, std::int64_t offset);

// The seven JSON keys, in order: id, name, path, source, format, size, kind.
void to_json(nlohmann::ordered_json& j, const Entry& e);

// The JSON array of the entries, exactly as the JSON value of to_json's objects is written (compact,
// with "<", ">" and "&" escaped), without building that value: the list of a large library is
// megabytes.
void appendEntriesJson(std::string& out, const std::vector<Entry>& entries);

// The part of that array's text that holds entries [first, last): each entry's object, after a
// comma unless it is the first entry of all. The brackets are not included, so that parts written
// apart (on several threads) and joined in order make the array's inside.
// alongside, when given, is called with each entry's position right after its object is written,
// for other work on the entry while its texts are at hand.
void appendEntryObjects(std::string& out, const std::vector<Entry>& entries, std::size_t first, std::size_t last,
                        const std::function<void(std::size_t)>& alongside = {});
