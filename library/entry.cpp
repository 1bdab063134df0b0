#include "library/entry.h"

#include <charconv>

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

Entry newEntry(std::string_view name, std::string path, std::string source, EntryKind kind,
               std::int64_t size, std::string file, std::string member, std::int64_t offset) {
  // The part after the last "/" or "\\", which holds neither.
  const auto cut = name.find_last_of("/\\");
  Entry e;
  e.Name = name.substr(cut == std::string_view::npos ? 0 : cut + 1);
  e.Format = formatOf(e.Name);
  e.Path = std::move(path);
  e.Source = std::move(source);
  e.Kind = kind;
  e.Size = size;
  e.File = std::move(file);
  e.Member = std::move(member);
  e.Offset = offset;
  return e;
}

void to_json(nlohmann::ordered_json& j, const Entry& e) {
  j = nlohmann::ordered_json{{"id", e.ID},         {"name", e.Name}, {"path", e.Path}, {"source", e.Source},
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

}  // namespace

void appendEntryObjects(std::string& out, const std::vector<Entry>& entries, std::size_t first, std::size_t last) {
  // About the length of the names and paths plus the keys: one growth instead of twenty.
  std::size_t guess = 0;
  for (std::size_t i = first; i < last; ++i) {
    const Entry& e = entries[i];
    guess += 96 + e.Name.size() + e.Path.size() + e.Source.size();
  }
  out.reserve(out.size() + guess);
  for (std::size_t i = first; i < last; ++i) {
    const Entry& e = entries[i];
    // The paths lie apart from the entries: asked for a few entries ahead, they are there in time.
    if (i + kPathsAhead < last) __builtin_prefetch(entries[i + kPathsAhead].Path.data());
    if (i > 0) out += ',';
    out += "{\"id\":";
    appendInteger(out, e.ID);
    out += ",\"name\":";
    appendJsonString(out, e.Name);
    out += ",\"path\":";
    appendJsonString(out, e.Path);
    out += ",\"source\":";
    appendJsonString(out, e.Source);
    out += ",\"format\":";
    appendJsonString(out, e.Format);
    out += ",\"size\":";
    appendInteger(out, e.Size);
    out += ",\"kind\":\"";
    out += entryKindName(e.Kind);
    out += "\"}";
  }
}

void appendEntriesJson(std::string& out, const std::vector<Entry>& entries) {
  out += '[';
  appendEntryObjects(out, entries, 0, entries.size());
  out += ']';
}
