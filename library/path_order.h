// The order of an index: entries sorted by their lower-cased paths, each part of the index (the
// loose files, each archive) on its own, possibly on different threads, and then merged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "library/entry.h"

// One part's entries with their sort keys and their order by key.
struct SortedPart {
  std::vector<Entry> entries;      // in the order they were found
  std::string keys;                // the lower-cased paths, one after another
  std::vector<std::size_t> ends;   // where each entry's key ends in keys
  std::vector<std::size_t> order;  // positions in entries by key; equal keys by position

  // The key of the entry at position (offsets, not views, are kept: a part may be moved).
  std::string_view key(std::size_t position) const {
    const std::size_t begin = position == 0 ? 0 : ends[position - 1];
    return std::string_view(keys).substr(begin, ends[position] - begin);
  }
};

// The part made of these entries, sorted.
SortedPart sortedPart(std::vector<Entry> entries);

// Every part's entries in one list sorted by key, each moved once: equal keys keep the order of the
// parts, and within a part the order in which its entries were found. The parts are left empty.
std::vector<Entry> mergedParts(std::vector<SortedPart>& parts);
