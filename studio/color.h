// Colour toolkit of the studio: rgb arithmetic, the final pixel rounding, the themes and a recipe's
// five working colours.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

#include "studio/recipe.h"

// A colour on the 0..255 scale of an 8-bit channel; components may leave the range while a
// generator works and are limited only by colpix.
struct rgb {
  double r = 0;
  double g = 0;
  double b = 0;
};

// One finished opaque pixel (alpha is 255).
struct Pixel {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// The five working colours, always in this order.
struct StudioColors {
  rgb base;
  rgb shadow;
  rgb highlight;
  rgb accent;
  rgb rust;
};

inline double clamp(double value, double low, double high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

// a + (b - a) * t with the weight limited to 0..1 (not a * (1 - t) + b * t: the last bits differ).
inline rgb mix(const rgb& a, const rgb& b, double t) {
  t = clamp(t, 0, 1);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

inline rgb shade(const rgb& c, double k) { return {c.r * k, c.g * k, c.b * k}; }

inline double fract(double v) { return v - std::floor(v); }

// One channel: limited to 0..255, then half-up rounding (127.5 -> 128).
inline std::uint8_t channel8(double v) {
  v = clamp(v, 0, 255);
  if (!(v >= 0)) return 0;  // NaN never reaches here from valid recipes; keep the conversion defined
  return static_cast<std::uint8_t>(v + 0.5);
}

inline Pixel colpix(const rgb& c) { return {channel8(c.r), channel8(c.g), channel8(c.b)}; }

// True when the text is "#" followed by exactly six hexadecimal digits of either case, and nothing else.
bool isHexColor(std::string_view text);

// The colour of a "#RRGGBB" text, or the fallback unchanged for any other text (the empty text too).
rgb hexRGB(std::string_view text, const rgb& fallback);

// The five colours of a theme id; ids other than "navy", "rust", "olive", "concrete" give "gunmetal".
StudioColors paletteTheme(std::string_view theme);

// A recipe's working colours: each theme colour mixed toward the valid custom colour of its role by
// ColorMix (empty or invalid custom colours leave the theme colour).
StudioColors recipeColors(const StudioRequest& recipe);

// The length of the vector (p, q), computed as max × sqrt(1 + (min / max)²) with IEEE operations only,
// so that every machine gets the same bits (a library hypot may differ in the last bit).
inline double hypotenuse(double p, double q) {
  p = std::fabs(p);
  q = std::fabs(q);
  if (p < q) {
    const double t = p;
    p = q;
    q = t;
  }
  if (p == 0) return 0;
  q = q / p;
  return p * std::sqrt(1 + q * q);
}
