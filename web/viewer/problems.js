// What went wrong, shown where the user looks: the files and archives the scan could not read,
// the missing palette with the choice of another, and the stopped program after Exit.

function showProblems() {
  const st = state.status || {};
  const problems = Array.isArray(st.problems) ? st.problems : [];
  const count = typeof st.readErrors === "number" ? st.readErrors : problems.length;
  const box = $("problemBox");
  box.hidden = !st.root || count === 0;
  if (box.hidden) return;
  $("problemSummary").textContent = count === 1 ? "1 file or folder could not be read" : thousands(count) + " files or folders could not be read";
  const items = problems.map((p) => {
    const li = el("li");
    li.append(el("strong", "", p.path), el("span", "", " · " + p.reason));
    return li;
  });
  if (count > problems.length) items.push(el("li", "more", "and " + thousands(count - problems.length) + " more, counted in the program's log"));
  $("problemList").replaceChildren(...items);
}

// The PCX files of the library, the colormaps first, as palette choices.
// The library's PCX files, pics/colormap.pcx first, worked out once a library.
const candidates = { local: null, list: [], shown: null };
function paletteCandidates() {
  if (candidates.local === state.local) return candidates.list;
  const colormap = (e) => /(^|\/|→ )pics\/colormap\.pcx$/i.test(e.path) ? 0 : 1;
  const pcx = state.local.filter((e) => e.format === "pcx").map((e) => ({ e, first: colormap(e) }));
  pcx.sort((a, b) => a.first - b.first || collator.compare(a.e.path, b.e.path));
  candidates.local = state.local;
  candidates.list = pcx.map((c) => c.e);
  return candidates.list;
}

function showPaletteChoice() {
  const st = state.status || {};
  const box = $("paletteBox");
  box.hidden = !st.root;
  if (box.hidden) return;
  if (!st.palette) box.open = true;
  $("paletteSummary").textContent = st.palette ? "Palette: " + (st.paletteSource || "") : "Palette: none found";
  $("paletteState").textContent = st.palette
    ? "WAL textures are drawn with this palette. Choose another PCX file to draw them with its palette instead."
    : "No pics/colormap.pcx with a palette was found, so WAL textures show their palette indices as grey. Choose a PCX file that holds the Quake II palette.";
  const select = $("paletteFile");
  const list = paletteCandidates();
  if (candidates.shown === list) return;
  candidates.shown = list;
  select.replaceChildren(...list.map((e) => {
    const o = el("option", "", e.path);
    o.value = String(e.id);
    return o;
  }));
  if (!list.length) select.append(el("option", "", "No PCX file in this library"));
  select.disabled = $("paletteUse").disabled = !list.length;
}

// The notice above the grid when WAL textures are shown without a palette.
function showPaletteNotice(shown) {
  const st = state.status || {};
  const grey = state.mode === "local" && !!st.root && !st.palette && shown.some((e) => entryFormat(e) === "wal");
  $("paletteNotice").hidden = !grey;
}

async function usePalette(body) {
  try {
    const reply = await request.postJSON("/api/palette", body);
    state.status = reply;
    if (typeof reply.pictures === "string") state.pictures = reply.pictures;
    state.paletteStamp++;
    updateLibraryState();
    render();
    if (state.sel && state.mode === "local") loadPreview();
    setStatus("Palette taken from " + reply.paletteSource);
  } catch (e) {
    setStatus(e.message, true);
  }
}

function choosePalette() {
  const box = $("paletteBox");
  box.hidden = false;
  box.open = true;
  box.scrollIntoView({ block: "nearest" });
  const select = $("paletteFile");
  (select.disabled ? $("palettePath") : select).focus();
}

// After Exit: the page says that the program has stopped and its controls no longer act.
function showStopped() {
  document.body.classList.add("stopped");
  $("stoppedBanner").hidden = false;
  for (const c of document.querySelectorAll("button, input, select, textarea")) c.disabled = true;
  for (const a of document.querySelectorAll("a[href]")) {
    a.removeAttribute("href");
    a.setAttribute("aria-disabled", "true");
  }
}

$("paletteUse").addEventListener("click", () => {
  const id = Number($("paletteFile").value);
  if (id > 0) usePalette({ id, generation: state.generation === null ? null : Number(state.generation) });
});
$("palettePathUse").addEventListener("click", () => usePalette({ path: $("palettePath").value }));
$("palettePath").addEventListener("keydown", (ev) => {
  if (ev.key === "Enter") { ev.preventDefault(); usePalette({ path: $("palettePath").value }); }
});
$("paletteChoose").addEventListener("click", choosePalette);
