// Palette: 256 red-green-blue triples in index order, always paired with a flag that says whether one is known.
#pragma once

#include <array>
#include <cstdint>

using Palette = std::array<std::uint8_t, 768>;
