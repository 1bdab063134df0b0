#include "library/path_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <queue>

#include "common/text.h"
#include "common/work_team.h"

namespace {

// How many places ahead the merge asks for the entry it will move, and the bytes fetched at a time.
constexpr std::size_t kEntriesAhead = 8;
constexpr std::size_t kCacheLine = 64;

void prefetchEntry(const Entry& e) {
  const auto* at = reinterpret_cast<const char*>(&e);
  for (std::size_t line = 0; line < sizeof(Entry); line += kCacheLine) __builtin_prefetch(at + line);
}

// The first bytes of key (up to eight) as a number, the first byte the highest; bytes past the end
// of key count as zeros.
std::uint64_t leadingBytes(std::string_view key) {
  unsigned char bytes[sizeof(std::uint64_t)] = {};
  std::memcpy(bytes, key.data(), std::min(key.size(), sizeof bytes));
  std::uint64_t n = 0;
  for (const unsigned char b : bytes) n = n << 8 | b;
  return n;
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
  // The beginning every path shares (an archive's path and the arrow, a folder's path) is lowered
  // once. It is cut back to end with an ASCII byte: a character never runs across one, so that the
  // rest of each path lowers to the same bytes on its own as within the whole path.
  std::string_view common = count == 0 ? std::string_view() : std::string_view(part.entries.front().Path);
  for (const auto& e : part.entries) {
    const std::string_view path = e.Path;
    const std::size_t most = std::min(common.size(), path.size());
    common = common.substr(0, static_cast<std::size_t>(std::mismatch(common.begin(), common.begin() + most, path.begin()).first - common.begin()));
  }
  while (!common.empty() && static_cast<unsigned char>(common.back()) >= 0x80) common.remove_suffix(1);
  std::string loweredCommon;
  appendLowerUnicode(loweredCommon, common);
  for (const auto& e : part.entries) {
    part.keys += loweredCommon;
    appendLowerUnicode(part.keys, std::string_view(e.Path).substr(common.size()));
    part.ends.push_back(part.keys.size());
  }
  // Each key's first eight bytes (after the shared beginning) as one number read from the front,
  // the bytes past its end taken as zeros: where two such numbers differ, they order their keys as
  // the keys' bytes do, so that most comparisons are one of numbers; only equal numbers look further.
  struct Keyed {
    std::uint64_t head;
    std::string_view key;
    std::size_t position;
  };
  // Every key begins with the lowered common beginning (an archive's path, a folder's): it is left
  // out of the comparisons, which it cannot decide.
  const std::size_t shared = loweredCommon.size();
  std::vector<Keyed> keyed;
  keyed.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view key = part.key(i).substr(shared);
    keyed.push_back({leadingBytes(key), key, i});
  }
  // Equal keys keep their order: the positions break the tie.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.head != b.head) return a.head < b.head;
    const int c = a.key.compare(b.key);
    return c < 0 || (c == 0 && a.position < b.position);
  });
  part.order.reserve(count);
  for (const Keyed& k : keyed) part.order.push_back(k.position);
  return part;
}

namespace {

// Keys looked at in each part for the cuts: the cuts fall within a part's size / kCutSamples of the
// even ones.
constexpr std::size_t kCutSamples = 32;

// One place in the merged order: an entry's key, its part and its rank in the part's order.
struct Place {
  std::string_view key;
  std::size_t part;
  std::size_t rank;
};

// True when a comes before b in the merged order: by key, equal keys by part, then by rank.
bool before(const Place& a, const Place& b) {
  const int c = a.key.compare(b.key);
  if (c != 0) return c < 0;
  if (a.part != b.part) return a.part < b.part;
  return a.rank < b.rank;
}

// How many entries of part p come before the place at in the merged order.
std::size_t countBefore(const SortedPart& part, std::size_t p, const Place& at) {
  if (p == at.part) return at.rank;
  std::size_t low = 0, high = part.order.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (before(Place{part.key(part.order[mid]), p, mid}, at)) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

// Merges the stretch of every part between the ranks from[p] and to[p] into out, in order, numbering
// the entries from id.
void mergeStretch(std::vector<SortedPart>& parts, const std::vector<std::size_t>& from, const std::vector<std::size_t>& to,
                  Entry* out, std::int64_t id) {
  // The next entry of each part that has one, the smallest key on top; equal keys, the earlier part.
  const auto later = [](const Place& a, const Place& b) {
    const int c = a.key.compare(b.key);
    return c > 0 || (c == 0 && a.part > b.part);
  };
  std::vector<Place> storage;
  storage.reserve(parts.size());
  std::priority_queue<Place, std::vector<Place>, decltype(later)> heads(later, std::move(storage));
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (from[p] < to[p]) heads.push({parts[p].key(parts[p].order[from[p]]), p, from[p]});
  }
  while (!heads.empty()) {
    const Place h = heads.top();
    heads.pop();
    SortedPart& part = parts[h.part];
    const std::size_t end = to[h.part];
    // A run of this part that stays below every other part's next key is moved without the heap.
    std::size_t rank = h.rank;
    for (;;) {
      if (rank + kEntriesAhead < end) prefetchEntry(part.entries[part.order[rank + kEntriesAhead]]);
      *out = std::move(part.entries[part.order[rank]]);
      (out++)->ID = id++;
      if (++rank == end) break;
      const Place next{part.key(part.order[rank]), h.part, rank};
      if (!heads.empty() && later(next, heads.top())) {
        heads.push(next);
        break;
      }
    }
  }
}

}  // namespace

std::vector<std::vector<std::size_t>> mergeCuts(const std::vector<SortedPart>& parts, int pieces) {
  const std::size_t count = std::max(pieces, 1);
  std::vector<std::vector<std::size_t>> cuts(count + 1, std::vector<std::size_t>(parts.size(), 0));
  std::size_t total = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    cuts[count][p] = parts[p].order.size();
    total += parts[p].order.size();
  }
  if (count == 1 || total == 0) return cuts;
  // Candidate places taken evenly from every part, in merged order; how many entries come before a
  // candidate grows along them, so that the one nearest each even share is found by halving.
  std::vector<Place> candidates;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const std::size_t n = parts[p].order.size();
    for (std::size_t s = 0; s < kCutSamples && n > 0; ++s) {
      const std::size_t rank = n * s / kCutSamples;
      if (s > 0 && rank == n * (s - 1) / kCutSamples) continue;
      candidates.push_back({parts[p].key(parts[p].order[rank]), p, rank});
    }
  }
  std::sort(candidates.begin(), candidates.end(), before);
  const auto placesBefore = [&](const Place& at) {
    std::size_t n = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) n += countBefore(parts[p], p, at);
    return n;
  };
  std::size_t low = 0;  // candidates before low are taken by earlier cuts
  for (std::size_t k = 1; k < count; ++k) {
    const std::size_t share = total * k / count;
    // The first candidate at or past the share.
    std::size_t lo = low, hi = candidates.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (placesBefore(candidates[mid]) < share) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    low = lo;
    if (lo == candidates.size()) {
      cuts[k] = cuts[count];
      continue;
    }
    for (std::size_t p = 0; p < parts.size(); ++p) cuts[k][p] = countBefore(parts[p], p, candidates[lo]);
  }
  return cuts;
}

std::vector<Entry> mergedParts(std::vector<SortedPart>& parts, int pieces) {
  WorkTeam team(pieces - 1);
  return mergedParts(parts, team);
}

std::vector<Entry> mergedParts(std::vector<SortedPart>& parts, WorkTeam& team) {
  std::size_t count = 0;
  for (const auto& p : parts) count += p.entries.size();
  const auto cuts = mergeCuts(parts, team.helpers() + 1);
  const std::size_t stretches = cuts.size() - 1;
  // Where each stretch begins in the list.
  std::vector<std::size_t> starts(stretches + 1, 0);
  for (std::size_t k = 0; k < stretches; ++k) {
    std::size_t length = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) length += cuts[k + 1][p] - cuts[k][p];
    starts[k + 1] = starts[k] + length;
  }
  std::vector<Entry> sorted(count);
  team.forEachItem(stretches, [&](std::size_t k) {
    mergeStretch(parts, cuts[k], cuts[k + 1], sorted.data() + starts[k], static_cast<std::int64_t>(starts[k]) + 1);
  });
  return sorted;
}
