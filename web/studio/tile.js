// The 4 × 4 tile inspector: the preview drawn sixteen times on a 2048 × 2048 canvas, in a panel
// that can be dragged by its head bar and never leaves the window.

function previewLoaded() {
  const img = $("stPreviewImg");
  return !!img.getAttribute("src") && img.complete && img.naturalWidth > 0 && !img.classList.contains("failed");
}

function updateTileInspector() {
  if (!st.tile) return;
  const state = $("stTileState");
  const canvas = $("stTileCanvas");
  const ctx = canvas.getContext("2d");
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  if (!previewLoaded()) {
    state.textContent = "Waiting for the live preview…";
    return;
  }
  const img = $("stPreviewImg");
  const paint = $("stPaint");
  ctx.imageSmoothingEnabled = !$("stPixelMode").checked;
  for (let row = 0; row < TILE_CELLS; row++) {
    for (let col = 0; col < TILE_CELLS; col++) {
      const x = col * TILE_CELL_PX, y = row * TILE_CELL_PX;
      ctx.drawImage(img, x, y, TILE_CELL_PX, TILE_CELL_PX);
      if (st.painting) ctx.drawImage(paint, x, y, TILE_CELL_PX, TILE_CELL_PX);
    }
  }
  state.textContent = "4 × 4 repeat · " + img.naturalWidth + "px master · 16 tiles" + (st.painting ? " · live paint" : "");
}

function setTile(open) {
  st.tile = open;
  const panel = $("stTilePanel");
  panel.hidden = !open;
  const btn = $("stTile");
  btn.textContent = open ? "Close 4 × 4 preview" : "4 × 4 tile preview";
  btn.classList.toggle("active", open);
  btn.setAttribute("aria-expanded", String(open));
  if (open) {
    keepTileInside();
    updateTileInspector();
  }
}

// Moves the panel back inside the window when it was dragged and the window shrank.
function keepTileInside() {
  const panel = $("stTilePanel");
  if (panel.hidden || !panel.style.left) return;
  const r = panel.getBoundingClientRect();
  placeTile(r.left, r.top);
}

function placeTile(left, top) {
  const panel = $("stTilePanel");
  const maxLeft = Math.max(0, window.innerWidth - panel.offsetWidth);
  const maxTop = Math.max(0, window.innerHeight - panel.offsetHeight);
  panel.style.left = clamp(left, 0, maxLeft) + "px";
  panel.style.top = clamp(top, 0, maxTop) + "px";
  panel.style.right = "auto";
  panel.style.bottom = "auto";
}

function wireTileDrag() {
  const head = $("stTileHead");
  let drag = null;
  head.addEventListener("pointerdown", (ev) => {
    if (ev.button !== 0 || ev.target.closest("button")) return;
    const r = $("stTilePanel").getBoundingClientRect();
    drag = { id: ev.pointerId, dx: ev.clientX - r.left, dy: ev.clientY - r.top };
    head.setPointerCapture(ev.pointerId);
    placeTile(r.left, r.top);
    ev.preventDefault();
  });
  head.addEventListener("pointermove", (ev) => {
    if (!drag || ev.pointerId !== drag.id) return;
    placeTile(ev.clientX - drag.dx, ev.clientY - drag.dy);
  });
  const end = (ev) => {
    if (!drag || ev.pointerId !== drag.id) return;
    drag = null;
    if (head.hasPointerCapture(ev.pointerId)) head.releasePointerCapture(ev.pointerId);
  };
  head.addEventListener("pointerup", end);
  head.addEventListener("pointercancel", end);
  window.addEventListener("resize", keepTileInside);
}
