// Studio colour sampling: a pick button arms sampling for its colour field; the next press on the
// texture takes one pixel of the 512 × 512 composite into that field.

const MASTER = 512;
const sampling = { target: "", swallowPointer: null, swallowClick: false };

function targetName(id, fallback) {
  return own(TARGET_NAMES, id) || fallback;
}

function paintWorkspaceOpen() {
  const paint = window.VantorelPaint;
  return !!(paint && paint.state && paint.state.painting === true);
}

function studioPreviewLoaded() {
  const img = $("stPreviewImg");
  return !!(img && img.getAttribute("src") && img.complete && img.naturalWidth > 0 && !img.classList.contains("failed"));
}

function hex2(v) {
  return v.toString(16).padStart(2, "0");
}

function rgbHex(data) {
  return "#" + hex2(data[0]) + hex2(data[1]) + hex2(data[2]);
}

// The colour of the studio composite at master pixel (x, y): the preview, and over it the paint
// canvas while the paint workspace is open (the preview then leaves the paint out).
function samplePixel(x, y) {
  if (!studioPreviewLoaded()) throw new Error("Texture preview is not loaded yet.");
  const canvas = document.createElement("canvas");
  canvas.width = MASTER;
  canvas.height = MASTER;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("the browser offers no canvas to read pixels from.");
  // Without smoothing the result is a pixel of the picture itself, also when the master is larger.
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage($("stPreviewImg"), 0, 0, MASTER, MASTER);
  const paint = $("stPaint");
  if (paint && paintWorkspaceOpen()) ctx.drawImage(paint, 0, 0, MASTER, MASTER);
  const px = Math.min(MASTER - 1, Math.max(0, Math.floor(Number(x) || 0)));
  const py = Math.min(MASTER - 1, Math.max(0, Math.floor(Number(y) || 0)));
  return rgbHex(ctx.getImageData(px, py, 1, 1).data);
}

function pickButtons() {
  return document.querySelectorAll("[data-pick-color]");
}

function armPick(target) {
  const id = String(target || "");
  if (id && sampling.target === id) {
    endPick();
    return;
  }
  if (!studioPreviewLoaded()) {
    studioNotice("Wait until PREVIEW READY before sampling a color.", true);
    return;
  }
  sampling.target = id;
  const display = $("stDisplay");
  if (display) display.classList.add("st-picking");
  const banner = $("stPickBanner");
  if (banner) banner.classList.remove("hide");
  const instruction = $("stPickInstruction");
  if (instruction) instruction.textContent = "Sample " + targetName(id, "color") + ": click a visible pixel on the texture · Esc cancels";
  for (const b of pickButtons()) b.setAttribute("aria-pressed", String(b.getAttribute("data-pick-color") === id));
  studioNotice("Click the texture to sample " + targetName(id, "a color") + ".");
  hideTooltip();
}

function endPick() {
  const was = !!sampling.target;
  sampling.target = "";
  const display = $("stDisplay");
  if (display) display.classList.remove("st-picking");
  const banner = $("stPickBanner");
  if (banner) banner.classList.add("hide");
  for (const b of pickButtons()) b.setAttribute("aria-pressed", "false");
  if (was) hideTooltip();
}

function cancelPick() {
  endPick();
  studioNotice("Color sampling cancelled.");
}

function consume(ev) {
  ev.preventDefault();
  ev.stopImmediatePropagation();
}

// A press on the canvas frame while sampling: caught on the window before it reaches the
// painter or anything else, so that it never paints.
function onStudioPress(ev) {
  sampling.swallowClick = false;
  if (!sampling.target || ev.button !== 0) return;
  const display = $("stDisplay");
  if (!display || !(ev.target instanceof Node) || !display.contains(ev.target)) return;
  consume(ev);
  sampling.swallowPointer = ev.pointerId;
  sampling.swallowClick = true;
  const box = $("stArtboard").getBoundingClientRect();
  const u = box.width > 0 ? (ev.clientX - box.left) / box.width : -1;
  const v = box.height > 0 ? (ev.clientY - box.top) / box.height : -1;
  if (!(u >= 0 && u < 1 && v >= 0 && v < 1)) {
    studioNotice("Click inside the texture image to sample a color.", true);
    return;
  }
  const id = sampling.target;
  const name = targetName(id, "color");
  let color;
  try {
    color = samplePixel(u * MASTER, v * MASTER);
  } catch (e) {
    studioNotice("Could not sample texture: " + errorText(e), true);
    return;
  }
  const field = $(id);
  if (field) {
    field.value = color;
    field.dispatchEvent(new Event("input", { bubbles: true }));
    field.dispatchEvent(new Event("change", { bubbles: true }));
  }
  endPick();
  studioNotice("Sampled " + color + " into " + name + ".");
}

// The rest of a sampling press (its moves, release and click) goes nowhere either.
function onStudioPressRest(ev) {
  if (sampling.swallowPointer === null || ev.pointerId !== sampling.swallowPointer) return;
  consume(ev);
  if (ev.type === "pointerup" || ev.type === "pointercancel") sampling.swallowPointer = null;
}

function onStudioClick(ev) {
  if (!sampling.swallowClick) return;
  sampling.swallowClick = false;
  const display = $("stDisplay");
  if (display && ev.target instanceof Node && display.contains(ev.target)) consume(ev);
}

function onPickButton(ev) {
  const button = ev.target instanceof Element ? ev.target.closest("[data-pick-color]") : null;
  if (!button) return;
  ev.preventDefault();
  armPick(button.getAttribute("data-pick-color"));
}

function wireStudioSampling() {
  window.addEventListener("pointerdown", guard(onStudioPress), true);
  for (const type of ["pointermove", "pointerup", "pointercancel"]) window.addEventListener(type, guard(onStudioPressRest), true);
  window.addEventListener("click", guard(onStudioClick), true);
  document.addEventListener("click", guard(onPickButton));
  const cancel = $("stCancelPick");
  if (cancel) cancel.addEventListener("click", guard(cancelPick));
}
