// The view of the preview stage: zoom, pan, fitting the artboard, the pixel grid, the brush
// cursor, the selection outline and the pointer coordinates. It works whether painting or not.

const ZOOM_MIN = 50, ZOOM_MAX = 1600;

const view = {
  percent: 100,     // zoom in percent
  panX: 0,          // pan offset in screen pixels
  panY: 0,
  space: false,     // the space bar is held
  edge: 1,          // the artboard's edge at 100 %
  pan: null,        // the pan drag in progress

  get zoom() { return this.percent / 100; },

  // The artboard's edge is the smaller side of the stage less 2 pixels.
  fit() {
    const stage = $("stDisplay");
    this.edge = Math.max(1, Math.min(stage.clientWidth, stage.clientHeight) - 2);
    this.apply();
  },

  apply() {
    const stage = $("stDisplay");
    const board = $("stArtboard");
    const size = this.edge * this.zoom;
    board.style.width = size + "px";
    board.style.height = size + "px";
    board.style.left = (stage.clientWidth - size) / 2 + this.panX + "px";
    board.style.top = (stage.clientHeight - size) / 2 + this.panY + "px";
    $("stCanvasZoom").value = String(this.percent);
    $("stZoomLabel").textContent = Math.round(this.percent) + "%";
    this.drawGrid();
    this.showSelection();
  },

  setZoom(percent) {
    const p = Number(percent);
    this.percent = clamp(Number.isFinite(p) ? p : 100, ZOOM_MIN, ZOOM_MAX);
    this.apply();
  },

  zoomBy(delta) { this.setZoom(this.percent + delta); },

  reset() {
    this.panX = 0;
    this.panY = 0;
    this.setZoom(100);
  },

  // Grid lines on a canvas over the whole stage, one screen pixel wide at any zoom: 64 cells per
  // side, or one per canvas pixel from 500 % on.
  gridCells() { return this.percent >= 500 ? N : 64; },

  drawGrid() {
    const grid = $("stPixelGrid");
    const show = $("stShowGrid").checked;
    grid.hidden = !show;
    if (!show) return;
    const stage = $("stDisplay");
    const w = stage.clientWidth, h = stage.clientHeight;
    if (grid.width !== w) grid.width = w;
    if (grid.height !== h) grid.height = h;
    grid.dataset.cells = String(this.gridCells());
    const ctx = grid.getContext("2d");
    ctx.clearRect(0, 0, w, h);
    const board = $("stArtboard");
    const left = board.offsetLeft, top = board.offsetTop, size = this.edge * this.zoom;
    const cells = this.gridCells(), step = size / cells;
    ctx.fillStyle = "rgba(255, 255, 255, 0.2)";
    const first = Math.max(0, Math.ceil(-left / step)), last = Math.min(cells, Math.floor((w - left) / step));
    for (let i = first; i <= last; i++) ctx.fillRect(Math.round(left + i * step), Math.max(0, top), 1, Math.min(h, top + size) - Math.max(0, top));
    const firstRow = Math.max(0, Math.ceil(-top / step)), lastRow = Math.min(cells, Math.floor((h - top) / step));
    for (let i = firstRow; i <= lastRow; i++) ctx.fillRect(Math.max(0, left), Math.round(top + i * step), Math.min(w, left + size) - Math.max(0, left), 1);
  },

  // A pointer position in canvas pixels, clamped to 0 … 511.999.
  canvasPoint(ev) {
    const r = $("stPaint").getBoundingClientRect();
    const x = r.width > 0 ? (ev.clientX - r.left) / r.width * N : 0;
    const y = r.height > 0 ? (ev.clientY - r.top) / r.height * N : 0;
    return { x: clamp(x, 0, N - 0.001), y: clamp(y, 0, N - 0.001) };
  },

  showCoords(p) {
    $("stCoords").textContent = p ? "X:" + Math.floor(p.x) + " Y:" + Math.floor(p.y) : "X:— Y:—";
  },

  // The round brush cursor of the brush's on-screen size (at least 3 pixels).
  showCursor(p) {
    const cursor = $("stBrushCursor");
    const tool = toolNamed(ps.tool);
    if (!p || !ps.painting || !tool.cursor) {
      cursor.hidden = true;
      return;
    }
    const d = Math.max(3, settings().size * this.edge * this.zoom / N);
    cursor.style.width = d + "px";
    cursor.style.height = d + "px";
    cursor.style.left = (p.x / N * 100) + "%";
    cursor.style.top = (p.y / N * 100) + "%";
    cursor.hidden = false;
  },

  showSelection() {
    const box = $("stSelectionBox");
    const s = ps.selection;
    box.hidden = !s;
    $("stSelectionInfo").textContent = s ? s.width + "×" + s.height + " selected" : "No selection";
    if (!s) return;
    box.style.left = (s.x / N * 100) + "%";
    box.style.top = (s.y / N * 100) + "%";
    box.style.width = (s.width / N * 100) + "%";
    box.style.height = (s.height / N * 100) + "%";
  },

  // Panning while painting: the middle button, or the primary one with the space bar held.
  startPan(ev) {
    if (!ps.painting || !(ev.button === 1 || (ev.button === 0 && this.space))) return false;
    this.pan = { id: ev.pointerId, x: ev.clientX - this.panX, y: ev.clientY - this.panY };
    $("stDisplay").setPointerCapture(ev.pointerId);
    ev.preventDefault();
    return true;
  },

  movePan(ev) {
    if (!this.pan || ev.pointerId !== this.pan.id) return;
    this.panX = ev.clientX - this.pan.x;
    this.panY = ev.clientY - this.pan.y;
    this.apply();
  },

  endPan(ev) {
    if (!this.pan || ev.pointerId !== this.pan.id) return;
    this.pan = null;
    const stage = $("stDisplay");
    if (stage.hasPointerCapture(ev.pointerId)) stage.releasePointerCapture(ev.pointerId);
  },

  wire() {
    const stage = $("stDisplay");
    $("stViewControls").hidden = false;
    on("stZoomIn", "click", () => this.zoomBy(50));
    on("stZoomOut", "click", () => this.zoomBy(-50));
    on("stCanvasZoom", "input change", () => this.setZoom($("stCanvasZoom").value));
    on("stFitCanvas", "click", () => this.reset());
    on("stShowGrid", "change", () => this.drawGrid());
    on("stPixelMode", "change", () => stage.classList.toggle("st-pixelated", $("stPixelMode").checked));
    stage.classList.toggle("st-pixelated", $("stPixelMode").checked);
    stage.addEventListener("wheel", guarded((ev) => {
      ev.preventDefault();
      if (ev.deltaY) this.zoomBy(ev.deltaY < 0 ? 25 : -25);
    }), { passive: false });
    stage.addEventListener("pointerdown", guarded((ev) => this.startPan(ev)));
    stage.addEventListener("pointermove", guarded((ev) => this.movePan(ev)));
    stage.addEventListener("pointerup", guarded((ev) => this.endPan(ev)));
    stage.addEventListener("pointercancel", guarded((ev) => this.endPan(ev)));
    // The middle button would otherwise start the browser's autoscroll.
    stage.addEventListener("mousedown", (ev) => { if (ev.button === 1) ev.preventDefault(); });
    new ResizeObserver(guarded(() => this.fit())).observe(stage);
  },
};
