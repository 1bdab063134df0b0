// Placeholder until the creative materials are written: the render refuses these styles.
#include "studio/creative.h"

#include <array>

Pixel creativeBasePixel(double, double, const StudioRequest&) { return {}; }

bool isCreativeBackground(std::string_view style) {
  static constexpr std::array<std::string_view, 12> ids = {"blank", "stone", "wood", "plaster", "rubber", "ceramic",
                                                           "sand",  "rock",  "brick", "fabric", "water",  "tech"};
  for (std::string_view id : ids) {
    if (id == style) return true;
  }
  return false;
}

bool creativeStylesReady() { return false; }
