/*
 * Turns raw Quake II flag words into names and works out which copy of a game path the game would
 * load. GameView does its work in the constructor: it finds the base folder, gives every entry a
 * game path and a place, groups the places by lower-cased path, sorts each group and marks the
 * winners. The copies and the sorted groups refer to each other by position in the entries vector,
 * so callers must pass the same vector, unchanged, along with the view. followChain builds on
 * this, reading one WAL after another and resolving each "next" name through the view.
 */
#include "library/quake2.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/text.h"
#include "imaging/wal.h"
#include "library/retrieve.h"
#include "library/zip_cache.h"

namespace {

// The position is the bit number: "Light" at 0 stands for 0x1, "Skip" at 9 for 0x200. Inserting or
// reordering a name shifts the meaning of those after it.
constexpr std::array<const char*, 10> kSurfaceNames = {"Light", "Slick",   "Sky",     "Warp", "Trans33",
                                                       "Trans66", "Flowing", "No draw", "Hint", "Skip"};

// Content bits by value: the names the game and its map compilers give them.
constexpr std::array<std::pair<std::uint32_t, const char*>, 22> kContentNames = {{
    {0x1, "Solid"},          {0x2, "Window"},        {0x4, "Aux"},           {0x8, "Lava"},
    {0x10, "Slime"},         {0x20, "Water"},        {0x40, "Mist"},         {0x8000, "Area portal"},
    {0x10000, "Player clip"}, {0x20000, "Monster clip"}, {0x40000, "Current 0"}, {0x80000, "Current 90"},
    {0x100000, "Current 180"}, {0x200000, "Current 270"}, {0x400000, "Current up"}, {0x800000, "Current down"},
    {0x1000000, "Origin"},   {0x2000000, "Monster"},  {0x4000000, "Dead monster"}, {0x8000000, "Detail"},
    {0x10000000, "Translucent"}, {0x20000000, "Ladder"},
}};

// The highest pak number a source port loads (pak0 ... pak99).
constexpr int kMaxPakNumber = 99;
// Compared with lower-cased folder names, so it must itself stay lower case.
constexpr const char* kBaseFolder = "baseq2";

// Yields "" for a path without a slash, which the constructor reads as an item lying directly in
// the root.
std::string topFolder(std::string_view rel) {
  const auto slash = rel.find('/');
  return slash == std::string_view::npos ? std::string() : std::string(rel.substr(0, slash));
}

// The archive types in search order: the ones a source port adds last are searched first.
int archiveType(std::string_view lowerName) {
  if (lowerName.ends_with(".zip")) return 0;
  if (lowerName.ends_with(".pkz")) return 1;
  if (lowerName.ends_with(".pk3")) return 2;
  return 3;
}

// N of "pakN.ext" (N from 0 to kMaxPakNumber written as the engines write it: no sign, no leading
// zero), else -1.
int pakNumber(std::string_view lowerName) {
  // The prefix guarantees that the last dot, if there is one, is at position 3 or later, so dot -
  // 3 cannot wrap. "pak12.pak" gives the digits "12" and returns 12; "pak01.pak", "pak.pak" and
  // "pak100.pak" return -1.
  if (!lowerName.starts_with("pak")) return -1;
  const auto dot = lowerName.rfind('.');
  const std::string_view digits = lowerName.substr(3, dot - 3);
  if (digits.empty() || digits.size() > 2 || (digits.size() > 1 && digits[0] == '0')) return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n <= kMaxPakNumber ? n : -1;
}

}  // namespace

std::vector<std::string> surfaceFlagNames(std::int32_t flags) {
  std::vector<std::string> out;
  // Unsigned, so that the sign bit is tested like the others: a value with bit 31 set adds
  // "2147483648".
  const auto bits = static_cast<std::uint32_t>(flags);
  for (unsigned bit = 0; bit < 32; ++bit) {
    const std::uint32_t mask = std::uint32_t{1} << bit;
    if (!(bits & mask)) continue;
    out.push_back(bit < kSurfaceNames.size() ? kSurfaceNames[bit] : std::to_string(mask));
  }
  return out;
}

std::vector<std::string> contentNames(std::int32_t contents) {
  std::vector<std::string> out;
  const auto bits = static_cast<std::uint32_t>(contents);
  for (unsigned bit = 0; bit < 32; ++bit) {
    const std::uint32_t mask = std::uint32_t{1} << bit;
    if (!(bits & mask)) continue;
    // Searched by value because the table has gaps between 0x40 and 0x8000: 0x80 finds no name and
    // comes out as "128".
    const auto known = std::find_if(kContentNames.begin(), kContentNames.end(), [&](const auto& p) { return p.first == mask; });
    out.push_back(known != kContentNames.end() ? known->second : std::to_string(mask));
  }
  return out;
}

std::string editorName(std::string_view gamePath) {
  std::string_view rest = gamePath;
  if (lowerAscii(rest.substr(0, 9)) == "textures/") rest.remove_prefix(9);
  const auto dot = rest.rfind('.');
  // A dot counts as the start of an extension only with no slash after it, so "my.set/floor" keeps
  // its whole name.
  if (dot != std::string_view::npos && rest.find('/', dot) == std::string_view::npos) rest = rest.substr(0, dot);
  return std::string(rest);
}

// A strict order over the places of one game folder. The archive type outranks the pak number, so
// pak0.pkz comes before pak9.pak. Loose files carry the same type, number and name, which leaves
// the index to decide between them.
bool GameView::searchedBefore(const Place& a, const Place& b) {
  if (a.group != b.group) return a.group < b.group;
  if (a.type != b.type) return a.type < b.type;
  if (a.number != b.number) return a.number > b.number;  // pak9 before pak0
  if (a.name != b.name) return a.name > b.name;          // the archive listed last is searched first
  return a.index < b.index;                              // inside one archive, the first record
}

GameView::GameView(const std::vector<Entry>& entries) : copies_(entries.size()) {
  // One entry under a "baseq2" folder, in any letter case, makes the root an installation. The
  // spelling found is kept because folders are later compared exactly. Without such an entry base_
  // and every folder stay "", and the whole root acts as a single game folder.
  for (const auto& e : entries) {
    const std::string top = topFolder(e.Kind == EntryKind::Loose ? e.Path : e.Source.str());
    if (lowerAscii(top) == kBaseFolder) {
      quakeRoot_ = true;
      base_ = top;
      break;
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    GameCopy& c = copies_[i];
    Place place;
    place.index = i;
    const bool loose = e.Kind == EntryKind::Loose;
    const std::string& where = loose ? e.Path : e.Source.str();  // the loose file or the archive file
    c.folder = quakeRoot_ ? topFolder(where) : std::string();
    // The extra 1 is the slash: "baseq2/textures/a.wal" skips 7 characters and leaves
    // "textures/a.wal".
    const std::size_t skip = c.folder.empty() ? 0 : c.folder.size() + 1;
    const bool placed = !quakeRoot_ || !c.folder.empty();  // the root of an installation is no game folder
    if (loose) {
      c.gamePath = where.substr(skip);
      place.group = placed ? 2 : 3;
    } else {
      c.gamePath = e.Member();
      std::replace(c.gamePath.begin(), c.gamePath.end(), '\\', '/');
      const std::string file = where.substr(skip);
      const std::string lower = lowerAscii(file);
      place.name = lower;
      place.type = archiveType(lower);
      place.number = pakNumber(lower);
      // Only archives right in a game folder are loaded; of those named pak*, only pak0 ... pak99.
      if (!placed || file.find('/') != std::string::npos || (place.number < 0 && lower.starts_with("pak"))) {
        place.group = 3;
      } else {
        // With baseq2 as the folder, "pak3.pak" lands in group 1 and "maps.pkz" in group 0, while
        // "pak100.pak" has already gone to group 3 above.
        place.group = place.number >= 0 ? 1 : 0;
      }
    }
    // Shadowed is provisional here; the pass after sorting settles it. Outside is final. The group
    // has to be read before place is moved from on the next line.
    c.state = place.group == 3 ? Loading::Outside : Loading::Shadowed;
    byPath_[lowerAscii(c.gamePath)].push_back(std::move(place));
  }
  for (auto& [path, places] : byPath_) {
    // Copies outside the search path go last, and the rest are kept together by folder. The
    // marking loop below depends on that adjacency, since it detects a new folder by looking at
    // just the preceding place.
    std::sort(places.begin(), places.end(), [&](const Place& a, const Place& b) {
      const auto& fa = copies_[a.index].folder;
      const auto& fb = copies_[b.index].folder;
      if ((a.group == 3) != (b.group == 3)) return b.group == 3;
      if (fa != fb) {
        if (fa == base_) return false;  // mods first, the base folder after them
        if (fb == base_) return true;
        return fa < fb;
      }
      return searchedBefore(a, b);
    });
    // The copy each game folder loads: the first of that folder. The base folder's copy is shadowed
    // by a mod's copy, which the game searches first when that mod is played.
    const std::size_t firstMod =
        places.front().group != 3 && copies_[places.front().index].folder != base_ ? places.front().index : entries.size();
    // Take one path held by a mod, by baseq2's pak0.pak and by a loose file in baseq2. They sort
    // in that order: the mod's copy is Loaded, the pak0 copy is shadowed by the mod's, and the
    // loose one by the pak0 copy. A firstMod equal to entries.size() means that no mod holds the
    // path.
    for (std::size_t k = 0; k < places.size(); ++k) {
      const Place& p = places[k];
      if (p.group == 3) continue;
      GameCopy& c = copies_[p.index];
      const bool firstOfFolder = k == 0 || copies_[places[k - 1].index].folder != c.folder;
      if (firstOfFolder && (c.folder != base_ || firstMod == entries.size())) {
        c.state = Loading::Loaded;
        continue;
      }
      c.state = Loading::Shadowed;
      if (!firstOfFolder) {
        std::size_t first = k;
        while (first > 0 && copies_[places[first - 1].index].folder == c.folder) --first;
        c.shadowedBy = places[first].index;
      } else {
        c.shadowedBy = firstMod;
      }
    }
  }
}

std::vector<std::size_t> GameView::copiesOf(std::size_t index) const {
  std::vector<std::size_t> out;
  const auto it = byPath_.find(lowerAscii(copies_[index].gamePath));
  if (it == byPath_.end()) return out;
  for (const auto& p : it->second) out.push_back(p.index);
  return out;
}

std::optional<std::size_t> GameView::resolve(std::string_view gamePath, std::size_t from) const {
  const auto it = byPath_.find(lowerAscii(gamePath));
  if (it == byPath_.end()) return std::nullopt;
  const GameCopy& origin = copies_[from];
  // An entry outside the search path is resolved as if the base folder were being played.
  const std::string& folder = origin.state == Loading::Outside ? base_ : origin.folder;
  for (const std::string* f : {&folder, &base_}) {
    for (const auto& p : it->second) {
      // The places are already in search order, so the first match in a folder is the copy that
      // folder loads. Copies in other mods are passed over.
      if (p.group != 3 && copies_[p.index].folder == *f) return p.index;
    }
  }
  return std::nullopt;
}

const char* chainEndWord(ChainEnd end) {
  switch (end) {
    case ChainEnd::Closed: return "closed";
    case ChainEnd::Ends: return "ends";
    case ChainEnd::Missing: return "missing";
    case ChainEnd::LoopsElsewhere: return "loops elsewhere";
    case ChainEnd::TooLong: return "too long";
    case ChainEnd::None: break;
  }
  return "";
}

Chain followChain(const std::vector<Entry>& entries, const GameView& view, std::size_t start, ZipCache& zips) {
  // Gives nothing for an entry that is not a WAL, cannot be read or does not parse. For the start
  // this means no chain; for a later frame it means Missing.
  auto surface = [&](std::size_t i) -> std::optional<WalSurface> {
    if (entries[i].Format != "wal") return std::nullopt;
    auto bytes = readEntry(entries[i], zips);
    if (!bytes) return std::nullopt;
    return readWalSurface(*bytes);
  };
  Chain chain;
  const auto first = surface(start);
  if (!first || first->next.empty()) return chain;
  chain.frames.push_back({editorName(view.copy(start).gamePath), start});
  // The frame that closes the chain: start itself, or the copy the game loads in its place.
  const std::size_t loadedStart = view.resolve(view.copy(start).gamePath, start).value_or(start);
  // Both copies count as the start: when start is shadowed, a name leading back to it resolves to
  // the loaded copy instead.
  std::vector<std::size_t> seen{start, loadedStart};
  std::string next = first->next;
  for (;;) {
    // Resolved from start, not from the current frame, so a chain that passes through a base
    // folder file still prefers the mod's frames.
    const auto at = view.resolve("textures/" + next + ".wal", start);
    if (at && (*at == start || *at == loadedStart)) {
      chain.end = ChainEnd::Closed;
      return chain;
    }
    // Tested after the closing check, so a chain of exactly kMaxChainFrames frames that returns to
    // start is still Closed.
    if (static_cast<int>(chain.frames.size()) >= kMaxChainFrames) {
      chain.end = ChainEnd::TooLong;
      return chain;
    }
    if (at && std::find(seen.begin(), seen.end(), *at) != seen.end()) {
      // The repeated frame is listed once more to show where the loop enters: 1, 2, 3 and back to
      // 2 gives four frames. A Closed chain does not repeat its start.
      chain.frames.push_back({next, at});
      chain.end = ChainEnd::LoopsElsewhere;
      return chain;
    }
    const auto s = at ? surface(*at) : std::nullopt;
    if (!s) {
      chain.frames.push_back({next, std::nullopt});
      chain.end = ChainEnd::Missing;
      return chain;
    }
    chain.frames.push_back({next, at});
    seen.push_back(*at);
    if (s->next.empty()) {
      chain.end = ChainEnd::Ends;
      return chain;
    }
    next = s->next;
  }
}
