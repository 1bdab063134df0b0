// The WAL writer: a native-size studio image as a Quake II WAL file in the game palette.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "imaging/image.h"
#include "studio/quantize.h"

// Prefix of the name and animation-name fields ("vantorel/ir_panel01").
inline constexpr std::string_view kWalNamePrefix = "vantorel/";

// The whole WAL file: the 100-byte header (names under "vantorel/", width, height, the four level
// offsets, flags, contents, value) and four levels, level m being rescaleBox(image, W >> m, H >> m)
// dithered through the lookup table. 100 + W*H*85/64 bytes.
// Errors: "Invalid WAL texture name or animation target" for a name (or a non-empty animName) that
// is not a short studio name; "WAL size must be multiples of 8" for a side below 8, above 2048 or
// not a multiple of 8.
Result<std::string> walBytes(const Image& image, std::string_view name, std::string_view animName,
                             std::int32_t flags, std::int32_t contents, std::int32_t value, const ColorLUT& lut);
