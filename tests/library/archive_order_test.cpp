// The order in which the scan's threads read archives: ZIPs first, the largest first, and no two
// ZIPs side by side while an archive of another kind waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/archive_order.h"

namespace {

struct OrderedArchive {
  std::string name;
  std::int64_t bytes;
  EntryKind kind;
};

std::vector<const OrderedArchive*> archivePointers(const std::vector<OrderedArchive>& archives) {
  std::vector<const OrderedArchive*> out;
  for (const auto& a : archives) out.push_back(&a);
  return out;
}

TEST(ArchiveOrder, NextArchive) {
  constexpr auto P = EntryKind::Pak;
  constexpr auto Z = EntryKind::Zip;
  struct Case {
    std::vector<OrderedArchive> waiting;
    std::vector<OrderedArchive> working;
    std::string next;
  };
  const std::vector<Case> cases = {
      {{{"only", 5, P}}, {}, "only"},
      {{{"a", 5, P}, {"b", 9, P}, {"c", 7, P}}, {}, "b"},
      {{{"a", 5, P}, {"b", 5, P}}, {}, "a"},                      // the same size: the one found first
      {{{"p", 5, P}, {"z", 9, Z}}, {}, "z"},                      // no ZIP busy: ZIPs first
      {{{"p", 9, P}, {"z", 5, Z}}, {}, "z"},                      // even when smaller
      {{{"z", 5, Z}, {"y", 8, Z}, {"p", 9, P}}, {}, "y"},         // the largest ZIP
      {{{"p", 5, P}, {"z", 9, Z}}, {{"busy", 1, Z}}, "p"},        // a ZIP busy: another kind first
      {{{"p", 5, P}, {"z", 9, Z}}, {{"busy", 1, P}}, "z"},        // only a PAK busy
      {{{"y", 3, Z}, {"z", 9, Z}}, {{"busy", 1, Z}}, "z"},        // nothing but ZIPs waits: the largest
      {{{"z", 9, Z}, {"p", 2, P}, {"q", 4, P}}, {{"busy", 1, P}, {"busy2", 1, Z}}, "q"},
      {{{"l", 9, EntryKind::Loose}, {"z", 20, Z}}, {{"busy", 1, Z}}, "l"},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const auto waiting = archivePointers(cases[c].waiting);
    const std::size_t pick = nextArchive(waiting, archivePointers(cases[c].working));
    ASSERT_LT(pick, waiting.size()) << "case " << c;
    EXPECT_EQ(waiting[pick]->name, cases[c].next) << "case " << c;
  }
}

}  // namespace
