// The studio's fixed tables: theme colours, layer types, preset titles and the limits of the page.

// The five recipe colours of each theme: base, shadow, highlight, accent, wear tint.
const THEME_COLORS = {
  gunmetal: ["#47545a", "#161f27", "#778b8c", "#c79451", "#754834"],
  rust: ["#5f4b3d", "#1c191b", "#897a67", "#cc8042", "#7f3f28"],
  olive: ["#4b5548", "#181f1f", "#7e8c71", "#b6aa60", "#7e4a30"],
  navy: ["#3e5667", "#121e2d", "#688fa1", "#4db7ca", "#704d3f"],
  concrete: ["#666b6a", "#252b2c", "#9a9c95", "#ba9658", "#804f38"],
};
// The recipe keys and colour inputs of those five colours, in the same order.
const COLOR_KEYS = ["baseColor", "shadowColor", "highlightColor", "accentColor", "rustColor"];
const COLOR_INPUTS = ["stBaseColor", "stShadowColor", "stHighlightColor", "stAccentColor", "stRustColor"];

function themeColors(theme) {
  return Object.prototype.hasOwnProperty.call(THEME_COLORS, theme) ? THEME_COLORS[theme] : THEME_COLORS.gunmetal;
}

// Styles whose generator draws built-in fasteners.
const FASTENER_STYLES = new Set(["panel", "bulkhead", "ribbed", "floor", "grate", "trim", "ceiling", "light",
  "armored", "servicehatch", "crossbrace", "panelhex"]);

// Geometry layer types and their labels, in the order of the two selects.
const LAYER_TYPES = [
  ["panelgrid", "Panel seams / grid"], ["bricks", "Brick courses"], ["tiles", "Tile joints"], ["hex", "Hexagons"],
  ["herringbone", "Herringbone"], ["bands", "Horizontal bands"], ["stripes", "Vertical strips"],
  ["diagonal", "Diagonal seams"], ["chevron", "Chevrons"], ["hazard", "Hazard stripes"], ["checker", "Checkerboard"],
  ["dots", "Dot array"], ["rivets", "Rivets (manual)"], ["bolts", "Bolts (manual)"],
  ["grille", "Fine grille"], ["vents", "Vent louvers"], ["pipes", "Pipes"], ["circuits", "Circuit traces"],
  ["scratches", "Scratches"], ["cracks", "Cracks"], ["stains", "Stains"], ["corrosion", "Corrosion"],
  ["grain", "Grain"], ["marble", "Marble veins"], ["woodgrain", "Woodgrain"], ["weave", "Weave"], ["waves", "Waves"],
  ["glow", "Luminous cells"], ["diamond", "Diamond emboss"], ["border", "Borders"],
];
const LAYER_LABELS = new Map(LAYER_TYPES);
// Types never chosen by Surprise me.
const SURPRISE_EXCLUDED = new Set(["rivets", "bolts", "dots"]);
const SURPRISE_COLORS = ["#a9b4c6", "#db8e42", "#438ea5", "#a6c3b9", "#c1ac72"];

// Titles and icons of the industrial collection, in preset order; later presets are titled from their names.
const PRESET_TITLES = [
  ["REINFORCED PANEL", "▤"], ["MAINTENANCE BULKHEAD", "▥"], ["VERTICAL RIBS", "▧"], ["TREADPLATE FLOOR", "▦"],
  ["INDUSTRIAL GRATE", "▩"], ["HAZARD TRIM", "▱"], ["SERVICE CEILING", "▨"], ["EMISSIVE FIXTURE", "✳"],
];
const PRESET_ICON = "◈";

// Textures in each export, for the notice shown while it runs.
const PACK_COUNTS = { collection: 48, creative: 16, architecture: 24, starter: 8, single: 1 };
const EXPORT_BUTTONS = { stExportOne: "single", stExport8: "starter", stExport48: "collection",
  stExportCreative: "creative", stExportArchitecture: "architecture" };

const MAX_LAYERS = 16;
const PREVIEW_DELAY_MS = 230;
const IMPORT_LIMIT_BYTES = 3670016;     // 3.5 MiB
const RECIPE_LIMIT_BYTES = 6291456;     // 6 MiB
const PREVIEW_ERROR_CHARS = 180;
const EXPORT_ERROR_CHARS = 260;
const DOWNLOAD_URL_LIFETIME_MS = 20000;
const RANDOM_SEED_LIMIT = 99999;        // random seeds are drawn below this
const MAX_SEED = 999999;
const MAX_LIGHT_VALUE = 99999;
const TILE_CELLS = 4;
const TILE_CELL_PX = 512;
const PAGE_VERSION = "@VANTOREL_VERSION@";
// The exporter renders masters at four times the native size, between these bounds.
const MASTER_MIN_PX = 256;
const MASTER_MAX_PX = 1024;
