/*
 * Holds three fixed tables of ready-made texture recipes and hands them out as shared vectors, as
 * one combined copy or as JSON text. Each table is built by small helper functions the first time
 * it is asked for and then kept until the program ends. Callers get const references, so a recipe
 * has to be copied before it can be changed. The row order carries through to the pack's members,
 * its contact sheet and the JSON list.
 */
#include "studio/presets.h"

namespace {

// Fields not set here keep the defaults of StudioRequest. The size is fixed at 128, which packs
// export with a 512 pixel master. The three numbers after the seed are easy to swap unnoticed, as
// they share one type: wear, grime, accent.
StudioRequest preset(const char* name, const char* style, const char* theme, std::int64_t seed, double wear,
                     double grime, double accent) {
  StudioRequest r;
  r.Name = name;
  r.Style = style;
  r.Theme = theme;
  r.Size = 128;
  r.Seed = seed;
  r.Wear = wear;
  r.Grime = grime;
  r.Accent = accent;
  return r;
}

// Colour settings of one creative row, written as base, shadow, highlight, accent, mix. A row with
// {} leaves the four colours empty and the mix at 0, and "" holds the place of a colour that is
// not given.
struct Custom {
  const char* base = "";
  const char* shadow = "";
  const char* highlight = "";
  const char* accent = "";
  double mix = 0;
};

StudioRequest creative(const char* name, const char* style, const char* theme, std::int64_t seed, double wear,
                       double grime, double accent, Custom c, std::vector<StudioLayer> layers) {
  // Starts from preset, so creative recipes get the same size and defaults. The five colour fields
  // are then overwritten in every case, even when the row gave {}.
  StudioRequest r = preset(name, style, theme, seed, wear, grime, accent);
  r.BaseColor = c.base;
  r.ShadowColor = c.shadow;
  r.HighlightColor = c.highlight;
  r.AccentColor = c.accent;
  r.ColorMix = c.mix;
  r.Layers = std::move(layers);
  return r;
}

std::vector<StudioRequest> buildIndustrial() {
  // The collection pack runs six passes over these rows and reserves room for 6 x 8 = 48 recipes.
  // Names become file names inside an archive, so they must be unique within a table.
  std::vector<StudioRequest> v = {
      preset("ir_panel01", "panel", "gunmetal", 101, 0.42, 0.39, 0.42),
      preset("ir_bulkhead01", "bulkhead", "gunmetal", 102, 0.56, 0.38, 0.42),
      preset("ir_ribbed01", "ribbed", "gunmetal", 103, 0.42, 0.47, 0.42),
      preset("ir_floor01", "floor", "gunmetal", 104, 0.62, 0.57, 0.42),
      preset("ir_grate01", "grate", "gunmetal", 105, 0.52, 0.48, 0.42),
      preset("ir_trim01", "trim", "gunmetal", 106, 0.38, 0.35, 0.8),
      preset("ir_ceiling01", "ceiling", "gunmetal", 107, 0.39, 0.43, 0.42),
      preset("ir_light01", "light", "gunmetal", 108, 0.28, 0.22, 0.45),
  };
  // Index 7 is ir_light01, the one preset in the three tables that sets Flags and Value. Adding or
  // moving rows above it means changing this index too.
  v[7].Flags = 1;
  v[7].Value = 200;
  return v;
}

// Each row gives name, style, theme, seed, wear, grime and accent, then the colours, then the
// layers. A layer is written as type, colour, opacity, scale and width. The 16 rows fill four rows
// of the contact sheet.
std::vector<StudioRequest> buildCreative() {
  return {
      creative("cr_stone_blocks", "stone", "concrete", 188, 0.42, 0.57, 0.4, {},
               {presetLayer("bricks", "#222d38", 0.8, 4, 0.022), presetLayer("cracks", "#36444c", 0.3, 5, 0.012)}),
      creative("cr_temple_tiles", "ceramic", "concrete", 204, 0.17, 0.16, 0, {},
               {presetLayer("tiles", "#3f5368", 0.9, 4, 0.022), presetLayer("diamond", "#9cbdc1", 0.18, 4, 0.019)}),
      creative("cr_plaster_wall", "plaster", "concrete", 292, 0.28, 0.4, 0, {},
               {presetLayer("stains", "#424b50", 0.23, 8, 0.04), presetLayer("cracks", "#464b42", 0.31, 6, 0.012)}),
      creative("cr_wood_planks", "wood", "rust", 319, 0.39, 0.38, 0,
               {"#956e4d", "#2e221d", "#caa074", "", 0.8},
               {presetLayer("stripes", "#3b2926", 0.6, 6, 0.018), presetLayer("woodgrain", "#bd946c", 0.2, 7, 0.019)}),
      creative("cr_rubber_mat", "rubber", "gunmetal", 411, 0.28, 0.35, 0, {},
               {presetLayer("dots", "#2d414c", 0.65, 12, 0.19), presetLayer("grain", "#687884", 0.18, 12, 0.03)}),
      creative("cr_cargo_stripes", "blank", "gunmetal", 504, 0.18, 0.32, 0, {},
               {presetLayer("hazard", "#d8a63d", 0.88, 5, 0.08), presetLayer("panelgrid", "#19212a", 0.8, 2, 0.02)}),
      creative("cr_circuit_wall", "tech", "navy", 615, 0.14, 0.23, 0, {},
               {presetLayer("circuits", "#26b5b3", 0.8, 7, 0.025), presetLayer("dots", "#cee8d5", 0.32, 7, 0.1)}),
      creative("cr_hex_floor", "rubber", "olive", 711, 0.4, 0.33, 0, {},
               {presetLayer("hex", "#a3b8aa", 0.9, 6, 0.03), presetLayer("corrosion", "#594831", 0.28, 6, 0.04)}),
      creative("cr_sandstone", "sand", "rust", 846, 0.38, 0.43, 0, {"#ae9070", "", "#cfb691", "", 0.85},
               {presetLayer("bands", "#5e5044", 0.25, 9, 0.08), presetLayer("grain", "#e0c8a6", 0.15, 10, 0.025)}),
      creative("cr_biopanel", "blank", "olive", 902, 0.17, 0.24, 0, {"#315a4d", "", "", "#6ad8a6", 0.8},
               {presetLayer("hex", "#1e292d", 0.9, 5, 0.04), presetLayer("glow", "#51d69c", 0.55, 5, 0.22)}),
      creative("cr_metal_siding", "panel", "navy", 1013, 0.46, 0.35, 0, {},
               {presetLayer("bands", "#0a2736", 0.6, 3, 0.022), presetLayer("scratches", "#c4d7d8", 0.18, 8, 0.012)}),
      creative("cr_painted_brick", "brick", "rust", 1117, 0.48, 0.4, 0, {"#9d5550", "", "#cf9690", "", 0.75},
               {presetLayer("corrosion", "#332d36", 0.25, 5, 0.04)}),
      creative("cr_fabric_panel", "fabric", "olive", 1203, 0.18, 0.29, 0, {},
               {presetLayer("panelgrid", "#394740", 0.5, 2, 0.018), presetLayer("weave", "#9fac91", 0.24, 4, 0.015)}),
      creative("cr_marble_floor", "stone", "concrete", 1360, 0.06, 0.18, 0,
               {"#bfc2bd", "#3d5055", "#eeeeea", "", 0.93},
               {presetLayer("marble", "#5e7e87", 0.45, 8, 0.03), presetLayer("tiles", "#44545b", 0.52, 4, 0.015)}),
      creative("cr_neon_grid", "tech", "navy", 1433, 0.04, 0.1, 0, {},
               {presetLayer("panelgrid", "#23aeca", 0.85, 8, 0.014), presetLayer("glow", "#d6fafe", 0.66, 8, 0.16)}),
      creative("cr_liquid_surface", "water", "navy", 1551, 0.02, 0.35, 0, {"#26637d", "", "#75b9c6", "", 0.86},
               {presetLayer("waves", "#80ded9", 0.47, 12, 0.022), presetLayer("grain", "#1a566e", 0.22, 7, 0.01)}),
  };
}

// These rows use preset directly, so they set neither layers nor colours of their own; style,
// theme, seed and the three amounts are what distinguish them. The 24 rows fill six rows of the
// contact sheet.
std::vector<StudioRequest> buildArchitectural() {
  return {
      preset("ax_armor01", "armored", "olive", 208, 0.38, 0.43, 0.35),
      preset("ax_hatch01", "servicehatch", "gunmetal", 215, 0.3, 0.38, 0.42),
      preset("ax_cross01", "crossbrace", "rust", 223, 0.46, 0.44, 0.35),
      preset("ax_power01", "powerconduit", "navy", 230, 0.3, 0.22, 0.62),
      preset("ax_pipes01", "pipejunction", "gunmetal", 243, 0.42, 0.37, 0.5),
      preset("ax_vents01", "ventbank", "olive", 252, 0.36, 0.52, 0.32),
      preset("ax_walk01", "catwalk", "rust", 263, 0.38, 0.32, 0.43),
      preset("ax_grid01", "grillbox", "gunmetal", 274, 0.2, 0.25, 0.3),
      preset("ax_door01", "securitydoor", "olive", 289, 0.4, 0.34, 0.7),
      preset("ax_screen01", "terminals", "navy", 298, 0.17, 0.19, 0.65),
      preset("ax_core01", "reactorring", "navy", 309, 0.28, 0.32, 0.8),
      preset("ax_machine01", "machinery", "rust", 321, 0.42, 0.55, 0.54),
      preset("ax_beams01", "supportbeam", "gunmetal", 333, 0.35, 0.44, 0.36),
      preset("ax_ridges01", "corrugated", "olive", 345, 0.24, 0.33, 0.26),
      preset("ax_warning01", "hazardfloor", "rust", 356, 0.29, 0.36, 0.75),
      preset("ax_hex01", "panelhex", "navy", 369, 0.3, 0.23, 0.45),
      preset("ax_shutter01", "shutters", "gunmetal", 382, 0.45, 0.42, 0.36),
      preset("ax_lattice01", "lattice", "olive", 391, 0.24, 0.23, 0.24),
      preset("ax_window01", "window", "navy", 403, 0.24, 0.2, 0.52),
      preset("ax_stone01", "stoneblocks", "concrete", 414, 0.51, 0.53, 0.14),
      preset("ax_timber01", "timberframe", "rust", 429, 0.44, 0.43, 0.26),
      preset("ax_belt01", "conveyor", "gunmetal", 436, 0.29, 0.27, 0.55),
      preset("ax_cable01", "cablebay", "navy", 450, 0.28, 0.34, 0.51),
      preset("ax_ceiling01", "modularceiling", "gunmetal", 462, 0.18, 0.23, 0.5),
  };
}

}  // namespace

const std::vector<StudioRequest>& industrialPresets() {
  // A static local is initialised exactly once, even when several threads make the first call
  // together, and the reference stays valid until the program exits.
  static const std::vector<StudioRequest> table = buildIndustrial();
  return table;
}

const std::vector<StudioRequest>& creativePresets() {
  static const std::vector<StudioRequest> table = buildCreative();
  return table;
}

const std::vector<StudioRequest>& architecturalPresets() {
  static const std::vector<StudioRequest> table = buildArchitectural();
  return table;
}

// The text is copied into the layer's own strings, so the arguments need not outlive the call.
StudioLayer presetLayer(std::string_view type, std::string_view color, double opacity, std::int64_t scale, double width) {
  StudioLayer l;
  l.Type = std::string(type);
  l.Color = std::string(color);
  l.Opacity = opacity;
  l.Scale = scale;
  l.Width = width;
  l.Blend = "normal";
  // Every preset layer gets this same seed; a layer that should differ has to be changed after the
  // call.
  l.Seed = 81;
  l.Enabled = true;
  return l;
}

std::vector<StudioRequest> allStudioPresets() {
  // Copies the industrial table, so the appends below extend this new vector and not the shared
  // one. The result has 8 + 16 + 24 = 48 recipes, in the same order as the JSON list.
  std::vector<StudioRequest> all = industrialPresets();
  for (const StudioRequest& p : creativePresets()) all.push_back(p);
  for (const StudioRequest& p : architecturalPresets()) all.push_back(p);
  return all;
}

// Writes the object by hand, with its keys in alphabetical order. Only the fixed parts are plain
// literals; paletteSource and the version go through appendJSONString, since raw text could
// contain quotes that would break the JSON.
std::string studioPresetsJSON(bool paletteReady, const std::string& paletteSource) {
  std::string out = "{\"paletteReady\":";
  out += paletteReady ? "true" : "false";
  out += ",\"paletteSource\":";
  appendJSONString(out, paletteSource);
  out += ",\"presets\":[";
  // Declared outside both loops so that the comma also falls between tables: one follows
  // ir_light01 before cr_stone_blocks, while none precedes the first recipe or follows the last.
  bool first = true;
  // Walks pointers to the shared tables, so no recipe is copied.
  for (const auto* table : {&industrialPresets(), &creativePresets(), &architecturalPresets()}) {
    for (const StudioRequest& r : *table) {
      if (!first) out += ',';
      first = false;
      appendJSON(out, r);
    }
  }
  out += "],\"studioVersion\":";
  appendJSONString(out, kStudioVersion);
  out += '}';
  return out;
}
