// The geometry layers: the list (top first), the editor of the selected layer and its buttons.

function layerDefault(type) {
  return {
    type: type || "panelgrid", color: "#36bed0", opacity: 0.72, scale: 5, width: 0.023, angle: 0,
    x: 0, y: 0, blend: "normal", seed: 81, enabled: true,
  };
}

function layerLabel(type) { return LAYER_LABELS.get(type) || String(type); }

function fillLayerTypes() {
  for (const id of ["stAddType", "stLayerType"]) {
    const select = $(id);
    select.replaceChildren(...LAYER_TYPES.map(([value, label]) => {
      const o = el("option", "", label);
      o.value = value;
      return o;
    }));
  }
}

function renderLayers() {
  const list = $("stLayerList");
  if (st.layers.length === 0) {
    list.replaceChildren(el("div", "st-empty", "No geometry layers yet. Add a design element above."));
  } else {
    const rows = [];
    for (let i = st.layers.length - 1; i >= 0; i--) {
      const layer = st.layers[i];
      const on = layer.enabled !== false;
      const row = el("div", "st-layer" + (i === st.selectedLayer ? " selected" : "") + (on ? "" : " off"));
      const eye = el("button", "st-layer-eye", on ? "◉" : "○");
      eye.type = "button";
      eye.title = on ? "Hide this layer" : "Show this layer";
      eye.setAttribute("aria-label", eye.title);
      eye.addEventListener("click", () => {
        layer.enabled = !on;
        renderLayers();
        queuePreview();
      });
      const chip = el("span", "st-chip");
      chip.style.background = typeof layer.color === "string" ? layer.color : "";
      const name = el("button", "st-layer-name", (st.layers.length - i) + ". " + layerLabel(layer.type));
      name.type = "button";
      name.setAttribute("aria-pressed", String(i === st.selectedLayer));
      name.addEventListener("click", () => {
        st.selectedLayer = i;
        renderLayers();
      });
      row.append(eye, chip, name);
      rows.push(row);
    }
    list.replaceChildren(...rows);
  }
  renderLayerEditor();
}

function selectedLayer() {
  return st.selectedLayer >= 0 && st.selectedLayer < st.layers.length ? st.layers[st.selectedLayer] : null;
}

function renderLayerEditor() {
  const layer = selectedLayer();
  $("stLayerEditor").hidden = !layer;
  if (!layer) return;
  $("stLayerType").value = layer.type;
  $("stLayerColor").value = layer.color;
  $("stLayerBlend").value = layer.blend;
  $("stLayerOpacity").value = String(layer.opacity);
  $("stLayerOpacityText").textContent = percent(layer.opacity);
  $("stLayerScale").value = String(layer.scale);
  $("stLayerWidth").value = String(layer.width);
  $("stLayerAngle").value = String(layer.angle);
  $("stLayerSeed").value = String(layer.seed);
  $("stLayerX").value = String(layer.x);
  $("stLayerY").value = String(layer.y);
  $("stLayerClone").disabled = st.layers.length >= MAX_LAYERS;
}

// Writes every editor field back into the selected layer.
function editLayer() {
  const layer = selectedLayer();
  if (!layer) return;
  const number = (id, fallback) => {
    const text = $(id).value;
    const v = Number(text);
    return text === "" || !Number.isFinite(v) ? fallback : v;
  };
  layer.type = $("stLayerType").value;
  layer.color = $("stLayerColor").value;
  layer.blend = $("stLayerBlend").value;
  layer.opacity = number("stLayerOpacity", 0);
  layer.scale = Math.round(clamp(number("stLayerScale", 1), 1, 24));
  layer.width = number("stLayerWidth", 0);
  layer.angle = clamp(number("stLayerAngle", 0), 0, 360);
  layer.seed = clamp(Math.floor(number("stLayerSeed", 0)), 0, MAX_SEED);
  layer.x = number("stLayerX", 0);
  layer.y = number("stLayerY", 0);
  $("stLayerOpacityText").textContent = percent(layer.opacity);
  renderLayers();
  queuePreview();
}

function addLayer() {
  if (st.layers.length >= MAX_LAYERS) {
    setNotice("Maximum 16 layers. Remove a layer before adding another.", true);
    return;
  }
  const layer = layerDefault($("stAddType").value);
  layer.seed = randomInt(RANDOM_SEED_LIMIT);
  st.layers.push(layer);
  st.selectedLayer = st.layers.length - 1;
  renderLayers();
  queuePreview();
}

// Moves the selected layer one place up (towards the top) or down the stack.
function moveLayer(step) {
  const i = st.selectedLayer, j = i + step;
  if (!selectedLayer() || j < 0 || j >= st.layers.length) return;
  [st.layers[i], st.layers[j]] = [st.layers[j], st.layers[i]];
  st.selectedLayer = j;
  renderLayers();
  queuePreview();
}

function cloneLayer() {
  const layer = selectedLayer();
  if (!layer || st.layers.length >= MAX_LAYERS) return;
  st.layers.splice(st.selectedLayer + 1, 0, Object.assign({}, layer));
  st.selectedLayer += 1;
  renderLayers();
  queuePreview();
}

function deleteLayer() {
  if (!selectedLayer()) return;
  st.layers.splice(st.selectedLayer, 1);
  if (st.selectedLayer >= st.layers.length) st.selectedLayer = st.layers.length - 1;
  renderLayers();
  queuePreview();
}

function clearLayers() {
  st.layers = [];
  st.selectedLayer = -1;
  renderLayers();
  queuePreview();
}

function removeFasteners() {
  const before = st.layers.length;
  st.layers = st.layers.filter((l) => l.type !== "rivets" && l.type !== "bolts");
  $("stFasteners").value = "0";
  st.selectedLayer = -1;
  renderLayers();
  setNotice("Removed " + (before - st.layers.length) + " explicit rivet/bolt layer(s); built-in fasteners disabled.");
  queuePreview();
}
