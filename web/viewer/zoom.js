// The inspector's 1:1 view: the texture's own pixels (or the mip level's) at one CSS pixel each,
// zoomed by powers of two with the wheel or + and -, panned by dragging or with the arrow keys
// when the picture is larger than the box.
const ACTUAL_MIN = 0.125;
const ACTUAL_MAX = 16;
const PAN_KEY_STEP = 32;  // CSS pixels per arrow key press
const actualView = { on: false, scale: 1, x: 0, y: 0, drag: null };

function scaleText(scale) {
  return scale >= 1 ? scale + ":1" : "1:" + 1 / scale;
}

// The shown picture's size in CSS pixels and how far it may move each way from the centre.
function actualBounds() {
  const img = $("bigImg"), box = $("preview");
  const w = img.naturalWidth * actualView.scale, h = img.naturalHeight * actualView.scale;
  return { w, h, maxX: Math.max(0, (w - box.clientWidth) / 2), maxY: Math.max(0, (h - box.clientHeight) / 2) };
}

function applyActual() {
  const img = $("bigImg"), preview = $("preview"), btn = $("actualBtn");
  btn.classList.toggle("active", actualView.on);
  btn.setAttribute("aria-pressed", String(actualView.on));
  preview.classList.toggle("actual", actualView.on);
  $("zoom").disabled = actualView.on;
  if (!actualView.on) {
    img.style.width = img.style.height = "";
    preview.removeAttribute("tabindex");
    preview.classList.remove("pannable");
    return;
  }
  preview.tabIndex = 0;
  const b = actualBounds();
  actualView.x = Math.max(-b.maxX, Math.min(b.maxX, actualView.x));
  actualView.y = Math.max(-b.maxY, Math.min(b.maxY, actualView.y));
  if (img.naturalWidth) {
    img.style.width = b.w + "px";
    img.style.height = b.h + "px";
  }
  img.style.transform = "translate(" + actualView.x + "px, " + actualView.y + "px)";
  preview.classList.toggle("pannable", b.maxX > 0 || b.maxY > 0);
  const text = scaleText(actualView.scale);
  $("zoomText").textContent = text;
  $("previewText").textContent = (state.tile ? "TILED" : "SINGLE") + " · " + text;
}

function resetActual() {
  actualView.on = false;
  actualView.scale = 1;
  actualView.x = actualView.y = 0;
}

function zoomActual(factor) {
  const scale = Math.max(ACTUAL_MIN, Math.min(ACTUAL_MAX, actualView.scale * factor));
  if (scale === actualView.scale) return;
  // The point in the middle of the box stays where it is.
  actualView.x *= scale / actualView.scale;
  actualView.y *= scale / actualView.scale;
  actualView.scale = scale;
  applyView();
}

function panActual(dx, dy) {
  actualView.x += dx;
  actualView.y += dy;
  applyActual();
}

$("actualBtn").addEventListener("click", () => {
  const on = !actualView.on;
  resetActual();
  actualView.on = on;
  applyView();
});

$("preview").addEventListener("wheel", (ev) => {
  if (!actualView.on || ev.ctrlKey) return;
  ev.preventDefault();
  zoomActual(ev.deltaY < 0 ? 2 : 0.5);
}, { passive: false });

$("preview").addEventListener("pointerdown", (ev) => {
  if (!actualView.on || ev.button !== 0 || !$("preview").classList.contains("pannable")) return;
  ev.preventDefault();
  actualView.drag = { id: ev.pointerId, x: ev.clientX, y: ev.clientY };
  $("preview").setPointerCapture(ev.pointerId);
  $("preview").classList.add("dragging");
});

$("preview").addEventListener("pointermove", (ev) => {
  const d = actualView.drag;
  if (!d || d.id !== ev.pointerId) return;
  panActual(ev.clientX - d.x, ev.clientY - d.y);
  d.x = ev.clientX;
  d.y = ev.clientY;
});

for (const type of ["pointerup", "pointercancel"]) {
  $("preview").addEventListener(type, (ev) => {
    if (!actualView.drag || actualView.drag.id !== ev.pointerId) return;
    actualView.drag = null;
    $("preview").classList.remove("dragging");
  });
}

$("preview").addEventListener("keydown", (ev) => {
  if (!actualView.on || ev.altKey || ev.ctrlKey || ev.metaKey) return;
  const pans = { ArrowLeft: [PAN_KEY_STEP, 0], ArrowRight: [-PAN_KEY_STEP, 0], ArrowUp: [0, PAN_KEY_STEP], ArrowDown: [0, -PAN_KEY_STEP] };
  if (ev.key in pans) {
    panActual(...pans[ev.key]);
  } else if (ev.key === "+" || ev.key === "=") {
    zoomActual(2);
  } else if (ev.key === "-") {
    zoomActual(0.5);
  } else {
    return;
  }
  ev.preventDefault();
  ev.stopPropagation();
});
