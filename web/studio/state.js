// The recipe and the page state of the studio.
const $ = (id) => document.getElementById(id);

// The recipe; controls mirror most of it, and it keeps what has no control (the imported image,
// the paint layers of a loaded recipe).
let cfg = {
  name: "ir_panel01", style: "panel", theme: "gunmetal", size: 128, seed: 101,
  wear: 0.42, grime: 0.39, accent: 0.42, fasteners: 0, flags: 0, contents: 0, value: 0,
  animName: "", inputImage: "", paintPNG: "",
  baseColor: "", shadowColor: "", highlightColor: "", accentColor: "", rustColor: "",
  colorMix: 0, layers: [],
};

const st = {
  presets: [],
  current: 0,          // the highlighted preset; -1 after New blank and Surprise me
  layers: [],          // geometry layers, bottom first
  selectedLayer: -1,
  busy: false,         // an export is running
  tile: false,         // the tile inspector is open
  painting: false,     // the paint workspace is open
  previewObject: "",   // object URL of the preview on screen
  loadingObject: "",   // object URL of a preview the browser is still loading
  renderSeq: 0,        // number of the newest preview request
  previewTimer: 0,
  noticeSeq: 0,        // counts the messages shown, so a preview's notice never hides a newer one
  previewNoticeAt: 0,  // the count when the newest change asked for a preview
};

// The painter, when its script is present.
const painter = () => window.VantorelPaint || null;

function randomInt(below) { return Math.floor(Math.random() * below); }

function clamp(v, lo, hi) { return Math.min(hi, Math.max(lo, v)); }

// A control's number clamped to lo..hi; text that is not a number becomes lo.
function clampedNumber(text, lo, hi) {
  const v = Number(text);
  if (text === "" || text === null || !Number.isFinite(v)) return lo;
  return clamp(v, lo, hi);
}

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function setNotice(msg, err) {
  st.noticeSeq++;
  const m = $("stMessage");
  m.textContent = String(msg ?? "");
  m.title = m.textContent;
  m.classList.toggle("error", !!err);
}

function errorText(e) { return e && e.message ? e.message : String(e); }
