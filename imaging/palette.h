// Palette: 256 red-green-blue triples in index order; where one may be missing, std::optional<Palette>.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

using Palette = std::array<std::uint8_t, 768>;
