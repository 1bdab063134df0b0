// The tools: one object per tool with its pointer handlers. TOOLS is the one table from which
// the toolbar and the key bindings are made. A handler gets the canvas point and the drag record
// (`d`: the layer, the press point, whatever the tool keeps); a tool that changed pixels sets
// `d.changed`, and the release then records history and asks for a preview.

// Runs `draw` on a layer's context limited to the selection, with the context restored after.
function clipped(ctx, draw) {
  ctx.save();
  try {
    const s = ps.selection;
    if (s) {
      ctx.beginPath();
      ctx.rect(s.x, s.y, s.width, s.height);
      ctx.clip();
    }
    draw(ctx);
  } finally {
    ctx.restore();
  }
}

// The stamp's point and its mirror images: Mirror X adds (512 − x, y); Mirror Y repeats every
// point so far at (its x, 512 − y).
function mirrorPoints(x, y, s) {
  const points = [[x, y]];
  if (s.mirrorX) points.push([N - x, y]);
  if (s.mirrorY) for (const [px, py] of points.slice()) points.push([px, N - py]);
  return points;
}

function stamp(ctx, tool, x, y, s) {
  const r = Math.max(0.5, s.size / 2);
  const [cr, cg, cb] = rgbOf(s.color);
  for (const [px, py] of mirrorPoints(x, y, s)) {
    if (tool === "spray") {
      ctx.fillStyle = s.color;
      const dots = Math.max(8, Math.floor(2 * r));
      for (let i = 0; i < dots; i++) {
        const angle = Math.random() * 2 * Math.PI, dist = r * Math.sqrt(Math.random());
        ctx.fillRect(px + Math.cos(angle) * dist - 0.6, py + Math.sin(angle) * dist - 0.6, 1.2, 1.2);
      }
      continue;
    }
    ctx.beginPath();
    ctx.arc(px, py, r, 0, 2 * Math.PI);
    if (tool === "pencil" || tool === "eraser" || s.hardness >= 0.99) {
      ctx.fillStyle = tool === "eraser" ? "#000" : s.color;
    } else {
      const g = ctx.createRadialGradient(px, py, 0, px, py, r);
      g.addColorStop(0, s.color);
      g.addColorStop(s.hardness, s.color);
      g.addColorStop(1, `rgba(${cr}, ${cg}, ${cb}, 0)`);
      ctx.fillStyle = g;
    }
    ctx.fill();
  }
}

// Stamps from a to b about every 16 % of the brush size, both ends included.
function paintSegment(layer, tool, a, b) {
  const s = settings();
  const dist = Math.hypot(b.x - a.x, b.y - a.y);
  const steps = Math.max(1, Math.ceil(dist / Math.max(1, 0.16 * s.size)));
  clipped(layer.ctx, (ctx) => {
    ctx.globalAlpha = s.opacity;
    ctx.globalCompositeOperation = tool === "eraser" ? "destination-out" : "source-over";
    for (let i = 0; i <= steps; i++) {
      const t = i / steps;
      stamp(ctx, tool, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, s);
    }
  });
  layer.touch();
}

// The rectangle between two points: the corner at the smaller coordinates rounded down, the
// rounded-up distances as its size, at least 1 × 1.
function rectBetween(a, b) {
  return {
    x: Math.floor(Math.min(a.x, b.x)),
    y: Math.floor(Math.min(a.y, b.y)),
    width: Math.max(1, Math.ceil(Math.abs(b.x - a.x))),
    height: Math.max(1, Math.ceil(Math.abs(b.y - a.y))),
  };
}

function drawShape(layer, tool, a, b) {
  const s = settings();
  clipped(layer.ctx, (ctx) => {
    ctx.globalAlpha = s.opacity;
    ctx.strokeStyle = s.color;
    ctx.fillStyle = s.color;
    ctx.lineWidth = s.size;
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    const r = rectBetween(a, b);
    if (tool === "line") {
      ctx.beginPath();
      ctx.moveTo(a.x, a.y);
      ctx.lineTo(b.x, b.y);
      ctx.stroke();
    } else if (tool === "rect") {
      if (s.filled) ctx.fillRect(r.x, r.y, r.width, r.height); else ctx.strokeRect(r.x, r.y, r.width, r.height);
    } else if (tool === "ellipse") {
      ctx.beginPath();
      ctx.ellipse(r.x + r.width / 2, r.y + r.height / 2, r.width / 2, r.height / 2, 0, 0, 2 * Math.PI);
      if (s.filled) ctx.fill(); else ctx.stroke();
    } else if (tool === "gradient") {
      const g = ctx.createLinearGradient(a.x, a.y, b.x, b.y);
      g.addColorStop(0, s.color);
      g.addColorStop(1, s.color2);
      ctx.fillStyle = g;
      const area = ps.selection || { x: 0, y: 0, width: N, height: N };
      ctx.fillRect(area.x, area.y, area.width, area.height);
    }
  });
  layer.touch();
}

// The colour under a canvas point: the colour tools' sampler when it answers, else the preview
// image and the paint drawn together here.
function sampleColor(p) {
  const tools = window.VantorelColorTools;
  if (tools && typeof tools.samplePixel === "function") {
    try {
      const c = tools.samplePixel(p.x, p.y);
      if (typeof c === "string" && /^#[0-9a-f]{6}$/i.test(c)) return c.toLowerCase();
    } catch (_) {
      // Read the pixel here instead.
    }
  }
  const scratch = newCanvas();
  const ctx = context2d(scratch);
  const img = $("stPreviewImg");
  if (img.getAttribute("src") && img.complete && img.naturalWidth > 0) ctx.drawImage(img, 0, 0, N, N);
  composeNow();
  ctx.drawImage($("stPaint"), 0, 0, N, N);
  const px = ctx.getImageData(clamp(Math.floor(p.x), 0, N - 1), clamp(Math.floor(p.y), 0, N - 1), 1, 1).data;
  return hexColor(px[0], px[1], px[2]);
}

// Puts the sampled colour into the primary or secondary field as a user edit would.
function takeSample(p, secondary, keepTool) {
  const color = sampleColor(p);
  const input = $(secondary ? "stPaintColor2" : "stPaintColor");
  input.value = color;
  input.dispatchEvent(new Event("input", { bubbles: true }));
  input.dispatchEvent(new Event("change", { bubbles: true }));
  notify("Sampled " + color + " into " + (secondary ? "secondary" : "primary") + " paint color.");
  if (!keepTool) selectTool("brush");
}

function strokeTool(name, key, label, title) {
  return {
    name, key, label, title, cursor: true,
    down(p, d) { paintSegment(d.layer, name, p, p); d.last = p; d.changed = true; scheduleCompose(); },
    move(p, d) { paintSegment(d.layer, name, d.last, p); d.last = p; scheduleCompose(); },
    up() {},
  };
}

// Shapes follow the pointer: the layer goes back to its state at the press before each redraw.
function shapeTool(name, key, label, title) {
  const redraw = (p, d) => {
    d.layer.ctx.putImageData(d.saved, 0, 0);
    drawShape(d.layer, name, d.start, p);
    scheduleCompose();
  };
  return {
    name, key, label, title, cursor: name !== "gradient",
    down(p, d) { d.saved = d.layer.pixels(); d.changed = true; drawShape(d.layer, name, p, p); scheduleCompose(); },
    move: redraw,
    up: redraw,
  };
}

const TOOLS = [
  strokeTool("pencil", "p", "✎ Pencil", "Pencil (P)"),
  strokeTool("brush", "b", "◉ Brush", "Soft brush (B)"),
  strokeTool("eraser", "e", "⌫ Erase", "Eraser (E)"),
  strokeTool("spray", "a", "∴ Spray", "Spray paint (A)"),
  shapeTool("line", "l", "╱ Line", "Line (L)"),
  shapeTool("rect", "r", "▢ Rect", "Rectangle (R)"),
  shapeTool("ellipse", "o", "◯ Ellipse", "Ellipse (O)"),
  {
    name: "bucket", key: "g", label: "▣ Fill", title: "Contiguous flood fill (G)", cursor: false,
    down(p, d) {
      const s = settings();
      const fill = [...rgbOf(s.color), Math.round(s.opacity * 255)];
      const img = d.layer.pixels();
      if (floodFill(img.data, N, N, p.x, p.y, fill, s.tolerance, ps.selection) > 0) {
        d.layer.setPixels(img.data);
        d.changed = true;
      }
    },
    move() {},
    up() {},
  },
  shapeTool("gradient", "d", "▥ Gradient", "Linear gradient (D)"),
  {
    name: "eyedropper", key: "i", label: "◉ Sample", title: "Sample visible color (I)", cursor: false,
    down(p, d, ev) { takeSample(p, ev.shiftKey, false); },
    move() {},
    up() {},
  },
  {
    name: "marquee", key: "m", label: "▤ Select", title: "Rectangle selection (M)", cursor: false,
    down(p, d) { ps.selection = rectBetween(p, p); view.showSelection(); },
    move(p, d) { ps.selection = rectBetween(d.start, p); view.showSelection(); },
    up(p, d) { ps.selection = rectBetween(d.start, p); view.showSelection(); },
  },
  {
    name: "text", key: "t", label: "T Text", title: "Text stamp (T)", cursor: true,
    down(p, d) {
      const s = settings();
      const text = $("stStampText").value.trim() || "Vantorel";
      clipped(d.layer.ctx, (ctx) => {
        ctx.globalAlpha = s.opacity;
        ctx.fillStyle = s.color;
        ctx.font = "bold " + Math.max(8, 2 * s.size) + "px monospace";
        ctx.textBaseline = "top";
        ctx.fillText(text, p.x, p.y, N - p.x);
      });
      d.layer.touch();
      d.changed = true;
    },
    move() {},
    up() {},
  },
];

function toolNamed(name) { return TOOLS.find((t) => t.name === name) || TOOLS[1]; }
