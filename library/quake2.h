// What Quake II makes of an indexed folder: surface and content names, the game path of every
// entry, which copy of a game path the game loads, and where an animation chain leads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/entry.h"

// The names of the surface flag bits (Light, Slick, ... Hint, Skip), in bit order; a bit without a
// name is written as its value in decimal.
std::vector<std::string> surfaceFlagNames(std::int32_t flags);
// The same for content bits (Solid, Window, Aux, Lava, ... Ladder).
std::vector<std::string> contentNames(std::int32_t contents);

// The name a map editor writes for a game path: the part under "textures/" without the extension
// ("textures/e1u1/floor1_3.wal" -> "e1u1/floor1_3"); other paths lose only their extension.
std::string editorName(std::string_view gamePath);

enum class Loading { Loaded, Shadowed, Outside };

// One entry as the game sees it.
struct GameCopy {
  std::string gamePath;       // relative to its game folder, "/" separators, original letter case
  std::string folder;         // the game folder relative to the root ("" for the root itself)
  Loading state = Loading::Outside;
  std::size_t shadowedBy = 0;  // index of the copy the game loads instead, when Shadowed
};

// Every entry's game path and loading state, and the copies of each game path in search order.
class GameView {
 public:
  // entries: the published index in ID order.
  explicit GameView(const std::vector<Entry>& entries);

  const GameCopy& copy(std::size_t index) const { return copies_[index]; }
  // Indexes of the entries holding the same game path (any letter case) in every game folder,
  // those the game searches first first; the entries outside the search path last.
  std::vector<std::size_t> copiesOf(std::size_t index) const;
  // The entry the game loads for this game path (any letter case) when it runs the game folder of
  // the entry at `from`: that folder first, then the base folder.
  std::optional<std::size_t> resolve(std::string_view gamePath, std::size_t from) const;
  bool quakeRoot() const { return quakeRoot_; }

 private:
  // One copy's place in the search order of its game folder (see quake2.cpp).
  struct Place {
    std::size_t index = 0;
    int group = 0;     // 0: other archives, 1: numbered paks, 2: loose files, 3: outside the search path
    int type = 0;      // archive type, the one searched first 0
    int number = 0;    // pakN: N
    std::string name;  // archive file name, lower case
  };
  static bool searchedBefore(const Place& a, const Place& b);
  std::vector<GameCopy> copies_;
  std::unordered_map<std::string, std::vector<Place>> byPath_;  // lower-cased game path -> copies
  std::string base_;  // the base game folder ("baseq2" as spelled on disk, or "")
  bool quakeRoot_ = false;
};

// The most frames an animation chain is followed through.
inline constexpr int kMaxChainFrames = 64;

enum class ChainEnd { None, Closed, Ends, Missing, LoopsElsewhere, TooLong };

struct ChainFrame {
  std::string name;                  // as the WAL names it ("e1u1/lava1_2")
  std::optional<std::size_t> index;  // the entry the game loads for it
};

struct Chain {
  std::vector<ChainFrame> frames;  // the first frame is the texture itself
  ChainEnd end = ChainEnd::None;
};

// "closed", "ends", "missing", "loops elsewhere", "too long"; "" for None.
const char* chainEndWord(ChainEnd end);

class ZipCache;

// The animation chain that starts at the WAL entry `start`: each frame's "next" name resolved like
// the game resolves it ("textures/" + name + ".wal") from start's game folder, until the chain
// returns to start (Closed), names no next frame (Ends), names a frame that is missing or cannot be
// read (Missing), returns to a frame other than start (LoopsElsewhere) or grows past
// kMaxChainFrames (TooLong). A texture that names no next frame has no chain (None).
Chain followChain(const std::vector<Entry>& entries, const GameView& view, std::size_t start, ZipCache& zips);
