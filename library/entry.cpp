#include "library/entry.h"

#include <charconv>
#include <cstring>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "imaging/decode.h"

std::string_view entryKindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::Loose: return "loose";
    case EntryKind::Pak: return "pak";
    case EntryKind::Zip: return "zip";
  }
  return "loose";
}

Entry newEntry(std::string_view name, std::string path, SharedText source, EntryKind kind,
               std::int64_t size, SharedText file, std::string_view member, std::int64_t offset) {
  // The part after the last "/" or "\\", which holds neither (looked for from the end byte by byte:
  // find_last_of asks memchr about each byte).
  std::size_t start = name.size();
  while (start > 0 && name[start - 1] != '/' && name[start - 1] != '\\') --start;
  Entry e;
  e.Name = name.substr(start);
  e.Format = formatOf(e.Name);
  if (!member.empty() && path.ends_with(member) && path.size() - member.size() < kNoMember) {
    e.MemberAt = static_cast<std::uint32_t>(path.size() - member.size());
  }
  e.Path = std::move(path);
  e.Source = std::move(source);
  e.Kind = kind;
  e.Size = size;
  e.File = std::move(file);
  e.Offset = offset;
  return e;
}

void to_json(nlohmann::ordered_json& j, const Entry& e) {
  j = nlohmann::ordered_json{{"id", e.ID},         {"name", e.Name}, {"path", e.Path}, {"source", e.Source.str()},
                             {"format", e.Format}, {"size", e.Size}, {"kind", entryKindName(e.Kind)}};
}

namespace {

// How many entries ahead the list's writer asks for the text of a path.
constexpr std::size_t kPathsAhead = 8;

void appendInteger(std::string& out, std::int64_t v) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, end);
}

// One entry's object, every text through appendJsonString.
void appendObject(std::string& out, const Entry& e) {
  out += "{\"id\":";
  appendInteger(out, e.ID);
  out += ",\"name\":";
  appendJsonString(out, e.Name);
  out += ",\"path\":";
  appendJsonString(out, e.Path);
  out += ",\"source\":";
  appendJsonString(out, e.Source.str());
  out += ",\"format\":";
  appendJsonString(out, e.Format);
  out += ",\"size\":";
  appendInteger(out, e.Size);
  out += ",\"kind\":\"";
  out += entryKindName(e.Kind);
  out += "\"}";
}

// The bytes of one object put together at a time: the keys, two numbers and the kind's word take
// fewer than kObjectFrame of them, beside the four texts.
constexpr std::size_t kObjectBytes = 1024;
constexpr std::size_t kObjectFrame = 160;

char* put(char* at, std::string_view s) {
  std::memcpy(at, s.data(), s.size());
  return at + s.size();
}

// The same object as appendObject when its four texts need no escape (the usual case), put together
// in a buffer and appended at once; false, with nothing appended, for any other.
bool appendPlainObject(std::string& out, const Entry& e) {
  if (e.Name.size() + e.Path.size() + e.Source.str().size() + e.Format.size() + kObjectFrame > kObjectBytes) return false;
  if (!plainInJson(e.Name) || !plainInJson(e.Path) || !plainInJson(e.Source.str()) || !plainInJson(e.Format)) return false;
  char buffer[kObjectBytes];
  char* at = put(buffer, "{\"id\":");
  at = std::to_chars(at, buffer + kObjectBytes, e.ID).ptr;
  at = put(at, ",\"name\":\"");
  at = put(at, e.Name);
  at = put(at, "\",\"path\":\"");
  at = put(at, e.Path);
  at = put(at, "\",\"source\":\"");
  at = put(at, e.Source.str());
  at = put(at, "\",\"format\":\"");
  at = put(at, e.Format);
  at = put(at, "\",\"size\":");
  at = std::to_chars(at, buffer + kObjectBytes, e.Size).ptr;
  at = put(at, ",\"kind\":\"");
  at = put(at, entryKindName(e.Kind));
  at = put(at, "\"}");
  out.append(buffer, static_cast<std::size_t>(at - buffer));
  return true;
}

}  // namespace

void appendEntryObjects(std::string& out, const std::vector<Entry>& entries, std::size_t first, std::size_t last,
                        const std::function<void(std::size_t)>& alongside) {
  // About the length of the names and paths plus the keys: one growth instead of twenty.
  std::size_t guess = 0;
  for (std::size_t i = first; i < last; ++i) {
    const Entry& e = entries[i];
    guess += 96 + e.Name.size() + e.Path.size() + e.Source.str().size();
  }
  out.reserve(out.size() + guess);
  for (std::size_t i = first; i < last; ++i) {
    const Entry& e = entries[i];
    // The paths lie apart from the entries: asked for a few entries ahead, they are there in time.
    if (i + kPathsAhead < last) __builtin_prefetch(entries[i + kPathsAhead].Path.data());
    if (i > 0) out += ',';
    if (!appendPlainObject(out, e)) appendObject(out, e);
    if (alongside) alongside(i);
  }
}

void appendEntriesJson(std::string& out, const std::vector<Entry>& entries) {
  out += '[';
  appendEntryObjects(out, entries, 0, entries.size());
  out += ']';
}
