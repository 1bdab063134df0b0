// Viewer colour sampling: one source pixel of the previewed texture, shown, copied as a hex colour
// or sent to a studio colour field.

const viewerSampler = { armed: false, last: "" };

function viewerImageLoaded() {
  const img = $("bigImg");
  return !!(img && img.getAttribute("src") && img.complete && img.naturalWidth > 0 && !img.classList.contains("failed"));
}

function armViewer() {
  viewerSampler.armed = true;
  $("preview").classList.add("viewer-sampling");
  const button = $("viewerPick");
  button.setAttribute("aria-pressed", "true");
  button.textContent = "Cancel sample";
  viewerHelp("Click on a visible pixel in the texture image · Esc cancels.");
}

function disarmViewer() {
  viewerSampler.armed = false;
  const preview = $("preview");
  if (preview) preview.classList.remove("viewer-sampling");
  const button = $("viewerPick");
  if (button) {
    button.setAttribute("aria-pressed", "false");
    button.textContent = "⌖ Sample color";
  }
}

function onViewerPick() {
  if (viewerSampler.armed) {
    disarmViewer();
    viewerHelp("Color sampling cancelled.");
    return;
  }
  if (!viewerImageLoaded()) {
    viewerHelp("Choose and load a texture before sampling.");
    return;
  }
  // The tiled preview hides the single picture the press is measured against.
  if ($("preview").classList.contains("tiled")) $("tileBtn").click();
  armViewer();
}

// Where a press falls on the picture drawn inside `box` (the image element's box on screen), which
// shows an image of width × height scaled to fit with its aspect ratio kept, centred: the source
// pixel, or null when the press is on the empty bands beside or above the picture.
function fittedPixel(box, width, height, clientX, clientY) {
  const scale = Math.min(box.width / width, box.height / height);
  const drawnW = width * scale, drawnH = height * scale;
  const left = box.left + (box.width - drawnW) / 2;
  const top = box.top + (box.height - drawnH) / 2;
  const nx = (clientX - left) / drawnW;
  const ny = (clientY - top) / drawnH;
  if (!(nx >= 0 && nx < 1 && ny >= 0 && ny < 1)) return null;
  return {
    x: Math.min(width - 1, Math.max(0, Math.floor(nx * width))),
    y: Math.min(height - 1, Math.max(0, Math.floor(ny * height))),
  };
}

// One source pixel of img, copied without smoothing to a 1 × 1 canvas and read.
function readImagePixel(img, x, y) {
  const canvas = document.createElement("canvas");
  canvas.width = 1;
  canvas.height = 1;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("the browser offers no canvas to read pixels from.");
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(img, x, y, 1, 1, 0, 0, 1, 1);
  return rgbHex(ctx.getImageData(0, 0, 1, 1).data);
}

function onViewerPress(ev) {
  if (!viewerSampler.armed || ev.button !== 0) return;
  const preview = $("preview");
  if (!preview || !(ev.target instanceof Node) || !preview.contains(ev.target)) return;
  consume(ev);
  const img = $("bigImg");
  if (!viewerImageLoaded()) return;
  const box = img.getBoundingClientRect();
  if (!(box.width > 0 && box.height > 0)) return;
  const at = fittedPixel(box, img.naturalWidth, img.naturalHeight, ev.clientX, ev.clientY);
  if (!at) {
    viewerHelp("Click inside the image, not the dark background.");
    return;
  }
  let color;
  try {
    color = readImagePixel(img, at.x, at.y);
  } catch (e) {
    disarmViewer();
    viewerHelp("Unable to sample this texture: " + errorText(e));
    return;
  }
  viewerSampler.last = color;
  $("viewerSampleChip").style.background = color;
  $("viewerSampleValue").textContent = color.toUpperCase();
  $("viewerCopy").disabled = false;
  $("viewerToStudio").disabled = false;
  viewerHelp("Pixel (" + at.x + ", " + at.y + ") sampled. Copy it, or send it to Studio.");
  disarmViewer();
}

async function onViewerCopy() {
  const color = viewerSampler.last.toUpperCase();
  if (!color) return;
  try {
    if (!navigator.clipboard || typeof navigator.clipboard.writeText !== "function") throw new Error("no clipboard");
    await navigator.clipboard.writeText(color);
    viewerHelp("Copied " + color + " to the clipboard.");
  } catch (_) {
    // The clipboard refused: the colour is offered for copying by hand.
    window.prompt("Copy sampled color", color);
  }
}

function onViewerToStudio() {
  const color = viewerSampler.last;
  if (!color) return;
  const id = $("viewerSampleTarget").value;
  const field = $(id);
  if (!field) return;
  $("openStudio").click();
  field.value = color;
  field.dispatchEvent(new Event("input", { bubbles: true }));
  field.dispatchEvent(new Event("change", { bubbles: true }));
  const upper = color.toUpperCase();
  if (id === "stPaintColor" && !paintWorkspaceOpen()) {
    studioNotice("Reference color " + upper + " loaded into primary paint color. Open Paint Workspace to use it.");
  } else {
    studioNotice("Reference color " + upper + " applied to " + targetName(id, "Studio color") + ".");
  }
}

function wireViewerSampling() {
  const pick = $("viewerPick");
  if (!pick) return;
  pick.addEventListener("click", guard(onViewerPick));
  window.addEventListener("pointerdown", guard(onViewerPress), true);
  $("viewerCopy").addEventListener("click", guard(onViewerCopy));
  $("viewerToStudio").addEventListener("click", guard(onViewerToStudio));
}
