// The viewer: lists, filters, pages and previews local and online textures.
const $ = (id) => document.getElementById(id);

const PER_PAGE = 84;
const FOLDER_CAP = 700;
const state = {
  mode: "local",
  local: [],
  remote: [],
  path: "textures/",
  sel: null,
  page: 1,
  perPage: PER_PAGE,
  zoom: 100,
  tile: false,
  smooth: false,
  status: null,
  request: 0,
  treeKey: "",       // the folder or archive the local grid is narrowed to; "" for everything
  paletteStamp: 0,   // counts palettes chosen by the user, so that images drawn with another are fetched anew
  generation: null,  // the index the local ids belong to, as "/api/entries" names it
  pictures: null,    // what the local pictures are drawn from (the index and palette), as the server names it
};
let remoteLoaded = false;   // a listing has been shown at least once
let previewToken = 0;       // the newest preview load; older loads are ignored
let sessionStream = null;
let footerBeforeListing = null;  // the footer a pending online listing replaced: { loading, text, error }

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
// A whole number with a comma between groups of three digits (as en-US writes it), without the
// browser's number formatting, whose first use costs tens of milliseconds.
const thousands = (n) => String(Math.round(Number(n))).replace(/\B(?=(\d{3})+(?!\d))/g, ",");

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function setStatus(message, isError) {
  const s = $("footerStatus");
  s.textContent = message;
  s.classList.toggle("error", !!isError);
}

// An error in the footer goes once the next action succeeds.
function clearError() {
  if ($("footerStatus").classList.contains("error")) setStatus("Ready");
}

// ---- server calls ----

// Why the server did not answer url with an image: { status, message }, or null when it did or
// could not be asked.
async function failureOf(url) {
  try {
    const res = await fetch(url);
    if (res.ok) return null;
    return { status: res.status, message: (await request.failure(res)).message };
  } catch (_) {
    return null;
  }
}

// The server's message when it refused url because the library was reopened or a file changed on
// disk since it was indexed (status 409); null for any other outcome.
async function refusal(url) {
  const f = await failureOf(url);
  return f && f.status === 409 ? f.message : null;
}

// ---- item helpers ----

function itemKey(item) {
  if (!item) return "";
  return state.mode === "remote" ? "remote:" + item.path : "local:" + item.id;
}

function entryFormat(item) {
  if (item && typeof item.format === "string" && item.format.trim() !== "") return item.format.trim().toLowerCase();
  const from = item && typeof item.path === "string" ? item.path : item && typeof item.name === "string" ? item.name : "";
  const m = /\.([A-Za-z0-9]+)$/.exec(from);
  return m ? m[1].toLowerCase() : "unknown";
}

function sizeText(n) {
  if (typeof n !== "number" || !isFinite(n)) return "—";
  if (n < 1024) return n + " B";
  if (n < 1048576) return (n / 1024).toFixed(1) + " KB";
  return (n / 1048576).toFixed(1) + " MB";
}

// The query text that ties a local id to the index it comes from.
function generationParam() {
  return state.generation === null ? "" : "&generation=" + encodeURIComponent(state.generation);
}

// The query text that ties a local thumbnail to what it is drawn from: the same for an unchanged
// folder opened again, so the browser's cache still serves it; else the index's generation. The
// large preview keeps the generation: it is asked for again after every opening, so a file changed
// on disk since is reported when it is selected.
function pictureParam() {
  return state.pictures ? "&key=" + encodeURIComponent(state.pictures) : generationParam();
}

function imageURL(item, thumb) {
  let url = state.mode === "remote"
    ? "/api/remote-image?path=" + encodeURIComponent(item.path)
    : "/api/image?id=" + encodeURIComponent(item.id) + (thumb ? pictureParam() : generationParam());
  url += "&mip=" + encodeURIComponent($("mip").value);
  if (thumb) url += "&thumb=1";
  if (state.mode !== "remote" && state.paletteStamp) url += "&palette=" + state.paletteStamp;
  return url;
}

// ---- library state ----

function updateLibraryState() {
  const st = state.status || {};
  const dot = $("folderDot");
  dot.classList.remove("ok", "warn");
  if (st.root) {
    $("localStatus").textContent = thousands(st.count || 0) + " textures indexed" +
      (st.palette ? " · color palette loaded" : " · palette unavailable");
    dot.classList.add(st.palette ? "ok" : "warn");
    $("paletteInfo").textContent = st.palette
      ? "Local palette: " + (st.paletteSource || "") + ". WAL colors will be rendered with the Quake II palette."
      : "No Quake II palette found locally. Indexed images without their own palette display in grayscale. The online viewer can use the TastySpleen palette.";
  } else {
    $("localStatus").textContent = "No directory loaded";
    $("paletteInfo").textContent = "For faithful colors, the viewer locates pics/colormap.pcx from a loose file or inside a Quake II PAK. The online source provides its own palette.";
  }
  showProblems();
  showPaletteChoice();
}

// Keeps the newest measure of one step of the page under its name (for the benchmarks; informative).
function timeStep(name, start, detail) {
  try {
    performance.clearMeasures(name);
    performance.measure(name, { start, end: performance.now(), detail });
  } catch (_) { /* timing is informative only */ }
}

async function loadEntries() {
  const asked = performance.now();
  const res = await fetch("/api/entries", { headers: { Accept: "application/json" } });
  if (!res.ok) throw await request.failure(res);
  const list = await res.json();
  timeStep("vantorel-entries", asked, { count: Array.isArray(list) ? list.length : 0 });
  state.local = Array.isArray(list) ? list : [];
  state.generation = res.headers.get("X-Vantorel-Generation");
  state.pictures = res.headers.get("X-Vantorel-Pictures");
  state.treeKey = "";
  showPaletteChoice();
  startHeaderScan();
}

// Builds the folder tree of a list just shown in the grid, once the grid's first thumbnails have
// been asked for (their requests wait for this task's microtasks, not for the tree).
async function buildTreeAfterGrid() {
  await null;
  buildTree();
}

async function start() {
  try {
    const st = await request.getJSON("/api/status");
    state.status = st;
    $("pathInput").value = st.root || "";
    updateLibraryState();
    if (st.count) {
      await loadEntries();
      render();
      await buildTreeAfterGrid();
    }
  } catch (e) {
    setStatus(e.message, true);
  }
}

// ---- opening a folder ----

async function openFolder(pick) {
  const browse = $("browseBtn"), open = $("openBtn");
  setStatus(pick ? "Opening folder picker..." : "Scanning game directory...");
  browse.disabled = open.disabled = true;
  try {
    const asked = performance.now();
    const reply = pick
      ? await request.postJSON("/api/pick-folder", {})
      : await request.postJSON("/api/open", { path: $("pathInput").value });
    timeStep("vantorel-open", asked);
    if (reply && reply.cancelled === true) {
      setStatus("Ready");
    } else {
      state.status = reply;
      await loadEntries();
      const shown = performance.now();
      $("pathInput").value = reply.root || "";
      if (state.mode !== "local") $("search").value = "";
      state.mode = "local";
      state.sel = null;
      state.page = 1;
      updateLibraryState();
      updateTabs();
      showSelection();
      render();
      await buildTreeAfterGrid();
      setStatus("Indexed " + thousands(state.local.length) + " images");
      timeStep("vantorel-show", shown);
    }
  } catch (e) {
    setStatus(e.message, true);
    alert("Could not open directory:\n" + e.message);
  } finally {
    browse.disabled = open.disabled = false;
  }
}

// ---- tabs ----

function updateTabs() {
  const remote = state.mode === "remote";
  $("localTab").setAttribute("aria-selected", String(!remote));
  $("remoteTab").setAttribute("aria-selected", String(remote));
  $("localSide").hidden = remote;
  $("remoteSide").hidden = !remote;
  $("mainTitle").textContent = remote ? "TastySpleen textures" : "Local texture library";
}

function switchMode(mode) {
  if (mode === state.mode) return;
  state.mode = mode;
  state.sel = null;
  state.page = 1;
  $("search").value = "";
  updateTabs();
  // Leaving the online tab while its listing loads: the footer says again what it said before.
  const before = footerBeforeListing;
  if (mode === "local" && before && $("footerStatus").textContent === before.loading) setStatus(before.text, before.error);
  showSelection();
  if (mode === "remote" && !remoteLoaded && state.remote.length === 0) {
    browseRemote("textures/");
  } else {
    if (mode === "remote") renderFolders();
    render();
  }
}

// ---- remote browsing ----

function renderCrumbs(path) {
  const crumbs = $("crumbs");
  crumbs.replaceChildren();
  const segments = path.replace(/\/+$/, "").split("/").filter((s, i) => s !== "" || i === 0);
  segments.forEach((seg, i) => {
    const b = el("button", "", i === 0 ? seg : " / " + seg);
    b.type = "button";
    const target = segments.slice(0, i + 1).join("/") + "/";
    b.title = target;
    b.addEventListener("click", () => browseRemote(target));
    crumbs.append(b);
  });
}

function emptyState(title, text) {
  const c = $("collection");
  c.className = "";
  const box = el("div", "empty");
  box.append(el("h3", "", title), el("p", "", text));
  c.replaceChildren(box);
  $("pager").hidden = true;
  ahead.token++;  // no grid: nothing to fetch ahead for
}

async function browseRemote(path) {
  const ticket = ++state.request;
  if (state.mode !== "remote") {
    state.mode = "remote";
    $("search").value = "";
    updateTabs();
  }
  state.path = path;
  state.sel = null;
  state.page = 1;
  showSelection();
  renderCrumbs(path);
  const list = $("folderList");
  list.replaceChildren(el("div", "loading-bar"));
  $("folderCount").textContent = "—";
  $("subtitle").textContent = path;
  emptyState("Loading online directory...", "Fetching the TastySpleen directory listing.");
  const footer = $("footerStatus");
  footerBeforeListing = { loading: "Loading " + path, text: footer.textContent, error: footer.classList.contains("error") };
  setStatus("Loading " + path);
  try {
    const reply = await request.getJSON("/api/remote-list?path=" + encodeURIComponent(path));
    if (ticket !== state.request) return;
    state.path = reply && typeof reply.path === "string" ? reply.path : path;
    const items = reply && Array.isArray(reply.items) ? reply.items : [];
    state.remote = items.filter((it) => it && typeof it === "object" && typeof it.name === "string" && typeof it.path === "string");
    remoteLoaded = true;
    $("onlineDot").className = "dot ok";
    renderFolders();
    if (state.mode !== "remote") return;  // the user went to another tab meanwhile
    render();
    setStatus(state.remote.length + " items in " + state.path);
  } catch (e) {
    if (ticket !== state.request) return;
    $("onlineDot").className = "dot warn";
    if (state.mode !== "remote") {
      list.replaceChildren(el("div", "hint error", "Could not load online directory"));
      return;
    }
    setStatus(e.message, true);
    list.replaceChildren(el("div", "hint error", "Could not load online directory"));
    emptyState("Online library unavailable", e.message);
  }
}

function renderFolders() {
  renderCrumbs(state.path);
  const needle = $("folderSearch").value.trim().toLowerCase();
  const folders = state.remote.filter((it) => it.directory === true && it.name.toLowerCase().includes(needle));
  const files = state.remote.filter((it) => it.directory !== true).length;
  $("folderCount").textContent = folders.length + " folders · " + files + " textures";
  const list = $("folderList");
  const frag = document.createDocumentFragment();
  for (const f of folders.slice(0, FOLDER_CAP)) {
    const b = el("button", "", f.name);
    b.type = "button";
    b.title = f.path;
    b.addEventListener("click", () => browseRemote(f.path));
    frag.append(b);
  }
  if (folders.length > FOLDER_CAP) frag.append(el("div", "hint", "Showing first 700 folders. Refine filter."));
  list.replaceChildren(frag);
}

// ---- filtering, sorting, grid ----

// The list in the chosen order, sorted once for each list and order: filtering a sorted list
// keeps its order, and the sort is stable, so this is the order of sorting the filtered items.
const sortedCache = { list: null, order: "", sorted: [] };
// Up to this many items, a list is sorted whole (once for each order) rather than its first items
// picked out of it.
const PICK_ABOVE = 512;

// How two items compare in an order of names or paths, as the collator sorts them.
function textOrder(order) {
  const field = (it) => String((order === "path" ? it.path : it.name) ?? it.name ?? "");
  return (a, b) => collator.compare(field(a), field(b));
}

function sortedList(list, order) {
  if (isSorted(list, order)) return sortedCache.sorted;
  const sorted = list.slice();
  if (order === "size") {
    const size = (it) => (typeof it.size === "number" ? it.size : 0);
    sorted.sort((a, b) => size(b) - size(a));
  } else {
    sorted.sort(textOrder(order));
  }
  sortedCache.list = list;
  sortedCache.order = order;
  sortedCache.sorted = sorted;
  return sorted;
}

// True when sortedList(list, order) costs nothing.
function isSorted(list, order) {
  return sortedCache.list === list && sortedCache.order === order;
}

// items (in the list's own order) with their first `count` in the order a stable sort gives them,
// and the others after those in no particular order. The first are picked out with about one
// comparison an item, where sorting them all takes a dozen, so that the first grid of a large
// library is drawn without waiting for its whole sort.
function firstInOrder(items, count, order) {
  const before = textOrder(order);
  if (items.length <= 2 * count) return items.slice().sort(before);
  // The positions of the first items so far, in order; of two that compare equal, the earlier
  // in the list comes first.
  const best = [];
  const less = (i, j) => {
    const c = before(items[i], items[j]);
    return c < 0 || (c === 0 && i < j);
  };
  for (let i = 0; i < items.length; i++) {
    if (best.length === count && !less(i, best[count - 1])) continue;
    let lo = 0, hi = best.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (less(best[mid], i)) lo = mid + 1;
      else hi = mid;
    }
    best.splice(lo, 0, i);
    if (best.length > count) best.pop();
  }
  const chosen = new Uint8Array(items.length);
  const out = best.map((i) => { chosen[i] = 1; return items[i]; });
  for (let i = 0; i < items.length; i++) if (!chosen[i]) out.push(items[i]);
  return out;
}

// The list and order whose whole sort a grid put off (see filtered); null when none is.
let sortPending = null;

// Sorts the list whose sort a grid put off, if it is still the one shown, in the same order.
function finishSorting() {
  const pending = sortPending;
  sortPending = null;
  if (!pending || $("sort").value !== pending.order) return;
  if (pending.list === state.local || pending.list === state.remote) sortedList(pending.list, pending.order);
}

// An item's name and path in lower case, as the search compares them, worked out once an item.
const lowerCase = new WeakMap();
function searchText(it) {
  let t = lowerCase.get(it);
  if (!t) {
    t = [String(it.name || "").toLowerCase(), String(it.path || "").toLowerCase()];
    lowerCase.set(it, t);
  }
  return t;
}

// The items the grid shows, in the chosen order. With upTo, only the first upTo of them need be in
// order: until the list has been sorted whole in that order, those are picked out (see
// firstInOrder), and the whole sort waits for an idle moment.
function filtered(upTo) {
  const order = $("sort").value;
  const list = state.mode === "remote" ? state.remote : state.local;
  const pick = upTo !== undefined && order !== "size" && list.length > PICK_ABOVE && !isSorted(list, order);
  let items = pick ? list : sortedList(list, order);
  if (state.mode === "remote") items = items.filter((it) => it.directory !== true);
  if (state.mode === "local") {
    const source = $("sourceFilter").value, format = $("formatFilter").value;
    if (source !== "all" || format !== "all") {
      items = items.filter((e) => {
        if (source !== "all" && e.kind !== source) return false;
        if (format === "all") return true;
        const f = e.format;
        return f === format || (format === "jpg" && f === "jpeg");
      });
    }
    items = quakeFilter(items);
    if (state.treeKey) items = items.filter(inTree);
  }
  const q = $("search").value;
  if (q) {
    const needle = q.toLowerCase();
    items = items.filter((it) => {
      const [name, path] = searchText(it);
      return name.includes(needle) || path.includes(needle);
    });
  }
  if (pick) {
    sortPending = { list, order };
    return firstInOrder(items, upTo, order);
  }
  return items === sortedCache.sorted ? items.slice() : items;
}

function pageCount(n) { return Math.max(1, Math.ceil(n / state.perPage)); }

function render() {
  const began = performance.now();
  drawGrid();
  timeStep("vantorel-render", began);
}

function drawGrid() {
  // The page shown and the next one (fetched ahead) are all of the list that need be in order.
  const items = filtered((Math.max(1, state.page) + 1) * state.perPage);
  const pages = pageCount(items.length);
  state.page = Math.min(Math.max(1, state.page), pages);
  const remote = state.mode === "remote";
  $("subtitle").textContent = remote
    ? state.path + " · " + items.length + " textures"
    : (state.status && state.status.root ? state.status.root : "No directory loaded") + " · " + items.length + " results";

  const c = $("collection");
  if (items.length === 0) {
    let text;
    if (remote) {
      const subs = state.remote.filter((it) => it.directory === true).length;
      text = "This folder contains " + subs + " subfolders. Choose one from the sidebar to view its textures.";
    } else if (state.local.length === 0) {
      text = "Choose a Quake II directory to scan loose files and game archives.";
    } else {
      text = "No textures match the current filters.";
    }
    emptyState("No textures to display", text);
    return;
  }

  const first = (state.page - 1) * state.perPage;
  const slice = items.slice(first, first + state.perPage);
  const selKey = state.sel ? itemKey(state.sel) : "";
  const started = performance.now();
  let waiting = slice.length;
  let asked = false;  // one failed thumbnail is enough to learn whether the library was reopened
  const failed = (img) => {
    if (remote || asked) return;
    asked = true;
    refusal(img.src).then((message) => { if (message && c.contains(img)) setStatus(message, true); });
  };
  const settled = () => {
    if (--waiting === 0) {
      // Only the newest grid's load time is kept.
      timeStep("vantorel-thumbnails", started, { count: slice.length });
    }
  };
  // A new grid takes the focus from its cards: a focused card does not go on with another entry.
  const active = document.activeElement;
  if (active && active.classList.contains("card") && c.contains(active)) active.blur();
  const cards = [], imgs = [];
  for (const [index, item] of slice.entries()) {
    const view = cardView(index);
    const thumb = view.thumb;
    const img = el("img");
    img.alt = "";
    img.decoding = "async";
    img.addEventListener("load", () => { fitThin(img); settled(); }, { once: true });
    img.addEventListener("error", () => {
      img.classList.add("failed");
      if (img.parentNode === thumb) thumb.classList.add("failed");  // not once the card shows another entry
      settled();
      failed(img);
    }, { once: true });
    // Those likely in view are asked for now; orderThumbnails sorts out the others after layout.
    setThumbnail(img, index, imageURL(item, true));
    showOnCard(view, item, img, remote, selKey);
    cards.push(view.card);
    imgs.push(img);
  }
  c.className = "grid";
  placeCards(c, cards);
  settleCards(cards);
  // Online pictures come from the archive through the server: only the page shown asks for them.
  const following = remote ? [] : items.slice(first + state.perPage, first + 2 * state.perPage);
  orderThumbnails(imgs, following.map((it) => imageURL(it, true)));
  showPaletteNotice(slice);

  const pager = $("pager");
  pager.hidden = pages <= 1;
  $("pageLabel").textContent = "Page " + state.page + " / " + pages;
  $("prev").disabled = state.page <= 1;
  $("next").disabled = state.page >= pages;
}

function goToPage(page) {
  state.page = page;
  render();
  $("scrollRegion").scrollTop = 0;
}

function markSelection() {
  const key = state.sel ? itemKey(state.sel) : "";
  for (const card of $("collection").querySelectorAll(".card")) {
    card.classList.toggle("selected", card.dataset.key === key);
  }
}

function select(item) {
  state.sel = item;
  markSelection();
  setSelected();
  revealInspector();
}

// ---- inspector ----

function showSelection() {
  $("selected").hidden = !state.sel;
  $("unselected").hidden = !!state.sel;
  if (!state.sel) {
    previewToken++;
    clearQuake();
  }
}

function setSelected() {
  const item = state.sel;
  showSelection();
  if (!item) return;
  const remote = state.mode === "remote";
  const fmt = entryFormat(item).toUpperCase();
  $("texName").textContent = item.name;
  $("texName").title = item.name;
  $("texType").textContent = fmt;
  $("propName").textContent = item.name;
  $("propFormat").textContent = fmt;
  $("propSize").textContent = sizeText(item.size);
  $("propPath").textContent = item.path;
  $("propSource").textContent = remote
    ? "TastySpleen archive"
    : item.kind === "loose"
      ? "Loose file · " + folderOf(item.path)
      : String(item.kind || "").toUpperCase() + " · " + item.source;
  $("propDims").textContent = "Loading...";

  const mip = $("mip");
  const wal = entryFormat(item) === "wal";
  mip.disabled = !wal;
  if (!wal) mip.value = "0";

  const base = remote
    ? "/api/remote-export?path=" + encodeURIComponent(item.path)
    : "/api/export?id=" + encodeURIComponent(item.id) + generationParam();
  $("savePNG").href = base + "&as=png";
  $("saveOriginal").href = base + "&as=original";
  loadPreview();
  showQuake(remote ? null : item);
}

function loadPreview() {
  const item = state.sel;
  if (!item) return;
  const token = ++previewToken;
  const img = $("bigImg");
  img.classList.remove("failed");
  $("previewError").hidden = true;
  img.onload = () => {
    if (token !== previewToken) return;
    $("propDims").textContent = dimsText(item, img);
    applyView();
    clearError();
  };
  const url = imageURL(item, false);
  img.onerror = async () => {
    if (token !== previewToken) return;
    img.classList.add("failed");  // no broken-picture sign in the preview
    $("propDims").textContent = "Unavailable";
    drawTiles();
    const failure = await failureOf(url);
    if (token !== previewToken) return;
    const refused = state.mode !== "remote" && failure && failure.status === 409;
    const box = $("previewError");
    box.textContent = refused ? failure.message
      : failure ? "Could not decode " + item.name + ": " + failure.message : "Could not load " + item.name;
    box.hidden = false;
    setStatus(refused ? failure.message : "Could not decode " + item.name, true);
  };
  img.src = url;
}

// ---- zoom, tiling, smoothing ----

function applyView() {
  $("zoom").value = String(state.zoom);
  $("zoomText").textContent = state.zoom + "%";
  $("bigImg").style.transform = "scale(" + state.zoom / 100 + ")";
  $("previewText").textContent = (state.tile ? "TILED" : "SINGLE") + " · " + state.zoom + "%";
  applyActual();
  const preview = $("preview");
  preview.classList.toggle("tiled", state.tile);
  preview.classList.toggle("smooth", state.smooth);
  const tileBtn = $("tileBtn");
  tileBtn.classList.toggle("active", state.tile);
  tileBtn.setAttribute("aria-pressed", String(state.tile));
  const smoothBtn = $("smoothBtn");
  smoothBtn.textContent = state.smooth ? "Smooth" : "Pixelated";
  smoothBtn.setAttribute("aria-pressed", String(state.smooth));
  smoothBtn.classList.toggle("active", state.smooth);
  drawTiles();
}

function drawTiles() {
  const canvas = $("tileCanvas");
  if (!state.tile) return;
  const box = $("preview");
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.max(1, Math.ceil(box.clientWidth * ratio));
  canvas.height = Math.max(1, Math.ceil(box.clientHeight * ratio));
  const ctx = canvas.getContext("2d");
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  const img = $("bigImg");
  if (!img.getAttribute("src") || !img.complete || !img.naturalWidth) return;
  const factor = actualView.on ? actualView.scale * ratio : state.zoom / 100;
  const side = (n) => Math.min(2048, Math.max(1, Math.round(n * factor)));
  const tile = document.createElement("canvas");
  tile.width = side(img.naturalWidth);
  tile.height = side(img.naturalHeight);
  const tctx = tile.getContext("2d");
  tctx.imageSmoothingEnabled = state.smooth;
  tctx.drawImage(img, 0, 0, tile.width, tile.height);
  ctx.imageSmoothingEnabled = state.smooth;
  ctx.fillStyle = ctx.createPattern(tile, "repeat");
  ctx.fillRect(0, 0, canvas.width, canvas.height);
}

// ---- keyboard ----

const STEP_KEYS = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: "up", ArrowDown: "down" };

function onKey(ev) {
  if (!Object.prototype.hasOwnProperty.call(STEP_KEYS, ev.key)) return;
  if (!state.sel || ev.altKey || ev.ctrlKey || ev.metaKey) return;
  const active = document.activeElement;
  if (active && /^(INPUT|SELECT|TEXTAREA)$/.test(active.tagName)) return;
  if (active && active.isContentEditable) return;
  if ($("viewerShell").hidden) return;
  const items = filtered();
  const key = itemKey(state.sel);
  const at = items.findIndex((it) => itemKey(it) === key);
  ev.preventDefault();
  if (at < 0) return;
  const step = STEP_KEYS[ev.key];
  const to = at + (step === "up" ? -gridColumns() : step === "down" ? gridColumns() : step);
  if (to < 0 || to >= items.length) return;
  state.sel = items[to];
  const page = Math.floor(to / state.perPage) + 1;
  if (page !== state.page) {
    state.page = page;
    render();
    $("scrollRegion").scrollTop = 0;
  } else {
    markSelection();
  }
  setSelected();
  const card = $("collection").querySelector(".card.selected");
  if (card) card.scrollIntoView({ block: "nearest" });
}

// ---- exit, help, session ----

async function quit() {
  const btn = $("quitBtn");
  btn.disabled = true;
  try {
    await request.postJSON("/api/quit", {});
    setStatus("Studio has shut down. This browser tab can now be closed.");
    closeSession();
    showStopped();
  } catch (e) {
    btn.disabled = false;
    setStatus(e.message, true);
  }
}

function help() {
  alert("Vantorel\n\n" +
    "LOCAL: Use Browse folder or enter your Quake II main directory. The application will scan loose images and PAK / PKZ / ZIP archives automatically. No files are changed.\n\n" +
    "ONLINE: Browse individual folders from the TastySpleen texture collection. Only requested files are fetched. Requires internet.\n\n" +
    "INSPECT: Select a texture. Adjust zoom, mipmaps, tiling or smoothing. Save lossless PNG or the original file.\n\n" +
    "COLOR: The Quake II WAL format stores palette indices. The app uses pics/colormap.pcx from the selected game directory or the online archive, falling back to grayscale.\n\n" +
    "Use arrow keys to move between textures.");
}

function openSession() {
  if (sessionStream || location.protocol !== "http:" || location.hostname !== "127.0.0.1" || !("EventSource" in window)) return;
  sessionStream = new EventSource("/api/session/events");
  sessionStream.addEventListener("ready", () => {
    $("quitBtn").title = "Exit stops the Studio process. Closing the last Studio tab also exits automatically.";
  });
}

function closeSession() {
  if (sessionStream) sessionStream.close();
  sessionStream = null;
}

// ---- wiring ----

$("openBtn").addEventListener("click", () => openFolder(false));
$("browseBtn").addEventListener("click", () => openFolder(true));
$("pathInput").addEventListener("keydown", (ev) => {
  if (ev.key === "Enter" && !$("openBtn").disabled) { ev.preventDefault(); openFolder(false); }
});
$("localTab").addEventListener("click", () => switchMode("local"));
$("remoteTab").addEventListener("click", () => switchMode("remote"));
$("homeRemote").addEventListener("click", () => browseRemote("textures/"));
$("folderSearch").addEventListener("input", renderFolders);
$("search").addEventListener("input", () => { state.page = 1; render(); });
$("sourceFilter").addEventListener("change", () => { state.page = 1; render(); });
$("formatFilter").addEventListener("change", () => { state.page = 1; render(); });
$("sort").addEventListener("change", render);
$("prev").addEventListener("click", () => goToPage(state.page - 1));
$("next").addEventListener("click", () => goToPage(state.page + 1));
$("zoom").addEventListener("input", () => { state.zoom = Number($("zoom").value) || 100; applyView(); });
$("tileBtn").addEventListener("click", () => { state.tile = !state.tile; applyView(); });
$("smoothBtn").addEventListener("click", () => { state.smooth = !state.smooth; applyView(); });
$("mip").addEventListener("change", loadPreview);
$("resetView").addEventListener("click", () => {
  state.zoom = 100;
  state.tile = false;
  resetActual();
  $("mip").value = "0";
  applyView();
  loadPreview();
});
// A local download is fetched first, so that a refusal (the library reopened, a file changed on
// disk) is shown on the page instead of replacing it.
async function saveLocal(ev) {
  const link = ev.currentTarget;
  const href = link.getAttribute("href");
  if (!href || !href.startsWith("/api/export?")) return;
  ev.preventDefault();
  try {
    const res = await fetch(href);
    if (!res.ok) throw await request.failure(res);
    const disposition = res.headers.get("Content-Disposition") || "";
    const m = /filename="([^"]*)"/.exec(disposition);
    const blobURL = URL.createObjectURL(await res.blob());
    const a = el("a");
    a.href = blobURL;
    a.download = m ? m[1] : "";
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(blobURL), 60000);
    clearError();
  } catch (e) {
    setStatus(e.message, true);
  }
}
$("savePNG").addEventListener("click", saveLocal);
$("saveOriginal").addEventListener("click", saveLocal);
$("helpBtn").addEventListener("click", help);
$("quitBtn").addEventListener("click", quit);
document.addEventListener("keydown", onKey);
window.addEventListener("resize", drawTiles);
window.addEventListener("pagehide", closeSession);
window.addEventListener("pageshow", (ev) => { if (ev.persisted) openSession(); });
