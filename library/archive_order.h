// The order in which the folder scan's threads read the archives they are handed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "library/entry.h"

// The place in waiting (never empty, in the order the archives were found) of the archive a free
// thread reads next, given those being read; Archive has `bytes` (the file's size) and `kind`.
//
// The largest first, so that the last ones read, which the other threads wait for, are small ones.
// Not a ZIP while another ZIP is being read, as long as an archive of another kind waits: the ZIP
// library converts the date of every member as it reads the directory, the C library makes one date
// conversion wait for another, and two ZIPs read side by side each take about twice as long.
// Archives of the same size keep the order in which they were found.
template <class Archive>
std::size_t nextArchive(const std::vector<const Archive*>& waiting, const std::vector<const Archive*>& working) {
  const auto isZip = [](const Archive* a) { return a->kind == EntryKind::Zip; };
  const bool zipBusy = std::any_of(working.begin(), working.end(), isZip);
  const bool skipZips = zipBusy && !std::all_of(waiting.begin(), waiting.end(), isZip);
  std::size_t pick = waiting.size();
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    if (skipZips && isZip(waiting[i])) continue;
    if (pick == waiting.size() || waiting[i]->bytes > waiting[pick]->bytes) pick = i;
  }
  return pick == waiting.size() ? 0 : pick;
}
