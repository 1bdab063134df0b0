// The studio's closed vocabularies: style ids, theme ids, layer type ids and blend modes.
#pragma once

#include <array>
#include <string_view>

// The 8 industrial ids followed by the 12 creative ids.
inline constexpr std::array<std::string_view, 20> materialStyles = {
    "panel", "bulkhead", "ribbed", "floor", "grate", "trim", "ceiling", "light", "blank", "stone",
    "wood",  "plaster",  "rubber", "ceramic", "sand", "rock", "brick", "fabric", "water", "tech"};

// The 8 industrial ids alone (drawn by materialPixel).
inline constexpr std::array<std::string_view, 8> industrialStyles = {"panel", "bulkhead", "ribbed", "floor",
                                                                     "grate", "trim",     "ceiling", "light"};

// The 24 architectural ids.
inline constexpr std::array<std::string_view, 24> constructionStyles = {
    "armored",   "servicehatch", "crossbrace", "powerconduit", "pipejunction", "ventbank",
    "catwalk",   "grillbox",     "securitydoor", "terminals",  "reactorring",  "machinery",
    "supportbeam", "corrugated", "hazardfloor", "panelhex",    "shutters",     "lattice",
    "window",    "stoneblocks",  "timberframe", "conveyor",    "cablebay",     "modularceiling"};

inline constexpr std::array<std::string_view, 5> studioThemes = {"gunmetal", "rust", "olive", "navy", "concrete"};

inline constexpr std::array<std::string_view, 30> studioLayerTypes = {
    "panelgrid", "bricks",    "tiles",    "hex",      "herringbone", "bands",     "stripes", "diagonal",
    "chevron",   "hazard",    "checker",  "dots",     "rivets",      "bolts",     "grille",  "vents",
    "pipes",     "circuits",  "scratches", "cracks",  "stains",      "corrosion", "grain",   "marble",
    "woodgrain", "weave",     "waves",    "glow",     "diamond",     "border"};

// Blend modes of geometric layers; paint layers accept the first four only.
inline constexpr std::array<std::string_view, 5> layerBlends = {"normal", "multiply", "screen", "overlay", "softlight"};
inline constexpr std::array<std::string_view, 4> paintBlends = {"normal", "multiply", "screen", "overlay"};

// True when id equals one element of the list (exact byte comparison).
template <std::size_t N>
constexpr bool allowed(std::string_view id, const std::array<std::string_view, N>& list) {
  for (std::string_view s : list) {
    if (s == id) return true;
  }
  return false;
}
