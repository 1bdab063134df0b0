/*
 * Reads "#RRGGBB" texts, holds the theme colours and blends the two into a recipe's five working
 * colours. recipeColors picks the theme, then moves each role toward its custom colour by
 * ColorMix.
 */
#include "studio/color.h"

#include <array>

#include "common/text.h"
#include "studio/vocab.h"

namespace {

// The five colours of every theme, in the order of studioThemeTable.
constexpr std::array<StudioColors, studioThemeTable.size()> kThemes = {{
    {{71, 84, 90}, {22, 31, 39}, {119, 139, 140}, {199, 148, 81}, {117, 72, 52}},       // gunmetal
    {{95, 75, 61}, {28, 25, 27}, {137, 122, 103}, {204, 128, 66}, {127, 63, 40}},       // rust
    {{75, 85, 72}, {24, 31, 31}, {126, 140, 113}, {182, 170, 96}, {126, 74, 48}},       // olive
    {{62, 86, 103}, {18, 30, 45}, {104, 143, 161}, {77, 183, 202}, {112, 77, 63}},      // navy
    {{102, 107, 106}, {37, 43, 44}, {154, 156, 149}, {186, 150, 88}, {128, 79, 56}},    // concrete
}};

}  // namespace

bool isHexColor(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i) {
    if (hexDigitValue(text[i]) < 0) return false;
  }
  return true;
}

// "#C79451" gives 12 * 16 + 7 = 199, then 148 and 81.
rgb hexRGB(std::string_view text, const rgb& fallback) {
  if (!isHexColor(text)) return fallback;
  auto byte = [&](std::size_t i) { return static_cast<double>(hexDigitValue(text[i]) * 16 + hexDigitValue(text[i + 1])); };
  return {byte(1), byte(3), byte(5)};
}

StudioColors paletteTheme(std::string_view theme) {
  // The enum value is the row index, so kThemes must keep the order of StudioTheme.
  return kThemes[static_cast<std::size_t>(valueOf(studioThemeTable, theme).value_or(StudioTheme::Gunmetal))];
}

StudioColors recipeColors(const StudioRequest& recipe) {
  const StudioColors t = paletteTheme(recipe.Theme);
  const double m = recipe.ColorMix;
  // The theme colour is also the fallback, so an empty custom colour mixes it with itself and
  // changes nothing. A base red of 75 with custom red 255 and ColorMix 0.5 gives 165.
  return {mix(t.base, hexRGB(recipe.BaseColor, t.base), m), mix(t.shadow, hexRGB(recipe.ShadowColor, t.shadow), m),
          mix(t.highlight, hexRGB(recipe.HighlightColor, t.highlight), m),
          mix(t.accent, hexRGB(recipe.AccentColor, t.accent), m), mix(t.rust, hexRGB(recipe.RustColor, t.rust), m)};
}
