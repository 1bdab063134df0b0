// The one floating tooltip: it explains the control under the pointer (inside the viewer and the
// studio workspace) or holding the keyboard focus (anywhere on the page).

const TIP_MARGIN = 8;               // pixels between the tooltip, its control and the window's edges
const TIP_FALLBACK = { width: 250, height: 65 };  // its size before it can be measured

const tip = { el: null, anchor: null, watch: null };

// The nearest element, from el outward, that can carry help of its own. Links count as controls:
// the viewer's two downloads are links, and a summary opens and closes its details.
const CONSIDERED = "[data-pick-color], [data-paint-tool], [data-flag], button, input, select, textarea, label, summary, a[href], [title], .st-preset";

function considered(el) {
  if (!el || el.nodeType !== 1 || typeof el.closest !== "function") return null;
  return el.closest(CONSIDERED);
}

// The help text of an element, or "" when it has none. The first rule that applies wins.
function describe(el) {
  if (!el || el.nodeType !== 1) return "";
  const tool = el.closest("[data-paint-tool]");
  if (tool) return own(TOOL_HELP, tool.getAttribute("data-paint-tool"));
  const flag = el.closest("[data-flag]");
  if (flag) return own(FLAG_HELP, flag.getAttribute("data-flag"));
  let id = el.id || el.getAttribute("for") || "";
  if (!id) {
    const inner = el.querySelector("input, select");
    id = inner ? inner.id : "";
  }
  const help = id ? own(HELP_TEXTS, id) : "";
  if (help) return help;
  const pick = el.closest("[data-pick-color]");
  if (pick) {
    return "Sample a pixel from the visible canvas into " + (own(TARGET_NAMES, pick.getAttribute("data-pick-color")) || "this color") +
      ". Click again or press Esc to cancel.";
  }
  const title = el.getAttribute("title");
  if (title && title.trim()) return title;
  if (el.classList.contains("st-preset")) return "Load this construction recipe. The current unsaved texture will be replaced.";
  if (el.classList.contains("st-plname")) return "Select the paint layer. Double-click to rename it.";
  // The studio's geometry layer list names its row buttons st-layer-name.
  if (el.classList.contains("st-layer-pick") || el.classList.contains("st-layer-name")) return "Select this geometry effect for editing.";
  return "";
}

function createTooltip() {
  const el = document.createElement("div");
  el.id = "stTooltip";
  el.setAttribute("role", "tooltip");
  document.body.append(el);
  tip.el = el;
}

function hideTooltip() {
  tip.anchor = null;
  if (tip.watch) tip.watch.disconnect();
  if (tip.el) tip.el.classList.remove("visible");
}

// The anchor's title can change while the tooltip shows it (the viewer's cards are kept from one
// grid to the next and given other entries): the tooltip says what it says now.
function watchAnchor(anchor) {
  if (!tip.watch) tip.watch = new MutationObserver(() => { if (tip.anchor) showTooltip(tip.anchor); });
  tip.watch.disconnect();
  tip.watch.observe(anchor, { attributes: true, attributeFilter: ["title"] });
}

function placeTooltip() {
  const anchor = tip.anchor, el = tip.el;
  if (!anchor || !el) return;
  const r = anchor.getBoundingClientRect();
  // Measured at the window's corner, so that the last place does not narrow it.
  el.style.left = "0px";
  el.style.top = "0px";
  const width = el.offsetWidth || TIP_FALLBACK.width;
  const height = el.offsetHeight || TIP_FALLBACK.height;
  const vw = window.innerWidth, vh = window.innerHeight;
  const left = Math.max(TIP_MARGIN, Math.min(r.left, vw - width - TIP_MARGIN));
  let top = r.bottom + TIP_MARGIN;
  if (top + height >= vh - TIP_MARGIN) top = Math.max(TIP_MARGIN, r.top - TIP_MARGIN - height);
  el.style.left = left + "px";
  el.style.top = top + "px";
}

function showTooltip(anchor) {
  const text = describe(anchor);
  if (!text || !tip.el) {
    hideTooltip();
    return;
  }
  tip.anchor = anchor;
  watchAnchor(anchor);
  tip.el.textContent = text;
  tip.el.classList.add("visible");
  placeTooltip();
}

function inWorkArea(el) {
  const viewer = $("viewerShell"), studio = $("studioWorkspace");
  return !!((viewer && viewer.contains(el)) || (studio && studio.contains(el)));
}

function onPointerOver(ev) {
  const el = considered(ev.target);
  if (!el || el === tip.anchor) return;
  if (inWorkArea(el)) showTooltip(el);
}

function onPointerOut(ev) {
  if (!tip.anchor) return;
  const next = ev.relatedTarget;
  if (next && next.nodeType === 1 && (tip.anchor.contains(next) || considered(next) === tip.anchor)) return;
  hideTooltip();
}

function onFocusIn(ev) {
  const el = considered(ev.target);
  if (el) showTooltip(el);
  else hideTooltip();
}

function wireTooltip() {
  createTooltip();
  document.addEventListener("mouseover", guard(onPointerOver));
  document.addEventListener("mouseout", guard(onPointerOut));
  document.addEventListener("focusin", guard(onFocusIn));
  document.addEventListener("focusout", guard(hideTooltip));
  // Scrolling any element hides the tooltip; the capture phase sees scrolls that do not bubble.
  window.addEventListener("scroll", guard(hideTooltip), true);
  window.addEventListener("resize", guard(hideTooltip));
}
