// Quake II additions of the viewer: header facts read in the background (sizes, surface flags,
// animation), the copies the game loads, the surface group, the animation chain and Copy name.
const HEADER_POLL_MS = 400;
// The scan starts once the thumbnails in view are in, so that it never slows them, or after this
// long at the latest.
const HEADER_START_MS = 3000;
const FRAME_MS = 500;  // the game's animation rate: 2 frames per second
const q2 = {
  facts: [],             // by id - 1: [width, height, flags, animated] once known
  known: 0,
  total: 0,
  notLoaded: null,       // Set of ids the game does not load; null until known
  pollToken: 0,
  startScan: null,       // starts the pending scan once; null when none is pending
  detailToken: 0,
  chain: null,           // the selected texture's chain reply
  playTimer: null,
  frame: 0,
};

// ---- header facts ----

function startHeaderScan() {
  const token = ++q2.pollToken;
  q2.facts = [];
  q2.known = 0;
  q2.total = state.local.length;
  q2.notLoaded = null;
  showHeaderProgress();
  q2.startScan = null;
  if (!state.local.length) return;
  const generation = state.generation;
  const begin = () => {
    if (q2.startScan !== begin) return;
    q2.startScan = null;
    pollHeaders(token, generation);
  };
  q2.startScan = begin;
  setTimeout(begin, HEADER_START_MS);
}

// Called once every thumbnail that was in view when the grid was drawn has loaded or failed:
// starts a pending scan (the others load lazily, when scrolled to).
function thumbnailsInViewSettled() {
  if (q2.startScan) q2.startScan();
}

async function pollHeaders(token, generation) {
  try {
    const url = "/api/headers?from=" + q2.known + (generation === null ? "" : "&generation=" + encodeURIComponent(generation));
    const reply = await request.getJSON(url);
    if (token !== q2.pollToken) return;
    if (Array.isArray(reply.notLoaded)) q2.notLoaded = new Set(reply.notLoaded);
    const items = Array.isArray(reply.items) ? reply.items : [];
    for (let i = 0; i < items.length; i++) q2.facts[q2.known + i] = items[i];
    const before = q2.known;
    q2.known = typeof reply.known === "number" ? reply.known : q2.known;
    q2.total = typeof reply.total === "number" ? reply.total : q2.total;
    showHeaderProgress();
    if (q2.known > before || Array.isArray(reply.notLoaded)) factsChanged();
    if (q2.known < q2.total) setTimeout(() => pollHeaders(token, generation), HEADER_POLL_MS);
  } catch (e) {
    if (token === q2.pollToken) $("headerProgress").textContent = "Could not read texture headers: " + e.message;
  }
}

function showHeaderProgress() {
  const p = $("headerProgress");
  if (!q2.total) p.textContent = "Headers are read after a directory is loaded.";
  else if (q2.known < q2.total) p.textContent = "Reading texture headers… " + thousands(q2.known) + " / " + thousands(q2.total);
  else p.textContent = "Texture headers read: " + thousands(q2.total);
}

// New facts change the grid only where a filter depends on them, and then only when the page's
// cards or the count of results differ from those shown; badges are added in place.
function factsChanged() {
  if (state.mode !== "local") return;
  const cards = [...$("collection").querySelectorAll(".card")];
  if (headerFiltersActive() || (q2.notLoaded && $("gameFilter").value === "loaded")) {
    const items = filtered();
    const first = (Math.max(1, state.page) - 1) * state.perPage;
    const want = items.slice(first, first + state.perPage).map(itemKey).join("\n");
    const shown = cards.map((c) => c.dataset.key).join("\n");
    const count = /· (\d+) results$/.exec($("subtitle").textContent);
    if (want !== shown || !count || Number(count[1]) !== items.length) {
      render();
      return;
    }
  }
  for (const card of cards) addBadge(card);
}

function factsOf(id) { return q2.facts[id - 1]; }

// Adds what a card learns from its header: the dimensions and the ANIM badge.
function addBadge(card) {
  const m = /^local:(\d+)$/.exec(card.dataset.key || "");
  if (!m) return;
  fillDims(card, Number(m[1]));
  if (card.querySelector(".badge.anim")) return;
  const f = factsOf(Number(m[1]));
  if (!f || f[3] !== 1) return;
  const badge = el("span", "badge anim", "ANIM");
  badge.title = "Animated: this texture names a next frame";
  card.querySelector(".thumb").append(badge);
}

// ---- filters ----

function sizeWanted() {
  const m = /^\s*(\d+)\s*(?:[x×*]\s*(\d+))?\s*$/i.exec($("sizeValue").value);
  if (!m) return null;
  const w = Number(m[1]);
  return { w, h: m[2] === undefined ? w : Number(m[2]) };
}

function headerFiltersActive() {
  const mode = $("sizeMode").value;
  return (mode !== "any" && (mode === "npot" || sizeWanted() !== null)) ||
    $("flagFilter").value !== "0" || $("animatedOnly").checked;
}

const powerOfTwo = (n) => n > 0 && (n & (n - 1)) === 0;

// The local entries that pass the game, size, flag and animation filters.
function quakeFilter(items) {
  const game = $("gameFilter").value === "loaded" && q2.notLoaded;
  const mode = $("sizeMode").value;
  const want = sizeWanted();
  const sizing = mode === "npot" || (mode !== "any" && want !== null);
  const flag = Number($("flagFilter").value) || 0;
  const animated = $("animatedOnly").checked;
  if (!game && !sizing && !flag && !animated) return items;
  return items.filter((e) => {
    if (game && q2.notLoaded.has(e.id)) return false;
    if (!sizing && !flag && !animated) return true;
    const f = factsOf(e.id);
    if (!f) return false;  // not read yet: shown once its header is known
    const [w, h, flags, anim] = f;
    if (sizing) {
      if (w < 0 || h < 0) return false;
      if (mode === "npot" && powerOfTwo(w) && powerOfTwo(h)) return false;
      if (mode === "exact" && (w !== want.w || h !== want.h)) return false;
      if (mode === "min" && (w < want.w || h < want.h)) return false;
      if (mode === "max" && (w > want.w || h > want.h)) return false;
      if (mode === "larger" && Math.max(w, h) <= Math.max(want.w, want.h)) return false;
    }
    if (flag && (flags & flag) === 0) return false;
    if (animated && anim !== 1) return false;
    return true;
  });
}

// ---- inspector ----

function stopPlay() {
  if (q2.playTimer) clearInterval(q2.playTimer);
  q2.playTimer = null;
  const b = $("playBtn");
  b.textContent = "Play";
  b.setAttribute("aria-pressed", "false");
  b.classList.remove("active");
  $("frameText").textContent = "";
  for (const li of $("chainFrames").children) li.classList.remove("current");
}

function clearQuake() {
  ++q2.detailToken;
  stopPlay();
  q2.chain = null;
  $("q2Surface").hidden = true;
  $("q2Game").hidden = true;
}

async function showQuake(item) {
  clearQuake();
  if (state.mode !== "local" || !item) return;
  const token = q2.detailToken;
  let reply;
  try {
    reply = await request.getJSON("/api/texture?id=" + encodeURIComponent(item.id) + generationParam());
  } catch (e) {
    if (token === q2.detailToken) setStatus(e.message, true);
    return;
  }
  if (token !== q2.detailToken) return;
  const byId = (id) => state.local[id - 1];
  const s = reply.surface;
  $("q2Surface").hidden = !s;
  if (s) {
    $("propFlags").textContent = s.flagNames.length ? s.flagNames.join(", ") + " (" + s.flags + ")" : "None";
    $("propContents").textContent = s.contentNames.length ? s.contentNames.join(", ") + " (" + s.contents + ")" : "None";
    $("propValue").textContent = String(s.value);
    $("propNext").textContent = s.next || "None";
  }
  q2.chain = reply.chain;
  $("chainBox").hidden = !reply.chain;
  if (reply.chain) {
    const list = $("chainFrames");
    list.replaceChildren(...reply.chain.frames.map((f) => {
      const li = el("li", f.id === null ? "missing" : "", f.name + (f.id === null ? " (missing)" : ""));
      const entry = f.id === null ? null : byId(f.id);
      if (entry) li.title = entry.path;
      return li;
    }));
    const ends = {
      closed: "The chain returns to its first frame.",
      ends: "The chain ends: its last frame names no next frame.",
      missing: "The chain is broken: a frame it names is not in the library.",
      "loops elsewhere": "The chain loops without returning to its first frame.",
      "too long": "The chain is longer than 64 frames; only the first 64 are shown.",
    };
    $("chainEnd").textContent = ends[reply.chain.end] || "";
  }
  const g = reply.loading;
  $("q2Game").hidden = false;
  $("loadState").textContent = g.state === "loaded" ? "Loaded by the game"
    : g.state === "shadowed" ? "Shadowed by " + g.by.where
      : "Not on the game's search path";
  $("copyList").replaceChildren(...g.copies.map((c) => {
    const word = c.state === "loaded" ? "loaded" : c.state === "shadowed" ? "shadowed" : "not searched";
    const li = el("li", c.state, c.path + " · " + word);
    if (c.id === item.id) li.append(el("span", "", " (this copy)"));
    return li;
  }));
  $("editorName").textContent = reply.editorName;
}

function showFrame(k) {
  const frames = q2.chain ? q2.chain.frames : [];
  const items = frames.map((f, i) => ({ f, i })).filter((x) => x.f.id !== null);
  if (!items.length) return;
  const at = items[k % items.length];
  q2.frame = k % items.length;
  const lis = $("chainFrames").children;
  for (let i = 0; i < lis.length; i++) lis[i].classList.toggle("current", i === at.i);
  $("frameText").textContent = "Frame " + (q2.frame + 1) + " / " + items.length + " · " + at.f.name;
  const img = $("bigImg");
  img.onload = () => drawTiles();
  img.onerror = null;
  img.src = "/api/image?id=" + encodeURIComponent(at.f.id) + generationParam() + "&mip=" + encodeURIComponent($("mip").value);
}

function togglePlay() {
  if (q2.playTimer) {
    stopPlay();
    loadPreview();
    return;
  }
  if (!q2.chain) return;
  const b = $("playBtn");
  b.textContent = "Stop";
  b.setAttribute("aria-pressed", "true");
  b.classList.add("active");
  let k = 0;
  showFrame(k);
  q2.playTimer = setInterval(() => showFrame(++k), FRAME_MS);
}

async function copyName() {
  const name = $("editorName").textContent;
  if (!name) return;
  try {
    await navigator.clipboard.writeText(name);
    setStatus("Copied " + name);
  } catch (_) {
    window.prompt("Copy the texture name:", name);
  }
}

$("gameFilter").addEventListener("change", () => { state.page = 1; render(); });
$("sizeMode").addEventListener("change", () => { state.page = 1; render(); });
$("sizeValue").addEventListener("input", () => { state.page = 1; render(); });
$("flagFilter").addEventListener("change", () => { state.page = 1; render(); });
$("animatedOnly").addEventListener("change", () => { state.page = 1; render(); });
$("playBtn").addEventListener("click", togglePlay);
$("copyName").addEventListener("click", copyName);
