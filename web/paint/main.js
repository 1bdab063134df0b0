// The painter's keys, its public object and its start.

function typingIn(target) {
  return !!target && (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName));
}

function onKeyDown(ev) {
  if (!ps.painting || $("studioWorkspace").hidden) return;
  const key = ev.key.toLowerCase();
  if ((ev.ctrlKey || ev.metaKey) && !ev.altKey) {
    if (key === "z" && !ev.shiftKey) { ev.preventDefault(); undo(); return; }
    if (key === "y" || (key === "z" && ev.shiftKey)) { ev.preventDefault(); redo(); return; }
    return;
  }
  if (typingIn(ev.target)) return;
  if (ev.key === " ") {
    view.space = true;
    ev.preventDefault();
    return;
  }
  if (ev.altKey) return;
  if (ev.key === "Escape") {
    setSelection(null);
    return;
  }
  const tool = TOOLS.find((t) => t.key === key);
  if (tool) {
    selectTool(tool.name);
    ev.preventDefault();
  }
}

function onKeyUp(ev) {
  if (ev.key !== " ") return;
  if (view.space && !typingIn(ev.target)) ev.preventDefault();
  view.space = false;
}

function init(options) {
  const o = options || {};
  const noop = () => {};
  ps.studio = {
    queuePreview: typeof o.queuePreview === "function" ? o.queuePreview : noop,
    setNotice: typeof o.setNotice === "function" ? o.setNotice : noop,
    updateTileInspector: typeof o.updateTileInspector === "function" ? o.updateTileInspector : noop,
  };
  const canvas = paintCanvas();
  canvas.width = N;
  canvas.height = N;
  canvas.hidden = true;
  wireWorkspace();
  view.wire();
  document.addEventListener("keydown", guarded(onKeyDown));
  document.addEventListener("keyup", guarded(onKeyUp));
  window.addEventListener("blur", () => { view.space = false; });
  selectTool("brush");
  stack.replace([new PaintLayer("Paint 1")], 0);
  drawPreview();
  paintHistory.reset(snapshot());
  updateHistoryButtons();
  view.fit();
}

window.VantorelPaint = Object.freeze({
  init,
  setPainting,
  load: (docs, legacy) => load(docs, legacy, false),
  compositeData,
  projectLayers: () => stack.serialise(),
  drawPreview,
  hasPaint,
  undo,
  redo,
  get state() {
    const s = ps.selection;
    return Object.freeze({
      painting: ps.painting,
      layers: stack.layers.length,
      selected: stack.selected,
      tool: ps.tool,
      zoom: view.zoom,
      selection: s ? Object.freeze({ x: s.x, y: s.y, width: s.width, height: s.height }) : null,
    });
  },
});

try {
  init(window.VantorelStudio || { queuePreview() {}, setNotice() {} });
} catch (e) {
  notify(errorText(e), true);
}
