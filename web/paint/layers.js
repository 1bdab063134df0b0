// The layer stack: transparent 512 × 512 canvases kept bottom first, one of them selected.

const BLENDS = ["normal", "multiply", "screen", "overlay"];
const COMPOSITE_OP = { normal: "source-over", multiply: "multiply", screen: "screen", overlay: "overlay" };

class PaintLayer {
  constructor(name) {
    this.name = name;
    this.visible = true;
    this.opacity = 1;
    this.blend = "normal";
    this.canvas = newCanvas();
    this.ctx = context2d(this.canvas);
    this.png = null;  // cached PNG of the pixels (bare base64); null once they change
  }

  touch() { this.png = null; }

  pixels() { return this.ctx.getImageData(0, 0, N, N); }

  setPixels(data) {
    this.ctx.putImageData(new ImageData(data, N, N), 0, 0);
    this.touch();
  }

  clear() {
    this.ctx.clearRect(0, 0, N, N);
    this.touch();
  }

  pngData() {
    if (this.png === null) this.png = this.canvas.toDataURL("image/png").slice("data:image/png;base64,".length);
    return this.png;
  }

  serialise() {
    return { name: this.name, visible: this.visible, opacity: this.opacity, blend: this.blend, png: this.pngData() };
  }
}

class LayerStack {
  constructor() {
    this.layers = [new PaintLayer("Paint 1")];
    this.selected = 0;
  }

  get current() { return this.layers[this.selected]; }

  replace(layers, selected) {
    this.layers = layers.length ? layers : [new PaintLayer("Paint 1")];
    this.selected = clamp(Math.floor(Number(selected) || 0), 0, this.layers.length - 1);
  }

  select(i) { this.selected = clamp(i, 0, this.layers.length - 1); }

  // Refuses a thirteenth layer.
  checkRoom() {
    if (this.layers.length >= MAX_LAYERS) throw new Error("Maximum " + MAX_LAYERS + " paint layers.");
  }

  // A new empty layer on top, selected.
  add(name) {
    this.checkRoom();
    const layer = new PaintLayer(name || "Paint " + (this.layers.length + 1));
    this.layers.push(layer);
    this.selected = this.layers.length - 1;
    return layer;
  }

  // With one layer left only clears it.
  remove() {
    if (this.layers.length === 1) {
      this.layers[0].clear();
      return;
    }
    this.layers.splice(this.selected, 1);
    this.selected = Math.min(this.selected, this.layers.length - 1);
  }

  duplicate() {
    this.checkRoom();
    const src = this.current;
    const copy = new PaintLayer(src.name + " copy");
    copy.ctx.drawImage(src.canvas, 0, 0);
    copy.opacity = src.opacity;
    copy.blend = src.blend;
    this.layers.push(copy);
    this.selected = this.layers.length - 1;
    return copy;
  }

  // Swaps the selected layer with its neighbour above (+1) or below (−1).
  move(delta) {
    const j = this.selected + delta;
    if (j < 0 || j >= this.layers.length) return false;
    [this.layers[this.selected], this.layers[j]] = [this.layers[j], this.layers[this.selected]];
    this.selected = j;
    return true;
  }

  // Draws the selected layer onto the one below with its opacity and blend; the lower layer keeps
  // its own settings and becomes the selected one.
  mergeDown() {
    if (this.selected === 0) return false;
    const top = this.current;
    const below = this.layers[this.selected - 1];
    const merged = mergePixels(top.pixels().data, below.pixels().data, top.opacity, top.blend);
    below.setPixels(merged);
    this.layers.splice(this.selected, 1);
    this.selected--;
    return true;
  }

  // Draws the visible layers bottom to top onto `ctx`, each with its opacity and blend.
  flattenInto(ctx) {
    ctx.save();
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "source-over";
    ctx.clearRect(0, 0, N, N);
    for (const layer of this.layers) {
      if (!layer.visible || !(layer.opacity > 0)) continue;
      ctx.globalAlpha = layer.opacity;
      ctx.globalCompositeOperation = COMPOSITE_OP[layer.blend] || "source-over";
      ctx.drawImage(layer.canvas, 0, 0);
    }
    ctx.restore();
  }

  serialise() { return this.layers.map((l) => l.serialise()); }
}

// Decodes bare base64 PNG (or any image the browser reads) into a bitmap; null when it cannot.
async function decodeImage(base64) {
  if (typeof base64 !== "string" || base64 === "") return null;
  try {
    const bin = atob(base64);
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return await createImageBitmap(new Blob([bytes], { type: "image/png" }));
  } catch (_) {
    return null;
  }
}

// A layer made from a stored record: missing or odd settings fall back to the defaults, and
// pixels that cannot be decoded leave the layer empty.
// `known` maps PNG texts to canvases that already hold exactly those pixels (the layers on screen
// when a history state is restored), so that unchanged layers are copied instead of decoded.
async function layerFromRecord(doc, known) {
  const d = doc && typeof doc === "object" ? doc : {};
  const name = typeof d.name === "string" && d.name.trim() !== "" ? d.name : "Paint layer";
  const layer = new PaintLayer(name);
  layer.visible = d.visible !== false;
  const opacity = Number(d.opacity);
  layer.opacity = d.opacity === undefined || d.opacity === null || !Number.isFinite(opacity) ? 1 : clamp(opacity, 0, 1);
  layer.blend = BLENDS.includes(d.blend) ? d.blend : "normal";
  const same = known && typeof d.png === "string" ? known.get(d.png) : null;
  if (same) {
    layer.ctx.drawImage(same, 0, 0);
    layer.png = d.png;
    return layer;
  }
  const bitmap = await decodeImage(d.png);
  if (bitmap) {
    layer.ctx.drawImage(bitmap, 0, 0, N, N);
    // A stored 512 × 512 picture is already what this layer would encode to.
    if (bitmap.width === N && bitmap.height === N) layer.png = d.png;
    bitmap.close();
  }
  return layer;
}
