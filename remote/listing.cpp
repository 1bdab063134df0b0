/*
 * Turns an HTML index page into folder and image items, sorts them and writes them as JSON.
 * parseListing walks the anchors in page order: each href is entity-decoded, percent-decoded,
 * joined to the folder and passed through cleanRemote, and only a path that survives this becomes
 * an item. sortListing and listingJson then work on the finished vector. The two patterns are
 * function-local statics, built once and shared by later calls.
 */
#include "remote/listing.h"

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "common/text.h"
#include "imaging/decode.h"
#include "remote/entities.h"
#include "remote/path.h"

namespace {

// Pages are matched byte by byte (Latin-1): any byte, valid UTF-8 or not, is one character, and a
// name's UTF-8 passes through unchanged.
RE2::Options patternOptions() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

// An anchor start tag with a quoted href (the last one in the tag, as [^>]* is greedy), then the
// shortest content up to "</a>".
const RE2& linkPattern() {
  static const RE2 re(R"((?is)<a\s+[^>]*href\s*=\s*['"]([^'"]+)['"][^>]*>(.*?)</a>)", patternOptions());
  return re;
}

const RE2& tagPattern() {
  static const RE2 re(R"((?s)<[^>]+>)", patternOptions());
  return re;
}


// The path of a relative URL reference, percent escapes decoded. False when it does not parse
// (a control character, a broken escape) or carries a query or fragment.
bool referencePath(std::string_view link, std::string& path) {
  // Also on a false return path has been overwritten, possibly with a partly decoded text, so the
  // caller must not use it then.
  path.clear();
  for (std::size_t i = 0; i < link.size(); ++i) {
    const auto c = static_cast<unsigned char>(link[i]);
    if (c < 0x20 || c == 0x7F || c == '?' || c == '#') return false;
    if (c == '%') {
      // Both digits must exist: "a%2" has size 3 and its "%" at 1, so 1 + 2 >= 3 refuses it.
      if (i + 2 >= link.size()) return false;
      const int hi = hexDigitValue(link[i + 1]);
      const int lo = hexDigitValue(link[i + 2]);
      if (hi < 0 || lo < 0) return false;
      path += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      path += link[i];
    }
  }
  return true;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const RemoteEntry& e) {
  j = nlohmann::ordered_json{{"name", e.Name}, {"path", e.Path}, {"directory", e.Directory}, {"format", e.Format}};
}

void compileListingPatterns() {
  (void)linkPattern();
  (void)tagPattern();
}

std::vector<RemoteEntry> parseListing(std::string_view folder, std::string_view page) {
  std::vector<RemoteEntry> items;
  std::unordered_set<std::string> taken;
  const RE2& link = linkPattern();
  if (!link.ok()) return items;
  re2::StringPiece text(page.data(), page.size());
  re2::StringPiece groups[3];
  std::size_t pos = 0;
  std::string decodedPath;
  while (pos < text.size() && link.Match(text, pos, text.size(), RE2::UNANCHORED, groups, 3)) {
    // Continue after the whole match, "</a>" included. A match is never empty, so the loop
    // advances.
    pos = static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();

    // Entities go first, so that a ":" or "/" written as a character reference is seen by the
    // tests below.
    const std::string href = decodeEntities(std::string_view(groups[1].data(), groups[1].size()));
    if (href == "../" || href == "./" || href.front() == '/' || href.front() == '?' || href.front() == '#' ||
        href.find(':') != std::string::npos) {
      continue;
    }
    // An escaped "?" (%3F) passes here as a decoded byte, but cleanRemote refuses it.
    if (!referencePath(href, decodedPath) || decodedPath.empty()) continue;

    std::string joined(folder);
    joined += decodedPath;
    auto cleaned = cleanRemote(joined);
    if (!cleaned) continue;

    RemoteEntry item;
    item.Path = std::move(*cleaned);
    // cleanRemote drops the trailing "/", so the folder mark is read from the href and put back on
    // the path.
    if (href.back() == '/') {
      item.Directory = true;
      if (item.Path.back() != '/') item.Path += '/';
    } else {
      item.Format = formatOf(decodedPath);
      if (!isImage(item.Format)) continue;
    }
    // Compared in final form: "a/" and "./a/" both give the folder's "a/" and count once.
    if (!taken.insert(item.Path).second) continue;

    std::string name(groups[2].data(), groups[2].size());
    // Tags are removed before entities are decoded; otherwise a name written as "&lt;b&gt;" would
    // be stripped as a tag.
    RE2::GlobalReplace(&name, tagPattern(), "");
    name = decodeEntities(name);
    const std::string_view trimmed = trimSpace(name);
    item.Name = trimmed.empty() ? std::string(lastSegment(item.Path)) : std::string(trimmed);
    items.push_back(std::move(item));
  }
  return items;
}

void sortListing(std::vector<RemoteEntry>& items) {
  struct Keyed {
    std::string key;
    RemoteEntry* item;
  };
  // Keys are computed once per item, not in each comparison. The pointers aim into items, which
  // must keep its elements in place until the moves below are done.
  std::vector<Keyed> keyed;
  keyed.reserve(items.size());
  for (auto& item : items) keyed.push_back({lowerName(item.Name), &item});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.item->Directory != b.item->Directory) return a.item->Directory;
    return a.key < b.key;
  });
  std::vector<RemoteEntry> sorted;
  sorted.reserve(items.size());
  for (auto& k : keyed) sorted.push_back(std::move(*k.item));
  items = std::move(sorted);
}

nlohmann::ordered_json listingJson(const std::vector<RemoteEntry>& items, const std::string& folder) {
  nlohmann::ordered_json j;
  // Created up front so that an empty listing gives [] and not null.
  j["items"] = nlohmann::ordered_json::array();
  for (const auto& item : items) j["items"].push_back(item);
  j["path"] = folder;
  return j;
}
