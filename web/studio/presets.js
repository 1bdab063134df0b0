// The preset list, New blank and Surprise me.

function presetTitle(preset, i) {
  if (i < PRESET_TITLES.length) return PRESET_TITLES[i];
  const name = String(preset.name || "").replace(/^cr_/, "").replace(/_/g, " ").toUpperCase();
  return [name, PRESET_ICON];
}

function renderPresets() {
  const buttons = st.presets.map((preset, i) => {
    const [title, icon] = presetTitle(preset, i);
    const b = el("button", "st-preset" + (i === st.current ? " active" : ""));
    b.type = "button";
    b.setAttribute("aria-pressed", String(i === st.current));
    b.append(el("span", "st-preset-icon", icon), el("span", "st-preset-title", title),
      el("span", "st-preset-sub", preset.style + " · " + preset.name));
    b.addEventListener("click", () => applyPreset(i));
    return b;
  });
  $("stPresets").replaceChildren(...buttons);
  $("stPresetCount").textContent = String(st.presets.length);
}

function copyRecipe(recipe) { return JSON.parse(JSON.stringify(recipe)); }

function applyPreset(i) {
  st.current = i;
  renderPresets();
  const recipe = copyRecipe(st.presets[i]);
  recipe.inputImage = "";
  recipe.paintPNG = "";
  applyConfig(recipe);
}

async function loadPresets() {
  try {
    const reply = await request.getJSON("/api/studio/presets");
    st.presets = Array.isArray(reply.presets) ? reply.presets : [];
    st.current = st.presets.length ? 0 : -1;
    renderPresets();
    if (st.presets.length) applyPreset(0);
  } catch (e) {
    setNotice("Could not load material presets: " + errorText(e), true);
  }
}

function newBlank() {
  st.current = -1;
  renderPresets();
  applyConfig({
    name: "new_material", style: "blank", theme: "gunmetal", seed: randomInt(RANDOM_SEED_LIMIT), size: 128,
    wear: 0.20, grime: 0.30, accent: 0.40, fasteners: 0, flags: 0, contents: 0, value: 0,
    animName: "", paintPNG: "", inputImage: "", layers: [], colorMix: 0,
  });
  setNotice("Blank canvas ready. Mix your colors, add geometry layers, and paint.");
}

function surprise() {
  if (!st.presets.length) return;
  const recipe = copyRecipe(st.presets[randomInt(st.presets.length)]);
  recipe.name = "creative_" + (100000 + randomInt(900000));
  recipe.seed = randomInt(RANDOM_SEED_LIMIT);
  const types = LAYER_TYPES.map(([t]) => t).filter((t) => !SURPRISE_EXCLUDED.has(t));
  const layer = layerDefault(types[randomInt(types.length)]);
  layer.color = SURPRISE_COLORS[randomInt(SURPRISE_COLORS.length)];
  layer.scale = 3 + randomInt(9);
  layer.seed = randomInt(RANDOM_SEED_LIMIT);
  recipe.layers = (Array.isArray(recipe.layers) ? recipe.layers : []).concat([layer]);
  recipe.fasteners = 0;
  recipe.colorMix = 0;
  st.current = -1;
  renderPresets();
  applyConfig(recipe);
  setNotice("New randomized design generated. Refine every component individually.");
}
