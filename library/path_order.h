// The order of an index: entries sorted by their lower-cased paths, each part of the index (the
// loose files, each archive) on its own, possibly on different threads, and then merged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "library/entry.h"

class WorkTeam;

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

// Every part's entries in one list sorted by key, each moved once and numbered by its place (ID 1,
// 2, 3 ...): equal keys keep the order of the parts, and within a part the order in which its
// entries were found. The parts keep their moved-from entries, for the caller to free where it
// suits (freeing them is a pass over all the entries again).
// The list is cut into `pieces` stretches of about equal length, each merged on its own thread
// (the calling thread one of them); the list is the same for any number of pieces.
std::vector<Entry> mergedParts(std::vector<SortedPart>& parts, int pieces = 1);
// The same on team, in a stretch for each of its helpers and one for the calling thread.
std::vector<Entry> mergedParts(std::vector<SortedPart>& parts, WorkTeam& team);

// Where the stretches of a merge cut into `pieces` begin in each part: cuts[k][p] is the rank (place
// in parts[p].order) of the first entry of part p in stretch k, for k in [0, pieces]; cuts[0] is all
// zeros and cuts[pieces] each part's size. Every entry of stretch k comes before every entry of
// stretch k + 1 in the merged order.
std::vector<std::vector<std::size_t>> mergeCuts(const std::vector<SortedPart>& parts, int pieces);
