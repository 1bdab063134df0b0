// The order in which the folder scan's threads read the archives they are handed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "library/entry.h"

// The place in waiting (never empty, in the order the archives were found) of the archive a free
// thread reads next, given those being read; Archive has `bytes` (the file's size) and `kind`.
//
// ZIPs first, then the largest first, so that the last ones read, which the other threads wait for,
// are small ones: a ZIP member costs more than a PAK member to list (the ZIP library
// parses every directory record and converts its date), and a compressed ZIP's size says little of
// how many members it has. Not a ZIP while another ZIP is being read, as long as an archive of another
// kind waits: the C library makes one date conversion wait for another, and two ZIPs read side by
// side were seen to take up to twice as long each. Archives alike keep the order in which they were found.
template <class Archive>
std::size_t nextArchive(const std::vector<const Archive*>& waiting, const std::vector<const Archive*>& working) {
  const auto isZip = [](const Archive* a) { return a->kind == EntryKind::Zip; };
  const bool zipBusy = std::any_of(working.begin(), working.end(), isZip);
  const bool skipZips = zipBusy && !std::all_of(waiting.begin(), waiting.end(), isZip);
  std::size_t pick = waiting.size();
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    if (skipZips && isZip(waiting[i])) continue;
    const auto rank = [&](const Archive* a) { return std::pair(isZip(a), a->bytes); };
    if (pick == waiting.size() || rank(waiting[i]) > rank(waiting[pick])) pick = i;
  }
  return pick == waiting.size() ? 0 : pick;
}
