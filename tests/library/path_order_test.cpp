// The index order made of parts sorted apart and merged: the same list as one stable sort of all
// the parts one after another by lower-cased path.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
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

std::vector<std::pair<std::string, int>> viaParts(const std::vector<std::vector<Entry>>& parts, int pieces = 1) {
  std::vector<SortedPart> sorted;
  for (const auto& p : parts) sorted.push_back(sortedPart(p));
  std::vector<std::pair<std::string, int>> out;
  const std::vector<Entry> merged = mergedParts(sorted, pieces);
  for (std::size_t i = 0; i < merged.size(); ++i) {
    out.emplace_back(merged[i].Path, static_cast<int>(merged[i].Size));
    EXPECT_EQ(merged[i].ID, static_cast<std::int64_t>(i + 1)) << pieces << " pieces";  // numbered by place
  }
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
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const int pieces : {1, 2, 3, 4, 9}) {
      EXPECT_EQ(viaParts(cases[i], pieces), viaStableSort(cases[i])) << "case " << i << ", " << pieces << " pieces";
    }
  }
}

// Parts whose keys all begin alike, in ways that the comparisons must still get right after the
// shared beginning is left out.
TEST(PathOrder, PartsWhoseKeysShareTheirBeginning) {
  const std::vector<std::vector<Entry>> cases = {
      // One key is the shared beginning itself.
      {named("pak0.pak/abc", 1), named("PAK0.pak/ab", 2), named("pak0.pak/a", 3), named("pak0.pak/", 4)},
      // Every key the same but for case.
      {named("Set/A.wal", 1), named("set/a.wal", 2), named("SET/A.WAL", 3)},
      // One entry; two that differ in the last byte only.
      {named("only.wal", 1)},
      {named("textures/e1/b", 1), named("textures/e1/a", 2)},
      // The beginning ends inside a character of several bytes.
      {named("\xC3\xA9x", 1), named("\xC3\xA8y", 2), named("\xC3\x89z", 3)},
      // Keys alike in their first eight bytes and apart only later, shorter than eight bytes and
      // prefixes of each other, with bytes above 0x7F among the first eight, and with a zero byte
      // where a shorter key has none.
      {named("d/set12345/b.wal", 1), named("d/set12345/a.wal", 2), named("d/set1234", 3), named("d/set12345", 4)},
      {named("q/ab", 1), named("q/a", 2), named("q/abcdefgh", 3), named("q/", 4), named("q/abcdefg", 5)},
      {named("w/\xC3\xA9" "a", 1), named("w/za", 2), named("w/\xE2\x86\x92", 3), named("w/\x7F", 4)},
      {named(std::string("z/ab\0c", 6), 1), named("z/ab", 2), named(std::string("z/ab\0", 5), 3), named("z/abc", 4)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::vector<std::vector<Entry>> one{cases[i]};
    EXPECT_EQ(viaParts(one), viaStableSort(one)) << "case " << i;
  }
}

// Each key is its whole path lowered, also where the paths' shared beginning (lowered once) ends
// next to, inside or after characters of several bytes and bytes that are no UTF-8.
TEST(PathOrder, KeysAreTheWholePathsLowered) {
  const std::string arrow = " \xE2\x86\x92 ";
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"", "A"},
      {"Only.WAL"},
      {"\xC3\x89T\xC3\xA9"},  // one path that ends in a character of two bytes
      // An archive's path and the arrow, then the members.
      {"Baseq2/PAK0.pak" + arrow + "Textures/A.wal", "Baseq2/PAK0.pak" + arrow + "textures/\xC3\x89.WAL"},
      // The shared bytes end inside a character: "\xC3" begins both "\xC3\x89" and "\xC3\xA9".
      {"x/\xC3\x89", "x/\xC3\xA9", "x/\xC3\x89Z"},
      // Inside the arrow: a lead byte and one more are shared, the third differs.
      {"a \xE2\x86\x92 b", "a \xE2\x86\x93 B"},
      // A lead byte whose sequence an ASCII byte cuts short, shared and not shared.
      {"Q\xE2\x86X/a", "Q\xE2\x86X/B"},
      {"Q\xE2\x86", "Q\xE2\x86\x92"},
      {"\xE2", "\xE2\x86", "\xE2\x86\x92"},
      // Bytes that begin no character, and a character of four bytes, at the edge of what is shared.
      {"M/\xFF\xFE" "a", "M/\xFF\xFE" "B", "M/\xFF"},
      {"E/\xF0\x9F\x98\x80" "a", "E/\xF0\x9F\x98\x81" "A", "E/\xF0\x9F"},
      // Paths that are the shared beginning of the others.
      {"Set/", "set/A", "SET/a/B"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<Entry> entries;
    for (std::size_t k = 0; k < cases[i].size(); ++k) entries.push_back(named(cases[i][k], static_cast<int>(k)));
    const SortedPart part = sortedPart(entries);
    ASSERT_EQ(part.ends.size(), cases[i].size()) << "case " << i;
    for (std::size_t k = 0; k < cases[i].size(); ++k) {
      std::string expected;
      appendLowerUnicode(expected, cases[i][k]);
      EXPECT_EQ(part.key(k), expected) << "case " << i << ", path " << k;
    }
    const std::vector<std::vector<Entry>> one{entries};
    EXPECT_EQ(viaParts(one), viaStableSort(one)) << "case " << i;
  }
}

TEST(PathOrder, CutsSplitTheMergedOrderIntoStretchesInOrder) {
  std::mt19937 rng(11);
  const std::string letters = "aAb/";
  struct Case {
    std::vector<std::size_t> sizes;  // entries of each part
    int pieces;
  };
  const std::vector<Case> cases = {
      {{}, 3}, {{0, 0}, 2}, {{1}, 4}, {{5, 0, 7}, 2}, {{300, 2, 150, 0, 90}, 3}, {{400, 400}, 4}, {{1000}, 7},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    std::vector<std::vector<Entry>> raw;
    int tag = 0;
    for (const std::size_t n : cases[c].sizes) {
      raw.emplace_back();
      for (std::size_t i = 0; i < n; ++i) {
        std::string path;
        for (std::size_t k = 1 + rng() % 4; k > 0; --k) path += letters[rng() % letters.size()];
        raw.back().push_back(named(path, ++tag));
      }
    }
    std::vector<SortedPart> parts;
    for (const auto& p : raw) parts.push_back(sortedPart(p));
    const auto cuts = mergeCuts(parts, cases[c].pieces);
    ASSERT_EQ(cuts.size(), static_cast<std::size_t>(cases[c].pieces) + 1) << "case " << c;
    // From nothing to every entry, never going back.
    for (std::size_t p = 0; p < parts.size(); ++p) {
      EXPECT_EQ(cuts.front()[p], 0u) << "case " << c;
      EXPECT_EQ(cuts.back()[p], parts[p].order.size()) << "case " << c;
      for (std::size_t k = 1; k < cuts.size(); ++k) EXPECT_LE(cuts[k - 1][p], cuts[k][p]) << "case " << c;
    }
    // The stretches one after another are the merged order: stretch k holds the entries found at
    // its place in the whole merge.
    std::vector<int> whole;
    for (const auto& [path, t] : viaStableSort(raw)) whole.push_back(t);
    std::size_t start = 0;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      std::multiset<int> stretch;
      for (std::size_t p = 0; p < parts.size(); ++p) {
        for (std::size_t r = cuts[k][p]; r < cuts[k + 1][p]; ++r) stretch.insert(static_cast<int>(parts[p].entries[parts[p].order[r]].Size));
      }
      ASSERT_LE(start + stretch.size(), whole.size()) << "case " << c;
      const std::multiset<int> expected(whole.begin() + static_cast<std::ptrdiff_t>(start),
                                        whole.begin() + static_cast<std::ptrdiff_t>(start + stretch.size()));
      EXPECT_EQ(stretch, expected) << "case " << c << ", stretch " << k;
      start += stretch.size();
    }
    EXPECT_EQ(start, whole.size()) << "case " << c;
  }
}
// Large parts are cut near even shares.
TEST(PathOrder, CutsAreNearEvenShares) {
  std::vector<std::vector<Entry>> raw(5);
  int tag = 0;
  for (std::size_t p = 0; p < raw.size(); ++p) {
    for (int i = 0; i < 2000; ++i) raw[p].push_back(named("p" + std::to_string(p) + "/" + std::to_string(i), ++tag));
  }
  std::vector<SortedPart> parts;
  for (const auto& p : raw) parts.push_back(sortedPart(p));
  for (const int pieces : {2, 3, 4}) {
    const auto cuts = mergeCuts(parts, pieces);
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      std::size_t length = 0;
      for (std::size_t p = 0; p < parts.size(); ++p) length += cuts[k + 1][p] - cuts[k][p];
      const double share = 10000.0 / pieces;
      EXPECT_GT(length, share * 0.8) << pieces << " pieces, stretch " << k;
      EXPECT_LT(length, share * 1.2) << pieces << " pieces, stretch " << k;
    }
  }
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
  for (const int pieces : {1, 2, 4}) EXPECT_EQ(viaParts(parts, pieces), viaStableSort(parts)) << pieces << " pieces";
}

// Many equal keys in every part, so that the cuts fall among ties across parts.
TEST(PathOrder, PiecesCutAmongEqualKeys) {
  std::vector<std::vector<Entry>> parts(4);
  int tag = 0;
  for (auto& part : parts) {
    for (int i = 0; i < 120; ++i) part.push_back(named(i % 3 == 0 ? "Same.wal" : "same.WAL", ++tag));
  }
  for (const int pieces : {2, 3, 5, 8}) EXPECT_EQ(viaParts(parts, pieces), viaStableSort(parts)) << pieces << " pieces";
}

}  // namespace
