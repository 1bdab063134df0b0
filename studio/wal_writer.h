// The WAL writer: a native-size image as a Quake II WAL file in the game palette.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "imaging/image.h"
#include "studio/quantize.h"

// Prefix of the studio's name and animation-name fields ("vantorel/ir_panel01").
inline constexpr std::string_view kWalNamePrefix = "vantorel/";

// Sides a written WAL may have: multiples of 8 from 8 to 2048.
inline constexpr int kWalSideStep = 8;
inline constexpr int kMaxWalWriteSide = 2048;
bool walSideFits(int side);

// The name fields hold 32 bytes; a name keeps one of them for its terminating zero.
inline constexpr std::size_t kMaxWalNameBytes = 31;

// Header fields of a WAL as written: the whole names, animName empty for none.
struct WalHeader {
  std::string name;
  std::string animName;
  std::int32_t flags = 0;
  std::int32_t contents = 0;
  std::int32_t value = 0;
};

// True for a name field this writer accepts: 1 to 31 bytes of printable ASCII without spaces or
// "\", not starting with "/".
bool validWalName(std::string_view name);

// The whole WAL file: the 100-byte header (names, width, height, the four level offsets, flags,
// contents, value) and four levels, level m being rescaleBox(image, W >> m, H >> m) put through
// the lookup table (dithered unless dither is false). 100 + W*H*85/64 bytes.
// Errors: "Invalid WAL texture name or animation target" for a name (or a non-empty animName) that
// validWalName refuses; "WAL size must be multiples of 8" for a side walSideFits refuses.
Result<std::string> walFile(const Image& image, const WalHeader& header, const ColorLUT& lut, bool dither = true);

// A studio texture's WAL: walFile with the names under "vantorel/", after checking that name (and a
// non-empty animName) are short studio names ("Invalid WAL texture name or animation target").
Result<std::string> walBytes(const Image& image, std::string_view name, std::string_view animName,
                             std::int32_t flags, std::int32_t contents, std::int32_t value, const ColorLUT& lut);
