// The paint workspace: the visible paint canvas, history glue, loading, the pointer on the
// canvas, the layer list and the buttons of the workspace section.

const stack = new LayerStack();
const paintHistory = new History(HISTORY_LIMIT);

function paintCanvas() { return $("stPaint"); }

// ---- the visible paint canvas ----

function composeNow() {
  if (ps.composeQueued) {
    cancelAnimationFrame(ps.composeQueued);
    ps.composeQueued = 0;
  }
  stack.flattenInto(context2d(paintCanvas()));
}

// During a drag the visible canvas is recomposed once per frame.
function scheduleCompose() {
  ps.flatDirty = true;
  if (ps.composeQueued) return;
  ps.composeQueued = requestAnimationFrame(() => {
    ps.composeQueued = 0;
    guarded(() => { composeNow(); ps.studio.updateTileInspector(); })();
  });
}

function drawPreview() {
  composeNow();
  renderLayerList();
  ps.studio.updateTileInspector();
}

// The flattened visible paint as bare base64 PNG, or empty when no pixel shows.
function compositeData() {
  if (ps.flatDirty) {
    composeNow();
    ps.flat = hasPaint() ? paintCanvas().toDataURL("image/png").slice("data:image/png;base64,".length) : "";
    ps.flatDirty = false;
  }
  return ps.flat;
}

function hasPaint() {
  composeNow();
  const data = context2d(paintCanvas()).getImageData(0, 0, N, N).data;
  for (let i = 3; i < data.length; i += 4) if (data[i] > 0) return true;
  return false;
}

// ---- history ----

function snapshot() { return JSON.stringify({ selected: stack.selected, layers: stack.serialise() }); }

function updateHistoryButtons() {
  $("stUndo").disabled = !paintHistory.canUndo();
  $("stRedo").disabled = !paintHistory.canRedo();
}

// Ends every completed change: redraw, snapshot, preview.
function commit() {
  ps.flatDirty = true;
  drawPreview();
  if (ps.loading === 0) paintHistory.record(snapshot());
  updateHistoryButtons();
  ps.studio.queuePreview();
}

async function restore(state) {
  if (!state) return;
  const doc = JSON.parse(state);
  await load(doc.layers, "", true);
  stack.select(Number(doc.selected) || 0);
  drawPreview();
  ps.studio.queuePreview();
}

function undo() {
  if (ps.loading) return Promise.resolve();
  const state = paintHistory.back();
  updateHistoryButtons();
  return restore(state);
}

function redo() {
  if (ps.loading) return Promise.resolve();
  const state = paintHistory.forward();
  updateHistoryButtons();
  return restore(state);
}

// ---- loading ----

// Replaces all layers by stored ones (at most 12), or by one layer holding a flattened PNG.
// History restores keep the history; every other load starts it again from here.
async function load(docs, legacy, restoring) {
  const seq = ++ps.loadSeq;
  ps.loading++;
  try {
    let layers;
    if (Array.isArray(docs) && docs.length) {
      // A history step changes one layer or a few: the others are copied from the screen.
      const known = new Map();
      if (restoring) for (const l of stack.layers) if (l.png !== null) known.set(l.png, l.canvas);
      layers = await Promise.all(docs.slice(0, MAX_LAYERS).map((d) => layerFromRecord(d, known)));
    } else {
      const layer = new PaintLayer("Paint 1");
      const bitmap = await decodeImage(legacy);
      if (bitmap) {
        layer.ctx.drawImage(bitmap, 0, 0, N, N);
        bitmap.close();
      }
      layers = [layer];
    }
    if (seq !== ps.loadSeq) return;  // a newer load replaced this one
    stack.replace(layers, 0);
    ps.flatDirty = true;
    drawPreview();
  } finally {
    ps.loading--;
  }
  if (!restoring && seq === ps.loadSeq) paintHistory.reset(snapshot());
  updateHistoryButtons();
}

// ---- the pointer on the canvas ----

function toolDown(ev) {
  if (!ps.painting || ev.button !== 0 || view.space || ps.drag) return;
  const p = view.canvasPoint(ev);
  if (ev.altKey) {
    takeSample(p, false, true);
    return;
  }
  const tool = toolNamed(ps.tool);
  const d = { tool, id: ev.pointerId, start: p, layer: stack.current, changed: false };
  ps.drag = d;
  paintCanvas().setPointerCapture(ev.pointerId);
  ev.preventDefault();
  tool.down(p, d, ev);
}

function toolMove(ev) {
  const p = view.canvasPoint(ev);
  if (ps.painting) {
    view.showCoords(p);
    view.showCursor(p);
  }
  const d = ps.drag;
  if (!d || ev.pointerId !== d.id) return;
  d.tool.move(p, d, ev);
}

function toolUp(ev) {
  const d = ps.drag;
  if (!d || ev.pointerId !== d.id) return;
  ps.drag = null;
  const canvas = paintCanvas();
  if (canvas.hasPointerCapture(ev.pointerId)) canvas.releasePointerCapture(ev.pointerId);
  d.tool.up(view.canvasPoint(ev), d, ev);
  if (d.changed) commit();
}

function wireCanvas() {
  const canvas = paintCanvas();
  canvas.addEventListener("pointerdown", guarded(toolDown));
  canvas.addEventListener("pointermove", guarded(toolMove));
  canvas.addEventListener("pointerup", guarded(toolUp));
  canvas.addEventListener("pointercancel", guarded(toolUp));
  canvas.addEventListener("pointerleave", guarded(() => {
    view.showCursor(null);
    view.showCoords(null);
  }));
  canvas.addEventListener("contextmenu", (ev) => ev.preventDefault());
}

// ---- tools and settings ----

function selectTool(name) {
  ps.tool = toolNamed(name).name;
  for (const b of $("stPaintToolbar").querySelectorAll("[data-paint-tool]")) {
    const active = b.dataset.paintTool === ps.tool;
    b.classList.toggle("active", active);
    b.setAttribute("aria-pressed", String(active));
  }
  if (!toolNamed(ps.tool).cursor) $("stBrushCursor").hidden = true;
}

function buildToolbar() {
  const bar = $("stPaintToolbar");
  bar.textContent = "";
  for (const tool of TOOLS) {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "btn";
    b.dataset.paintTool = tool.name;
    b.textContent = tool.label;
    b.title = tool.title;
    b.setAttribute("aria-pressed", "false");
    b.addEventListener("click", guarded(() => selectTool(tool.name)));
    bar.append(b);
  }
}

function showSettings() {
  const s = settings();
  $("stBrushSizeLabel").textContent = s.size + "px";
  $("stBrushOpacityLabel").textContent = Math.round(s.opacity * 100) + "%";
  $("stBrushHardnessLabel").textContent = Math.round(s.hardness * 100) + "%";
  $("stFillToleranceLabel").textContent = String(s.tolerance);
  const a = Number($("stAdjustAmount").value) || 0;
  $("stAdjustValue").textContent = (a > 0 ? "+" : "") + a;
}

// ---- layers ----

function renderLayerList() {
  const list = $("stPaintLayerList");
  list.textContent = "";
  for (let i = stack.layers.length - 1; i >= 0; i--) {
    const layer = stack.layers[i];
    const row = document.createElement("div");
    row.className = "st-player" + (i === stack.selected ? " selected" : "") + (layer.visible ? "" : " off");
    const eye = document.createElement("button");
    eye.type = "button";
    eye.className = "st-layer-eye";
    eye.textContent = layer.visible ? "◉" : "○";
    eye.title = "Toggle layer visibility";
    eye.setAttribute("aria-label", "Toggle layer visibility");
    eye.addEventListener("click", guarded(() => { layer.visible = !layer.visible; commit(); }));
    const name = document.createElement("button");
    name.type = "button";
    name.className = "st-plname";
    name.textContent = layer.name;
    name.addEventListener("click", guarded(() => { stack.select(i); renderLayerList(); }));
    name.addEventListener("dblclick", guarded(() => renameLayer(layer)));
    const info = document.createElement("span");
    info.className = "st-plinfo";
    info.textContent = Math.round(layer.opacity * 100) + "% · " + layer.blend;
    row.append(eye, name, info);
    list.append(row);
  }
  const cur = stack.current;
  $("stPaintLayerOpacity").value = String(Math.round(cur.opacity * 100));
  $("stPaintLayerOpacityLabel").textContent = Math.round(cur.opacity * 100) + "%";
  $("stPaintLayerBlend").value = cur.blend;
  $("stPaintMerge").disabled = stack.selected === 0;
  $("stPasteSelection").disabled = !ps.clipboard;
}

function renameLayer(layer) {
  const answer = window.prompt("Rename paint layer", layer.name);
  const name = answer === null ? "" : answer.trim().slice(0, 80);
  if (!name) return;
  layer.name = name;
  commit();
}

function layerAction(fn) {
  return () => {
    if (fn() !== false) commit();
  };
}

async function importLayer() {
  const input = $("stImportPaint");
  const file = input.files && input.files[0];
  if (!file) return;
  try {
    if (file.size > IMPORT_LIMIT_BYTES) throw new Error("Choose an image under 6 MB.");
    stack.checkRoom();
    let bitmap;
    try {
      bitmap = await createImageBitmap(file);
    } catch (_) {
      throw new Error("Could not import image.");
    }
    const dot = file.name.lastIndexOf(".");
    const base = (dot > 0 ? file.name.slice(0, dot) : file.name).slice(0, 30);
    const layer = stack.add(base.trim() ? base : "");
    layer.ctx.drawImage(bitmap, 0, 0, N, N);
    bitmap.close();
    layer.touch();
    commit();
  } finally {
    input.value = "";
  }
}

// ---- selection, clipboard, flips ----

function area() { return ps.selection || { x: 0, y: 0, width: N, height: N }; }

function setSelection(rect) {
  ps.selection = rect;
  view.showSelection();
}

function copySelection() {
  const r = area();
  const clip = newCanvas();
  context2d(clip).drawImage(stack.current.canvas, r.x, r.y, r.width, r.height, r.x, r.y, r.width, r.height);
  ps.clipboard = clip;
  $("stPasteSelection").disabled = false;
  notify("Selected pixels copied internally. Paste creates a new layer.");
}

function cutSelection() {
  copySelection();
  const r = area();
  stack.current.ctx.clearRect(r.x, r.y, r.width, r.height);
  stack.current.touch();
  commit();
}

function pasteSelection() {
  if (!ps.clipboard) return;
  const layer = stack.add("Pasted pixels");
  layer.ctx.drawImage(ps.clipboard, 0, 0);
  layer.touch();
  commit();
}

function flip(horizontal) {
  const layer = stack.current;
  const img = layer.pixels();
  flipRect(img.data, N, N, area(), horizontal);
  layer.setPixels(img.data);
  commit();
}

// ---- adjustments, wrap offset, rotation ----

const FILTERS = {
  brightness: (a) => `brightness(${100 + a}%)`,
  contrast: (a) => `contrast(${100 + a}%)`,
  saturation: (a) => `saturate(${Math.max(0, 100 + a)}%)`,
  hue: (a) => `hue-rotate(${1.8 * a}deg)`,
  blur: (a) => `blur(${Math.max(0, a / 9)}px)`,
};
const PIXEL_ADJUSTMENTS = { sharpen, noise: filmGrain, posterize };

function applyAdjustment() {
  const type = $("stAdjustType").value;
  const a = clamp(Number($("stAdjustAmount").value) || 0, -100, 100);
  const layer = stack.current;
  if (FILTERS[type]) {
    const copy = newCanvas();
    copy.getContext("2d").drawImage(layer.canvas, 0, 0);
    layer.ctx.save();
    layer.ctx.clearRect(0, 0, N, N);
    layer.ctx.filter = FILTERS[type](a);
    layer.ctx.drawImage(copy, 0, 0);
    layer.ctx.restore();
    layer.touch();
  } else if (PIXEL_ADJUSTMENTS[type]) {
    layer.setPixels(PIXEL_ADJUSTMENTS[type](layer.pixels().data, N, N, a));
  } else {
    return;
  }
  commit();
  notify(type + " applied to " + layer.name + ".");
}

function applyOffset() {
  const read = (id, dflt) => {
    const v = Number($(id).value);
    return $(id).value === "" || !Number.isFinite(v) ? dflt : Math.round(clamp(v, -N, N));
  };
  const layer = stack.current;
  layer.setPixels(wrapOffset(layer.pixels().data, N, N, read("stOffsetX", 0), read("stOffsetY", 0)));
  commit();
}

function rotateLayer() {
  const layer = stack.current;
  layer.setPixels(rotate90(layer.pixels().data, N));
  commit();
}

// ---- opening and closing ----

function setSides(hidden) {
  ps.sidesHidden = hidden;
  $("studioWorkspace").classList.toggle("st-focus", hidden);
  $("stFocusPaint").textContent = hidden ? "Show side panels" : "Focus canvas";
}

function setPainting(on) {
  ps.painting = !!on;
  const canvas = paintCanvas();
  canvas.hidden = !ps.painting;
  canvas.classList.toggle("st-live", ps.painting);
  $("stPaintHelp").hidden = !ps.painting;
  $("studioWorkspace").classList.toggle("st-painting", ps.painting);
  $("stPaintMode").textContent = ps.painting ? "Close Paint Workspace" : "Open Paint Workspace";
  setSides(ps.painting);
  if (!ps.painting) {
    $("stBrushCursor").hidden = true;
    view.showCoords(null);
    ps.drag = null;
  }
  drawPreview();
  view.fit();
}

function wireWorkspace() {
  buildToolbar();
  wireCanvas();
  for (const id of ["stBrushSize", "stBrushOpacity", "stBrushHardness", "stFillTolerance", "stAdjustAmount"]) {
    on(id, "input change", showSettings);
  }
  on("stFocusPaint", "click", () => { setSides(!ps.sidesHidden); view.fit(); });
  on("stUndo", "click", undo);
  on("stRedo", "click", redo);
  on("stClearPaint", "click", layerAction(() => stack.current.clear()));
  on("stPaintSave", "click", () => $("stSaveProject").click());
  on("stPaintExport", "click", () => $("stExportOne").click());
  on("stSelectAll", "click", () => setSelection({ x: 0, y: 0, width: N, height: N }));
  on("stDeselect", "click", () => setSelection(null));
  on("stCopySelection", "click", copySelection);
  on("stCutSelection", "click", cutSelection);
  on("stPasteSelection", "click", pasteSelection);
  on("stFlipH", "click", () => flip(true));
  on("stFlipV", "click", () => flip(false));
  on("stPaintAdd", "click", layerAction(() => stack.add()));
  on("stPaintDuplicate", "click", layerAction(() => stack.duplicate()));
  on("stPaintUp", "click", layerAction(() => stack.move(1)));
  on("stPaintDown", "click", layerAction(() => stack.move(-1)));
  on("stPaintMerge", "click", layerAction(() => stack.mergeDown()));
  on("stPaintDelete", "click", layerAction(() => stack.remove()));
  on("stImportPaint", "change", importLayer);
  on("stPaintLayerOpacity", "input", () => {
    stack.current.opacity = clamp(Number($("stPaintLayerOpacity").value) / 100, 0, 1);
    ps.flatDirty = true;
    scheduleCompose();
    renderLayerList();
  });
  on("stPaintLayerOpacity", "change", commit);
  on("stPaintLayerBlend", "change", () => {
    const blend = $("stPaintLayerBlend").value;
    stack.current.blend = BLENDS.includes(blend) ? blend : "normal";
    commit();
  });
  on("stApplyAdjust", "click", applyAdjustment);
  on("stApplyOffset", "click", applyOffset);
  on("stRotatePaint", "click", rotateLayer);
  showSettings();
}
