// Wiring: the two screens, the controls' events, the public object and the start.

function openStudio() {
  $("viewerShell").hidden = true;
  $("studioWorkspace").hidden = false;
  document.body.classList.add("st-open");
  loadPalStatus();
  queuePreview();
}

function closeStudio() {
  setTile(false);
  $("studioWorkspace").hidden = true;
  document.body.classList.remove("st-open");
  $("viewerShell").hidden = false;
}

function togglePainting() {
  st.painting = !st.painting;
  const btn = $("stPaintMode");
  btn.classList.toggle("active", st.painting);
  btn.setAttribute("aria-pressed", String(st.painting));
  const p = painter();
  if (p) p.setPainting(st.painting);
  queuePreview();
}

// Runs a handler so that a failure becomes a message instead of an uncaught error.
function guarded(fn) {
  return (...args) => {
    try {
      const out = fn(...args);
      if (out && typeof out.catch === "function") out.catch((e) => setNotice(errorText(e), true));
    } catch (e) {
      setNotice(errorText(e), true);
    }
  };
}

function on(id, events, fn) {
  for (const type of events.split(" ")) $(id).addEventListener(type, guarded(fn));
}

function wire() {
  on("openStudio", "click", openStudio);
  on("stReturn", "click", closeStudio);
  for (const id of ["stName", "stStyle", "stSize", "stSeed", "stWear", "stGrime", "stAccent", "stFasteners",
    "stContents", "stValue", "stAnim", "stColorMix"]) {
    on(id, "input change", queuePreview);
  }
  on("stTheme", "input change", onThemeChange);
  for (const id of COLOR_INPUTS) on(id, "input change", onColorEdit);
  for (const box of flagBoxes()) box.addEventListener("change", guarded(queuePreview));
  on("stShufflePalette", "click", harmonize);
  on("stResetPalette", "click", useThemeColors);
  on("stBlank", "click", newBlank);
  on("stSurprise", "click", surprise);

  on("stAddLayer", "click", addLayer);
  on("stRemoveFasteners", "click", removeFasteners);
  on("stClearLayers", "click", clearLayers);
  for (const id of ["stLayerType", "stLayerColor", "stLayerBlend", "stLayerOpacity", "stLayerScale", "stLayerWidth",
    "stLayerAngle", "stLayerSeed", "stLayerX", "stLayerY"]) {
    on(id, "input change", editLayer);
  }
  on("stLayerUp", "click", () => moveLayer(1));
  on("stLayerDown", "click", () => moveLayer(-1));
  on("stLayerClone", "click", cloneLayer);
  on("stLayerDelete", "click", deleteLayer);

  on("stTile", "click", () => setTile(!st.tile));
  on("stTileClose", "click", () => setTile(false));
  on("stPixelMode", "change", updateTileInspector);
  wireTileDrag();
  document.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape" && st.tile) setTile(false);
  });
  on("stPaintMode", "click", togglePainting);

  on("stImport", "change", importImage);
  on("stSaveProject", "click", saveProject);
  on("stLoadProject", "change", loadProject);
  for (const [id, mode] of Object.entries(EXPORT_BUTTONS)) on(id, "click", () => savePack(mode, id));
}

function start() {
  const paint = $("stPaint");
  paint.width = 512;
  paint.height = 512;
  paint.hidden = true;
  fillLayerTypes();
  renderLayers();
  wire();
  controlState();
  window.VantorelStudio = Object.freeze({ queuePreview, setNotice, config, applyConfig, updateTileInspector });
  loadPresets();
  // The painter's script runs after this one; without it the paint workspace cannot open.
  document.addEventListener("DOMContentLoaded", () => {
    if (!painter()) $("stPaintMode").disabled = true;
  });
}

start();
