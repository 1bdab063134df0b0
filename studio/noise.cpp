/*
 * Builds at compile time the quotient table that latticeValue indexes with 16 hash bits.
 */
#include "studio/noise.h"

namespace {

constexpr std::array<double, 65536> fractions() {
  std::array<double, 65536> t{};
  for (std::size_t k = 0; k < t.size(); ++k) t[k] = static_cast<double>(k) / 65535.0;
  return t;
}

}  // namespace

constexpr std::array<double, 65536> kLatticeFraction = fractions();
