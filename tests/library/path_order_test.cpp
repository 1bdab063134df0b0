// The index order made of parts sorted apart and merged: the same list as one stable sort of all
// the parts one after another by lower-cased path.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "library/path_order.h"

namespace {

Entry named(const std::string& path, int tag) {
  Entry e;
  e.Path = path;
  e.Size = tag;  // tells entries with equal paths apart
  return e;
}

std::vector<std::pair<std::string, int>> viaStableSort(const std::vector<std::vector<Entry>>& parts) {
  std::vector<Entry> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
    std::string ka, kb;
    appendLowerUnicode(ka, a.Path);
    appendLowerUnicode(kb, b.Path);
    return ka < kb;
  });
  std::vector<std::pair<std::string, int>> out;
  for (const auto& e : all) out.emplace_back(e.Path, static_cast<int>(e.Size));
  return out;
}

std::vector<std::pair<std::string, int>> viaParts(const std::vector<std::vector<Entry>>& parts) {
  std::vector<SortedPart> sorted;
  for (const auto& p : parts) sorted.push_back(sortedPart(p));
  std::vector<std::pair<std::string, int>> out;
  for (const auto& e : mergedParts(sorted)) out.emplace_back(e.Path, static_cast<int>(e.Size));
  for (const auto& p : sorted) EXPECT_TRUE(p.entries.empty());
  return out;
}

TEST(PathOrder, MergedPartsAreOneStableSort) {
  const std::vector<std::vector<std::vector<Entry>>> cases = {
      {},
      {{}},
      {{}, {named("a", 1)}, {}},
      {{named("b", 1), named("a", 2), named("c", 3)}},
      // Equal keys inside a part keep their order, across parts the parts' order.
      {{named("A.wal", 1), named("a.wal", 2)}, {named("a.WAL", 3)}, {named("a.wal", 4), named("A.WAL", 5)}},
      // A later part whose keys all come first, and parts interleaved one key at a time.
      {{named("x", 1), named("y", 2)}, {named("a", 3), named("b", 4)}},
      {{named("a", 1), named("c", 2), named("e", 3)}, {named("b", 4), named("d", 5), named("f", 6)}},
      // Lower-casing beyond ASCII, and keys that are prefixes of others.
      {{named("\xC3\x89t\xC3\xA9", 1), named("\xC3\xA9T\xC3\x89", 2)}, {named("ab", 3), named("a", 4), named("abc", 5)}},
      // Invalid UTF-8 sorts as its replacement.
      {{named("z\xFF", 1)}, {named("z\xEF\xBF\xBD", 2), named("Z\xFE", 3)}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(viaParts(cases[i]), viaStableSort(cases[i])) << "case " << i;
}

TEST(PathOrder, ManyPartsOfRandomNames) {
  std::mt19937 rng(7);
  const std::string letters = "aAbB/.";
  std::vector<std::vector<Entry>> parts(13);
  int tag = 0;
  for (auto& part : parts) {
    const std::size_t n = rng() % 300;
    for (std::size_t i = 0; i < n; ++i) {
      std::string path;
      for (std::size_t k = 1 + rng() % 6; k > 0; --k) path += letters[rng() % letters.size()];
      part.push_back(named(path, ++tag));
    }
  }
  EXPECT_EQ(viaParts(parts), viaStableSort(parts));
}

}  // namespace
