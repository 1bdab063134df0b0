#include "library/path_order.h"

#include <algorithm>
#include <queue>

#include "common/text.h"

namespace {

// How many places ahead the merge asks for the entry it will move, and the bytes fetched at a time.
constexpr std::size_t kEntriesAhead = 8;
constexpr std::size_t kCacheLine = 64;

void prefetchEntry(const Entry& e) {
  const auto* at = reinterpret_cast<const char*>(&e);
  for (std::size_t line = 0; line < sizeof(Entry); line += kCacheLine) __builtin_prefetch(at + line);
}

}  // namespace

SortedPart sortedPart(std::vector<Entry> entries) {
  SortedPart part;
  part.entries = std::move(entries);
  const std::size_t count = part.entries.size();
  std::size_t length = 0;
  for (const auto& e : part.entries) length += e.Path.size();
  part.keys.reserve(length + length / 8);  // some room for text that grows (an invalid byte becomes three)
  part.ends.reserve(count);
  for (const auto& e : part.entries) {
    appendLowerUnicode(part.keys, e.Path);
    part.ends.push_back(part.keys.size());
  }
  struct Keyed {
    std::string_view key;
    std::size_t position;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(count);
  for (std::size_t i = 0; i < count; ++i) keyed.push_back({part.key(i), i});
  // Equal keys keep their order: the positions break the tie.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    const int c = a.key.compare(b.key);
    return c < 0 || (c == 0 && a.position < b.position);
  });
  part.order.reserve(count);
  for (const Keyed& k : keyed) part.order.push_back(k.position);
  return part;
}

std::vector<Entry> mergedParts(std::vector<SortedPart>& parts) {
  std::size_t count = 0;
  for (const auto& p : parts) count += p.entries.size();
  std::vector<Entry> sorted;
  sorted.reserve(count);
  // The next entry of each part that has one, the smallest key on top; equal keys, the earlier part.
  struct Head {
    std::string_view key;
    std::size_t part;
    std::size_t rank;  // place in the part's order
  };
  const auto later = [](const Head& a, const Head& b) {
    const int c = a.key.compare(b.key);
    return c > 0 || (c == 0 && a.part > b.part);
  };
  std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (!parts[p].order.empty()) heads.push({parts[p].key(parts[p].order[0]), p, 0});
  }
  while (!heads.empty()) {
    const Head h = heads.top();
    heads.pop();
    SortedPart& part = parts[h.part];
    // A run of this part that stays below every other part's next key is moved without the heap.
    std::size_t rank = h.rank;
    for (;;) {
      if (rank + kEntriesAhead < part.order.size()) prefetchEntry(part.entries[part.order[rank + kEntriesAhead]]);
      sorted.push_back(std::move(part.entries[part.order[rank]]));
      if (++rank == part.order.size()) break;
      const Head next{part.key(part.order[rank]), h.part, rank};
      if (!heads.empty() && later(next, heads.top())) {
        heads.push(next);
        break;
      }
    }
  }
  for (auto& p : parts) p = {};
  return sorted;
}
