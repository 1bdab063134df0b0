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

// The corner of a card's picture where its dimensions go once known.
function cardDims() {
  return el("span", "dims", "");
}

// The grid's cards, kept from one grid to the next: the k-th card of a grid is the k-th of the
// last one, given its new entry's texts, tooltip, key, selection and badges in place, so that a
// keystroke in the search field has the browser style, lay out and paint what changed only, not a
// whole new grid. Its picture is a new <img> in each grid, so that a card never shows the texture
// it showed before while its new one loads, and the last grid's picture events never reach it.
const cardViews = [];

// A text that can be changed in place: the one text node of e.
function textSlot(e) {
  const t = document.createTextNode("");
  e.append(t);
  return t;
}

// The k-th card of the grids, made the first time a grid has that many.
function cardView(k) {
  if (cardViews[k]) return cardViews[k];
  const card = el("button", "card");
  card.type = "button";
  const thumb = el("div", "thumb checker18");
  const img = el("img");
  const format = el("span", "badge");
  const dims = cardDims();
  thumb.append(img, format, dims);
  // The name and place lines.
  const name = endLine("name", ""), place = endLine("sub place", "");
  const meta = el("div", "meta");
  meta.append(name, place);
  card.append(thumb, meta);
  const view = { card, thumb, img, dims, format: textSlot(format), name: textSlot(name.firstChild),
    place: textSlot(place.firstChild), item: null };
  card.addEventListener("click", () => { if (view.item) select(view.item); });
  cardViews[k] = view;
  return view;
}

const setText = (slot, text) => { if (slot.data !== text) slot.data = text; };

// Shows item on a card: every text, attribute and badge the card had for its last entry replaced,
// and img (new, not yet in the page) put in place of its last picture.
function showOnCard(view, item, img, remote, selKey) {
  const { card, thumb } = view;
  const key = itemKey(item);
  view.item = item;
  const title = String(item.path);
  if (card.title !== title) card.title = title;
  if (card.dataset.key !== key) card.dataset.key = key;
  const selected = key === selKey;
  if (card.classList.contains("selected") !== selected) {
    // Shown at once, as on a new card: a card that comes to show another entry does not fade.
    card.classList.add("placing");
    card.classList.toggle("selected", selected);
  }
  thumb.classList.remove("failed");
  view.img.replaceWith(img);
  view.img = img;
  setText(view.format, entryFormat(item).toUpperCase());
  setText(view.name, cardName(item));
  setText(view.place, cardPlace(item, remote));
  if (view.dims.textContent) view.dims.textContent = "";
  const anim = thumb.querySelector(".badge.anim");
  if (anim) anim.remove();
  if (!remote) addBadge(card);
}

// Lets the cards whose selection changed in showOnCard fade again, once the browser has their new
// style (worked out here, before their transitions are back).
function settleCards(cards) {
  const placing = cards.filter((card) => card.classList.contains("placing"));
  if (!placing.length) return;
  for (const card of placing) getComputedStyle(card).boxShadow;
  for (const card of placing) card.classList.remove("placing");
}

// Puts the grid's cards in the collection, in order, moving only those that are not there yet.
function placeCards(c, cards) {
  const kids = c.children;
  let same = 0;
  while (same < cards.length && same < kids.length && kids[same] === cards[same]) same++;
  if (same === 0) {
    c.replaceChildren(...cards);
    return;
  }
  while (kids.length > same) kids[kids.length - 1].remove();
  if (same < cards.length) c.append(...cards.slice(same));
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
