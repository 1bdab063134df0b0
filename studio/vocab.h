// The studio's closed vocabularies, one table each: every id a recipe may carry beside the value
// the code works with. The checks read the ids from these tables and the renderer switches on their
// values (every switch names every value: -Werror=switch), so adding a style, theme, layer type or
// blend mode is one row here and one case where it is drawn. Each table lists its enum's values in
// order, which a static_assert holds to.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// One id of a vocabulary and its value.
template <class E>
struct Term {
  std::string_view id;
  E value;
};

// True when row i of the table carries the enum's value i, for every row.
template <class T, std::size_t N>
constexpr bool inEnumOrder(const std::array<T, N>& table) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(table[i].value) != i) return false;
  }
  return true;
}

// The ids of a table, in its order.
template <class T, std::size_t N>
constexpr std::array<std::string_view, N> idsOf(const std::array<T, N>& table) {
  std::array<std::string_view, N> ids{};
  for (std::size_t i = 0; i < N; ++i) ids[i] = table[i].id;
  return ids;
}

// The value of an id (exact byte comparison), or nothing when the table does not hold it.
template <class T, std::size_t N>
constexpr auto valueOf(const std::array<T, N>& table, std::string_view id) -> std::optional<decltype(T::value)> {
  for (const T& row : table) {
    if (row.id == id) return row.value;
  }
  return std::nullopt;
}

// True when id equals one element of the list (exact byte comparison).
template <std::size_t N>
constexpr bool allowed(std::string_view id, const std::array<std::string_view, N>& list) {
  for (std::string_view s : list) {
    if (s == id) return true;
  }
  return false;
}

// ---- Styles: three families of generated bases, and "import" -----------------------------------

// The industrial styles (drawn by materialPixel).
enum class IndustrialStyle { Panel, Bulkhead, Ribbed, Floor, Grate, Trim, Ceiling, Light };
inline constexpr std::array<Term<IndustrialStyle>, 8> industrialStyleTable = {{
    {"panel", IndustrialStyle::Panel},
    {"bulkhead", IndustrialStyle::Bulkhead},
    {"ribbed", IndustrialStyle::Ribbed},
    {"floor", IndustrialStyle::Floor},
    {"grate", IndustrialStyle::Grate},
    {"trim", IndustrialStyle::Trim},
    {"ceiling", IndustrialStyle::Ceiling},
    {"light", IndustrialStyle::Light},
}};
static_assert(inEnumOrder(industrialStyleTable));

// The creative base materials (drawn by CreativePainter), plus Other for any id that is not one.
enum class CreativeMaterial { Blank, Stone, Wood, Plaster, Rubber, Ceramic, Sand, Rock, Brick, Fabric, Water, Tech, Other };
inline constexpr std::array<Term<CreativeMaterial>, 12> creativeMaterialTable = {{
    {"blank", CreativeMaterial::Blank},
    {"stone", CreativeMaterial::Stone},
    {"wood", CreativeMaterial::Wood},
    {"plaster", CreativeMaterial::Plaster},
    {"rubber", CreativeMaterial::Rubber},
    {"ceramic", CreativeMaterial::Ceramic},
    {"sand", CreativeMaterial::Sand},
    {"rock", CreativeMaterial::Rock},
    {"brick", CreativeMaterial::Brick},
    {"fabric", CreativeMaterial::Fabric},
    {"water", CreativeMaterial::Water},
    {"tech", CreativeMaterial::Tech},
}};
static_assert(inEnumOrder(creativeMaterialTable) &&
              creativeMaterialTable.size() == static_cast<std::size_t>(CreativeMaterial::Other));

// The architectural styles (drawn by ConstructionPainter from their five masks).
enum class ConstructionStyle {
  Armored, Servicehatch, Crossbrace, Powerconduit, Pipejunction, Ventbank, Catwalk, Grillbox, Securitydoor,
  Terminals, Reactorring, Machinery, Supportbeam, Corrugated, Hazardfloor, Panelhex, Shutters, Lattice, Window,
  Stoneblocks, Timberframe, Conveyor, Cablebay, Modularceiling
};
inline constexpr std::array<Term<ConstructionStyle>, 24> constructionStyleTable = {{
    {"armored", ConstructionStyle::Armored},
    {"servicehatch", ConstructionStyle::Servicehatch},
    {"crossbrace", ConstructionStyle::Crossbrace},
    {"powerconduit", ConstructionStyle::Powerconduit},
    {"pipejunction", ConstructionStyle::Pipejunction},
    {"ventbank", ConstructionStyle::Ventbank},
    {"catwalk", ConstructionStyle::Catwalk},
    {"grillbox", ConstructionStyle::Grillbox},
    {"securitydoor", ConstructionStyle::Securitydoor},
    {"terminals", ConstructionStyle::Terminals},
    {"reactorring", ConstructionStyle::Reactorring},
    {"machinery", ConstructionStyle::Machinery},
    {"supportbeam", ConstructionStyle::Supportbeam},
    {"corrugated", ConstructionStyle::Corrugated},
    {"hazardfloor", ConstructionStyle::Hazardfloor},
    {"panelhex", ConstructionStyle::Panelhex},
    {"shutters", ConstructionStyle::Shutters},
    {"lattice", ConstructionStyle::Lattice},
    {"window", ConstructionStyle::Window},
    {"stoneblocks", ConstructionStyle::Stoneblocks},
    {"timberframe", ConstructionStyle::Timberframe},
    {"conveyor", ConstructionStyle::Conveyor},
    {"cablebay", ConstructionStyle::Cablebay},
    {"modularceiling", ConstructionStyle::Modularceiling},
}};
static_assert(inEnumOrder(constructionStyleTable));

// The family of a style id: which painter draws the base. Nothing for an id no family holds.
enum class StyleFamily { Industrial, Creative, Construction, Import };
constexpr std::optional<StyleFamily> styleFamily(std::string_view style) {
  if (valueOf(industrialStyleTable, style)) return StyleFamily::Industrial;
  if (valueOf(creativeMaterialTable, style)) return StyleFamily::Creative;
  if (valueOf(constructionStyleTable, style)) return StyleFamily::Construction;
  if (style == "import") return StyleFamily::Import;
  return std::nullopt;
}

// The ids alone, in table order.
inline constexpr std::array<std::string_view, 8> industrialStyles = idsOf(industrialStyleTable);
inline constexpr std::array<std::string_view, 12> creativeStyles = idsOf(creativeMaterialTable);
inline constexpr std::array<std::string_view, 24> constructionStyles = idsOf(constructionStyleTable);
// The 8 industrial ids followed by the 12 creative ids.
inline constexpr std::array<std::string_view, 20> materialStyles = [] {
  std::array<std::string_view, 20> ids{};
  for (std::size_t i = 0; i < industrialStyles.size(); ++i) ids[i] = industrialStyles[i];
  for (std::size_t i = 0; i < creativeStyles.size(); ++i) ids[industrialStyles.size() + i] = creativeStyles[i];
  return ids;
}();

// ---- Themes ------------------------------------------------------------------------------------

enum class StudioTheme { Gunmetal, Rust, Olive, Navy, Concrete };
inline constexpr std::array<Term<StudioTheme>, 5> studioThemeTable = {{
    {"gunmetal", StudioTheme::Gunmetal},
    {"rust", StudioTheme::Rust},
    {"olive", StudioTheme::Olive},
    {"navy", StudioTheme::Navy},
    {"concrete", StudioTheme::Concrete},
}};
static_assert(inEnumOrder(studioThemeTable));
inline constexpr std::array<std::string_view, 5> studioThemes = idsOf(studioThemeTable);

// ---- Layers ------------------------------------------------------------------------------------

// The geometric layer types (masks in layers.cpp), plus Unknown for any other id.
enum class LayerKind {
  Panelgrid, Bricks, Tiles, Hex, Herringbone, Bands, Stripes, Diagonal, Chevron, Hazard,
  Checker, Dots, Rivets, Bolts, Grille, Vents, Pipes, Circuits, Scratches, Cracks,
  Stains, Corrosion, Grain, Marble, Woodgrain, Weave, Waves, Glow, Diamond, Border,
  Unknown
};
inline constexpr std::array<Term<LayerKind>, 30> layerTypeTable = {{
    {"panelgrid", LayerKind::Panelgrid}, {"bricks", LayerKind::Bricks},       {"tiles", LayerKind::Tiles},
    {"hex", LayerKind::Hex},             {"herringbone", LayerKind::Herringbone}, {"bands", LayerKind::Bands},
    {"stripes", LayerKind::Stripes},     {"diagonal", LayerKind::Diagonal},   {"chevron", LayerKind::Chevron},
    {"hazard", LayerKind::Hazard},       {"checker", LayerKind::Checker},     {"dots", LayerKind::Dots},
    {"rivets", LayerKind::Rivets},       {"bolts", LayerKind::Bolts},         {"grille", LayerKind::Grille},
    {"vents", LayerKind::Vents},         {"pipes", LayerKind::Pipes},         {"circuits", LayerKind::Circuits},
    {"scratches", LayerKind::Scratches}, {"cracks", LayerKind::Cracks},       {"stains", LayerKind::Stains},
    {"corrosion", LayerKind::Corrosion}, {"grain", LayerKind::Grain},         {"marble", LayerKind::Marble},
    {"woodgrain", LayerKind::Woodgrain}, {"weave", LayerKind::Weave},         {"waves", LayerKind::Waves},
    {"glow", LayerKind::Glow},           {"diamond", LayerKind::Diamond},     {"border", LayerKind::Border},
}};
static_assert(inEnumOrder(layerTypeTable) && layerTypeTable.size() == static_cast<std::size_t>(LayerKind::Unknown));
inline constexpr std::array<std::string_view, 30> studioLayerTypes = idsOf(layerTypeTable);

// The blend modes of geometric layers; paint layers accept the ones marked paint.
enum class LayerBlendMode { Normal, Multiply, Screen, Overlay, Softlight };
struct BlendTerm {
  std::string_view id;
  LayerBlendMode value;
  bool paint;  // also a blend mode of manual paint layers
};
inline constexpr std::array<BlendTerm, 5> layerBlendTable = {{
    {"normal", LayerBlendMode::Normal, true},
    {"multiply", LayerBlendMode::Multiply, true},
    {"screen", LayerBlendMode::Screen, true},
    {"overlay", LayerBlendMode::Overlay, true},
    {"softlight", LayerBlendMode::Softlight, false},
}};
static_assert(inEnumOrder(layerBlendTable));
inline constexpr std::array<std::string_view, 5> layerBlends = idsOf(layerBlendTable);
inline constexpr std::array<std::string_view, 4> paintBlends = [] {
  std::array<std::string_view, 4> ids{};
  std::size_t n = 0;
  for (const BlendTerm& b : layerBlendTable) {
    if (b.paint) ids[n++] = b.id;  // more paint modes than the array holds: not a constant expression
  }
  return n == ids.size() ? ids : throw "paintBlends holds every paint blend mode";
}();
