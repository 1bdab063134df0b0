// The recipe controls: building the request from them, applying a recipe to them, the colour mixer
// and the controls that depend on others.

function flagBoxes() { return document.querySelectorAll("#studioWorkspace input[data-flag]"); }

function checkedFlags() {
  let flags = 0;
  for (const box of flagBoxes()) if (box.checked) flags |= Number(box.dataset.flag);
  return flags;
}

function masterSize(size) { return clamp(4 * size, MASTER_MIN_PX, MASTER_MAX_PX); }

function percent(v) { return Math.round(Number(v) * 100) + "%"; }

// Updates what depends on other controls; runs before every queued preview.
function controlState() {
  $("stWearText").textContent = percent($("stWear").value);
  $("stGrimeText").textContent = percent($("stGrime").value);
  $("stAccentText").textContent = percent($("stAccent").value);
  $("stColorMixText").textContent = percent($("stColorMix").value);
  const style = $("stStyle").value;
  const fasteners = FASTENER_STYLES.has(style);
  $("stFasteners").disabled = !fasteners;
  $("stFastenersHelp").textContent = fasteners
    ? "Off by default. Enable only when this mechanical structure needs actual attachment points."
    : "Not applicable to this material. Add Rivets or Bolts manually as a geometry layer only if appropriate.";
  $("stImportField").hidden = style !== "import";
  const size = Number($("stSize").value) || 128;
  // The size the exporter really renders the master at.
  $("stNatural").textContent = size + "px WAL · " + masterSize(size) + "px master";
  $("stLightNote").hidden = (checkedFlags() & 1) === 0;
}

function colorValue(id) {
  const v = String($(id).value || "").toLowerCase();
  return /^#[0-9a-f]{6}$/.test(v) ? v : "#000000";
}

// The recipe as it is sent: every key of cfg, then what the controls hold. A preview leaves out
// the paint layers, and the flattened paint while the painter's canvas lies over the picture.
function config(forPreview) {
  const r = Object.assign({}, cfg);
  r.name = $("stName").value.trim();
  r.animName = $("stAnim").value.trim();
  r.style = $("stStyle").value;
  r.theme = $("stTheme").value;
  r.size = Number($("stSize").value);
  r.seed = Math.floor(clampedNumber($("stSeed").value, 0, MAX_SEED));
  r.wear = clampedNumber($("stWear").value, 0, 1);
  r.grime = clampedNumber($("stGrime").value, 0, 1);
  r.accent = clampedNumber($("stAccent").value, 0, 1);
  r.fasteners = clampedNumber($("stFasteners").value, 0, 1);
  r.colorMix = clampedNumber($("stColorMix").value, 0, 1);
  r.value = Math.floor(clampedNumber($("stValue").value, 0, MAX_LIGHT_VALUE));
  const contents = Number($("stContents").value);
  r.contents = Number.isFinite(contents) ? contents : 0;
  r.flags = checkedFlags();
  COLOR_KEYS.forEach((key, i) => { r[key] = colorValue(COLOR_INPUTS[i]); });
  r.layers = st.layers.map((l) => Object.assign({}, l));
  const p = painter();
  if (p) {
    r.paintPNG = forPreview && st.painting ? "" : p.compositeData();
    r.paintLayers = forPreview ? [] : p.projectLayers();
  } else {
    // Without the painter the paint of a loaded recipe travels as it was loaded.
    r.paintPNG = cfg.paintPNG || "";
    r.paintLayers = forPreview || !Array.isArray(cfg.paintLayers) ? [] : cfg.paintLayers;
  }
  return r;
}

function setThemeColors(theme) {
  themeColors(theme).forEach((c, i) => { $(COLOR_INPUTS[i]).value = c; });
}

// Applies a preset, a new blank or surprise recipe, or a loaded recipe file to cfg and the controls.
function applyConfig(recipe) {
  const next = Object.assign({}, cfg, {
    inputImage: "", paintPNG: "", paintLayers: [], layers: [], colorMix: 0, fasteners: 0,
    baseColor: "", shadowColor: "", highlightColor: "", accentColor: "", rustColor: "",
  });
  Object.assign(next, recipe || {});
  cfg = next;

  $("stName").value = cfg.name ?? "";
  $("stStyle").value = cfg.style ?? "";
  $("stTheme").value = cfg.theme ?? "";
  $("stSize").value = String(cfg.size ?? "");
  $("stSeed").value = String(cfg.seed ?? "");
  $("stWear").value = String(cfg.wear ?? 0);
  $("stGrime").value = String(cfg.grime ?? 0);
  $("stAccent").value = String(cfg.accent ?? 0);
  $("stFasteners").value = String(cfg.fasteners ?? 0);
  if ($("stFasteners").selectedIndex < 0) $("stFasteners").value = "0";
  $("stContents").value = String(cfg.contents ?? 0);
  $("stValue").value = String(cfg.value ?? 0);
  $("stAnim").value = cfg.animName ?? "";
  const flags = Number(cfg.flags) || 0;
  for (const box of flagBoxes()) box.checked = (flags & Number(box.dataset.flag)) !== 0;

  st.layers = Array.isArray(cfg.layers) ? cfg.layers.map((l) => Object.assign({}, l)) : [];
  st.selectedLayer = st.layers.length - 1;
  renderLayers();

  const defaults = themeColors(cfg.theme);
  COLOR_KEYS.forEach((key, i) => {
    const c = typeof cfg[key] === "string" ? cfg[key].trim() : "";
    $(COLOR_INPUTS[i]).value = c !== "" ? c : defaults[i];
  });
  $("stColorMix").value = String(cfg.colorMix ?? 0);

  const p = painter();
  if (p) {
    Promise.resolve()
      .then(() => p.load(Array.isArray(cfg.paintLayers) ? cfg.paintLayers : [], cfg.paintPNG || ""))
      .catch((e) => setNotice(errorText(e), true))
      .finally(queuePreview);
  }

  $("stFileName").textContent = cfg.inputImage ? "Imported source loaded" : "No imported image";
  controlState();
  queuePreview();
}

// ---- colour mixer ----

function onColorEdit() {
  if (Number($("stColorMix").value) === 0) $("stColorMix").value = "1";
  queuePreview();
}

function onThemeChange() {
  if (Number($("stColorMix").value) === 0) setThemeColors($("stTheme").value);
  queuePreview();
}

function useThemeColors() {
  $("stColorMix").value = "0";
  setThemeColors($("stTheme").value);
  queuePreview();
}

// The colour of hue h (degrees), saturation s and lightness l (0..1), as CSS converts HSL.
function hslHex(h, s, l) {
  const k = (n) => (n + h / 30) % 12;
  const a = s * Math.min(l, 1 - l);
  const channel = (n) => {
    const v = l - a * Math.max(-1, Math.min(k(n) - 3, 9 - k(n), 1));
    return Math.round(clamp(v, 0, 1) * 255).toString(16).padStart(2, "0");
  };
  return "#" + channel(0) + channel(8) + channel(4);
}

function harmonize() {
  const h = Math.random() * 360;
  const s = 0.19 + Math.random() * 0.48;
  const v = 0.26 + Math.random() * 0.23;
  const colors = [
    hslHex(h, s, v),
    hslHex(h, 0.56 * s, 0.10),
    hslHex(h, 0.35 * s, 0.66),
    hslHex((h + 150 + Math.random() * 60) % 360, 0.62, 0.60),
    hslHex((h + 24) % 360, 0.36, 0.35),
  ];
  colors.forEach((c, i) => { $(COLOR_INPUTS[i]).value = c; });
  $("stColorMix").value = "1";
  setNotice("Harmonized five-color palette generated. All colors remain editable.");
  queuePreview();
}
