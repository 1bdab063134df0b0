// Wiring: the tooltip, both samplers, the Escape key and the page object VantorelColorTools.

// Escape ends studio sampling and goes no further; it disarms the viewer's sampler without
// keeping it from the other listeners; with neither active it is left alone.
function onEscape(ev) {
  if (ev.key !== "Escape") return;
  if (sampling.target) {
    consume(ev);
    cancelPick();
    return;
  }
  if (viewerSampler.armed) {
    ev.preventDefault();
    disarmViewer();
    viewerHelp("Color sampling cancelled.");
  }
}

function start() {
  wireTooltip();
  wireStudioSampling();
  wireViewerSampling();
  window.addEventListener("keydown", guard(onEscape), true);
  const tools = {};
  Object.defineProperties(tools, {
    samplePixel: { value: samplePixel, enumerable: true },
    activeTarget: { get: () => sampling.target || null, enumerable: true },
    armPick: { value: (target) => armPick(target), enumerable: true },
    endPick: { value: () => endPick(), enumerable: true },
  });
  window.VantorelColorTools = Object.freeze(tools);
}

start();
