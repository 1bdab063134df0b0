// The live preview: every change is debounced, and only the newest request may change the screen.

function queuePreview() {
  controlState();
  // A message shown after this change (a refusal, a hint) is newer than its preview.
  st.previewNoticeAt = st.noticeSeq;
  clearTimeout(st.previewTimer);
  st.previewTimer = setTimeout(renderPreview, PREVIEW_DELAY_MS);
}

function setPreviewState(text, kind) {
  const s = $("stPreviewState");
  s.textContent = text;
  s.classList.toggle("busy", kind === "busy");
  s.classList.toggle("error", kind === "error");
}

function dropPreviewImage() {
  const img = $("stPreviewImg");
  img.removeAttribute("src");
  if (st.previewObject) URL.revokeObjectURL(st.previewObject);
  st.previewObject = "";
  updateTileInspector();
}

function metaLine(r) {
  return [String(r.theme).toUpperCase(), String(r.style).toUpperCase(), r.layers.length + " LAYERS", "SEED " + r.seed]
    .join("  /  ");
}

async function renderPreview() {
  st.previewTimer = 0;
  const recipe = config(true);
  if (recipe.style === "import" && !recipe.inputImage) {
    st.renderSeq++;  // a reply still on its way is no longer the newest
    dropPreviewImage();
    setPreviewState("IMPORT NEEDED", "error");
    setNotice("Choose a PNG or JPG to import.", true);
    return;
  }
  const seq = ++st.renderSeq;
  const newest = () => seq === st.renderSeq;
  setPreviewState("RENDERING...", "busy");
  const noticeAt = st.previewNoticeAt;
  let url = "";
  try {
    const res = await request.post("/api/studio/preview", recipe, PREVIEW_ERROR_CHARS);
    if (!newest()) return;
    const type = res.headers.get("Content-Type");
    if (type && !type.startsWith("image/")) throw new Error("Preview returned non-image data.");
    const blob = await res.blob();
    if (!newest()) return;
    url = URL.createObjectURL(blob);
  } catch (e) {
    if (!newest()) return;
    setPreviewState("PREVIEW ERROR", "error");
    setNotice(errorText(e), true);
    return;
  }
  const img = $("stPreviewImg");
  const shown = () => newest() && img.getAttribute("src") === url;
  // A picture still loading when a newer one arrives is never shown.
  if (st.loadingObject) URL.revokeObjectURL(st.loadingObject);
  st.loadingObject = url;
  img.onload = () => {
    if (st.loadingObject === url) st.loadingObject = "";
    if (!shown()) { URL.revokeObjectURL(url); return; }
    const previous = st.previewObject;
    st.previewObject = url;
    img.classList.remove("failed");
    updateTileInspector();
    if (previous && previous !== url) URL.revokeObjectURL(previous);
    setPreviewState("PREVIEW READY");
    $("stMaterialName").textContent = recipe.name;
    $("stMeta").textContent = metaLine(recipe);
    // A message shown while this picture was on its way (a refusal, a sampling hint) stays.
    if (st.noticeSeq === noticeAt) setNotice("Live preview loaded. Export a texture or a coordinated pack.");
  };
  img.onerror = () => {
    if (st.loadingObject === url) st.loadingObject = "";
    if (!shown()) { URL.revokeObjectURL(url); return; }
    URL.revokeObjectURL(url);
    img.classList.add("failed");
    setPreviewState("PREVIEW ERROR", "error");
    setNotice("Browser could not display the rendered preview. Reopen Create / Edit or restart Studio.", true);
  };
  img.src = url;
}
