// The grid's cards and their size: the name as map editors write it, the folder or archive, the
// dimensions, thin textures fitted, the thumbnail density and the inspector in the stacked layout.
const DENSITIES = ["small", "medium", "large"];
const DENSITY_KEY = "vantorel.viewer.density";
const DEFAULT_DENSITY = "medium";
// A thumbnail whose long side is more than this many times its short side is stretched across.
const THIN_RATIO = 4;
const STACKED = window.matchMedia("(max-width: 860px)");

// The name of a local texture as map editors write it: its path under textures/ without the
// extension (e1u1/floor1_3); otherwise, and online, the file name.
function cardName(item) {
  if (state.mode === "remote" || typeof item.path !== "string") return item.name;
  const arrow = item.path.indexOf(" → ");
  const within = arrow >= 0 ? item.path.slice(arrow + 3) : item.path;
  const m = /^(?:[^/]+\/)?textures\/(.+)\.[^./]+$/i.exec(within);
  return m ? m[1] : item.name;
}

// The folder of a path, or "top folder" for a file right in the library's root.
function folderOf(path) {
  const slash = String(path || "").lastIndexOf("/");
  return slash > 0 ? path.slice(0, slash) : "top folder";
}

// Where a card's texture lies: the archive for a member, the folder for a loose file.
function cardPlace(item, remote) {
  if (remote) return state.path;
  return item.kind === "loose" ? folderOf(item.path) : item.source || item.kind || "";
}

// A line of text that, when too long, is cut at its start, where a path says least.
function endLine(cls, text) {
  const line = el("div", cls);
  line.dir = "rtl";
  const inner = el("bdi", "", text);
  inner.dir = "ltr";
  line.append(inner);
  return line;
}

// The name and place lines of a card.
function cardMeta(item, remote) {
  const meta = el("div", "meta");
  meta.append(endLine("name", cardName(item)), endLine("sub place", cardPlace(item, remote)));
  return meta;
}

// The corner of a card's picture where its dimensions go once known.
function cardDims() {
  return el("span", "dims", "");
}

// The width × height text of a local texture whose header has been read, else "".
function knownDims(id) {
  const f = factsOf(id);
  return f && f[0] > 0 && f[1] > 0 ? f[0] + " × " + f[1] : "";
}

// Fills in a card's dimensions once its header is known.
function fillDims(card, id) {
  const dims = card.querySelector(".dims");
  if (dims && !dims.textContent) dims.textContent = knownDims(id);
}

// The inspector's dimensions: the base picture's and, for a mip level, the level's beside them.
function dimsText(item, img) {
  const shown = img.naturalWidth + " × " + img.naturalHeight;
  const mip = Number($("mip").value) || 0;
  if (!mip || entryFormat(item) !== "wal") return shown;
  const base = state.mode === "local" ? knownDims(item.id) : "";
  const scaled = (img.naturalWidth << mip) + " × " + (img.naturalHeight << mip);
  return (base || scaled) + " · mip " + mip + ": " + shown;
}

// Stretches a very thin thumbnail (8 × 512, 1024 × 8) across the card so that it stays visible.
function fitThin(img) {
  const w = img.naturalWidth, h = img.naturalHeight;
  img.classList.toggle("thin-wide", w > h * THIN_RATIO);
  img.classList.toggle("thin-tall", h > w * THIN_RATIO);
}

// The number of columns the grid shows now.
function gridColumns() {
  const c = $("collection");
  if (!c.classList.contains("grid")) return 1;
  const columns = getComputedStyle(c).gridTemplateColumns.split(" ").filter((s) => s !== "").length;
  return Math.max(1, columns);
}

function storedDensity() {
  try {
    const d = localStorage.getItem(DENSITY_KEY);
    return DENSITIES.includes(d) ? d : DEFAULT_DENSITY;
  } catch (_) {
    return DEFAULT_DENSITY;
  }
}

function setDensity(d) {
  const density = DENSITIES.includes(d) ? d : DEFAULT_DENSITY;
  $("density").value = density;
  $("scrollRegion").dataset.density = density;
  try {
    localStorage.setItem(DENSITY_KEY, density);
  } catch (_) { /* storage refused: the choice lasts for this page */ }
  const card = $("collection").querySelector(".card.selected");
  if (card) card.scrollIntoView({ block: "nearest" });
}

// In the stacked layout the inspector lies below the grid: a selection brings it into view.
function revealInspector() {
  if (STACKED.matches && state.sel) $("selected").scrollIntoView({ block: "start" });
}

function backToGrid() {
  const card = $("collection").querySelector(".card.selected");
  if (!card) return;
  card.scrollIntoView({ block: "center" });
  card.focus({ preventScroll: true });
}

$("density").value = storedDensity();
$("scrollRegion").dataset.density = $("density").value;
$("density").addEventListener("change", () => setDensity($("density").value));
$("backToGrid").addEventListener("click", backToGrid);
