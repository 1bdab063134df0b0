// The painter's shared state and its few helpers. Every other part of the painter reads and
// changes the picture through `ps`.
const $ = (id) => document.getElementById(id);

const N = 512;              // edge of every paint layer and of the visible paint canvas
const MAX_LAYERS = 12;
const HISTORY_LIMIT = 24;
const IMPORT_LIMIT_BYTES = 6 * 1024 * 1024;

const ps = {
  studio: { queuePreview() {}, setNotice() {}, updateTileInspector() {} },
  painting: false,
  sidesHidden: false,
  tool: "brush",
  selection: null,      // {x, y, width, height} in canvas pixels, or null
  clipboard: null,      // a 512 × 512 canvas holding copied pixels where they were copied from
  drag: null,           // the pointer action in progress
  loading: 0,           // loads and history restores still decoding; no snapshot meanwhile
  loadSeq: 0,           // number of the newest load; an older one that finishes late is dropped
  flat: "",             // the last flattened PNG (bare base64, or empty)
  flatDirty: true,      // the layers changed since `flat` was made
  composeQueued: 0,     // animation frame of a pending recomposition
};

function notify(msg, err) { ps.studio.setNotice(msg, !!err); }

function errorText(e) { return e && e.message ? e.message : String(e); }

function clamp(v, lo, hi) { return Math.min(hi, Math.max(lo, v)); }

// A handler whose failure becomes a message instead of an uncaught error.
function guarded(fn) {
  return (...args) => {
    try {
      const out = fn(...args);
      if (out && typeof out.catch === "function") out.catch((e) => notify(errorText(e), true));
    } catch (e) {
      notify(errorText(e), true);
    }
  };
}

function on(id, events, fn) {
  for (const type of events.split(" ")) $(id).addEventListener(type, guarded(fn));
}

// The tool settings, read from their controls.
function settings() {
  const num = (id, lo, hi, dflt) => {
    const v = Number($(id).value);
    return Number.isFinite(v) ? clamp(v, lo, hi) : dflt;
  };
  return {
    color: $("stPaintColor").value || "#d1a65d",
    color2: $("stPaintColor2").value || "#131e2b",
    size: num("stBrushSize", 1, 128, 11),
    opacity: num("stBrushOpacity", 1, 100, 100) / 100,
    hardness: num("stBrushHardness", 0, 100, 75) / 100,
    tolerance: num("stFillTolerance", 0, 120, 24),
    mirrorX: $("stMirrorX").checked,
    mirrorY: $("stMirrorY").checked,
    filled: $("stShapeFill").checked,
  };
}

function newCanvas() {
  const c = document.createElement("canvas");
  c.width = N;
  c.height = N;
  return c;
}

// Canvases whose pixels are read often (layers, scratch) live in memory rather than on the GPU.
function context2d(canvas) { return canvas.getContext("2d", { willReadFrequently: true }); }

function hexColor(r, g, b) {
  return "#" + [r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("");
}

function rgbOf(hex) {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex || "");
  return m ? [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)] : [0, 0, 0];
}
