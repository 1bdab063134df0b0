#include "library/entry.h"

#include <nlohmann/json.hpp>

std::string formatOf(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const auto rest = name.substr(dot + 1);
  if (rest.find('/') != std::string_view::npos || rest.find('\\') != std::string_view::npos) return {};
  std::string out(rest);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Entry newEntry(std::string_view name, std::string path, std::string source, std::string kind,
               std::int64_t size, std::string file, std::string member, std::int64_t offset) {
  std::string slashed(name);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  const auto cut = slashed.rfind('/');
  Entry e;
  e.Name = cut == std::string::npos ? slashed : slashed.substr(cut + 1);
  e.Format = formatOf(e.Name);
  e.Path = std::move(path);
  e.Source = std::move(source);
  e.Kind = std::move(kind);
  e.Size = size;
  e.File = std::move(file);
  e.Member = std::move(member);
  e.Offset = offset;
  return e;
}

void to_json(nlohmann::ordered_json& j, const Entry& e) {
  j = nlohmann::ordered_json{{"id", e.ID},         {"name", e.Name}, {"path", e.Path}, {"source", e.Source},
                             {"format", e.Format}, {"size", e.Size}, {"kind", e.Kind}};
}
