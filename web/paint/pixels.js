// Pixel-exact operations over RGBA arrays (8-bit, straight alpha, rows from the top). Each takes
// the array with its width and height and either answers a new array or changes the one given.

// Fills the 4-connected region around (x, y) whose colours lie within 4 × tolerance (sum of the
// four channels' differences) of the seed pixel, inside `rect` when given, with `fill` [r, g, b, a].
// Nothing changes when the seed already has the fill colour. Answers the number of pixels filled.
// Every pixel is tested once, when first reached and before anything is written over it.
function floodFill(data, width, height, x, y, fill, tolerance, rect) {
  const sx = Math.floor(x), sy = Math.floor(y);
  const x0 = rect ? Math.max(0, rect.x) : 0, y0 = rect ? Math.max(0, rect.y) : 0;
  const x1 = rect ? Math.min(width, rect.x + rect.width) : width, y1 = rect ? Math.min(height, rect.y + rect.height) : height;
  if (sx < x0 || sy < y0 || sx >= x1 || sy >= y1) return 0;
  const s = (sy * width + sx) * 4;
  const seed = [data[s], data[s + 1], data[s + 2], data[s + 3]];
  if (seed[0] === fill[0] && seed[1] === fill[1] && seed[2] === fill[2] && seed[3] === fill[3]) return 0;
  const limit = 4 * tolerance;
  const seen = new Uint8Array(width * height);
  const near = (p) => {
    const i = p * 4;
    return Math.abs(data[i] - seed[0]) + Math.abs(data[i + 1] - seed[1]) + Math.abs(data[i + 2] - seed[2]) +
      Math.abs(data[i + 3] - seed[3]) <= limit;
  };
  const stack = [sy * width + sx];
  seen[stack[0]] = 1;
  let filled = 0;
  while (stack.length) {
    const p = stack.pop();
    const i = p * 4;
    data[i] = fill[0]; data[i + 1] = fill[1]; data[i + 2] = fill[2]; data[i + 3] = fill[3];
    filled++;
    const px = p % width, py = (p - px) / width;
    const visit = (q) => { if (!seen[q]) { seen[q] = 1; if (near(q)) stack.push(q); } };
    if (px > x0) visit(p - 1);
    if (px < x1 - 1) visit(p + 1);
    if (py > y0) visit(p - width);
    if (py < y1 - 1) visit(p + width);
  }
  return filled;
}

// Film grain: a fixed pattern added to the colour of every pixel that is not fully transparent.
function filmGrain(data, width, height, amount) {
  const out = new Uint8ClampedArray(data);
  const k = Math.abs(amount) * 2;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      if (data[i + 3] === 0) continue;
      const n = ((197 * x + 233 * y + 131 * x * y) % 97) / 96 - 0.5;
      for (let c = 0; c < 3; c++) out[i + c] = Math.round(clamp(data[i + c] + n * k, 0, 255));
    }
  }
  return out;
}

function posterize(data, width, height, amount) {
  const out = new Uint8ClampedArray(data);
  const steps = Math.max(2, Math.round(16 - 0.13 * Math.abs(amount)));
  const table = new Uint8ClampedArray(256);
  for (let v = 0; v < 256; v++) table[v] = Math.round(Math.round(v / 255 * (steps - 1)) * 255 / (steps - 1));
  for (let i = 0; i < out.length; i += 4) {
    if (data[i + 3] === 0) continue;
    out[i] = table[data[i]]; out[i + 1] = table[data[i + 1]]; out[i + 2] = table[data[i + 2]];
  }
  return out;
}

// Sharpen: (1 + 4m)·v − m·(the four neighbours), edge pixels repeated at the border.
function sharpen(data, width, height, amount) {
  const out = new Uint8ClampedArray(data);
  const m = 1.25 * Math.abs(amount) / 100;
  for (let y = 0; y < height; y++) {
    const up = Math.max(0, y - 1), down = Math.min(height - 1, y + 1);
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      if (data[i + 3] === 0) continue;
      const left = (y * width + Math.max(0, x - 1)) * 4, right = (y * width + Math.min(width - 1, x + 1)) * 4;
      const top = (up * width + x) * 4, bottom = (down * width + x) * 4;
      for (let c = 0; c < 3; c++) {
        const v = (1 + 4 * m) * data[i + c] - m * (data[left + c] + data[right + c] + data[top + c] + data[bottom + c]);
        out[i + c] = Math.round(clamp(v, 0, 255));
      }
    }
  }
  return out;
}

// Shifts by (dx, dy) with wrap-around on both axes.
function wrapOffset(data, width, height, dx, dy) {
  const out = new Uint8ClampedArray(data.length);
  const src = new Uint32Array(data.buffer, data.byteOffset, width * height);
  const dst = new Uint32Array(out.buffer);
  const ox = ((Math.round(dx) % width) + width) % width, oy = ((Math.round(dy) % height) + height) % height;
  for (let y = 0; y < height; y++) {
    const ty = (y + oy) % height;
    for (let x = 0; x < width; x++) dst[ty * width + (x + ox) % width] = src[y * width + x];
  }
  return out;
}

// A quarter turn clockwise of a square picture.
function rotate90(data, size) {
  const out = new Uint8ClampedArray(data.length);
  const src = new Uint32Array(data.buffer, data.byteOffset, size * size);
  const dst = new Uint32Array(out.buffer);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) dst[x * size + (size - 1 - y)] = src[y * size + x];
  }
  return out;
}

// Mirrors the pixels inside `rect` (left to right, or top to bottom) in place.
function flipRect(data, width, height, rect, horizontal) {
  const px = new Uint32Array(data.buffer, data.byteOffset, width * height);
  const { x, y, width: w, height: h } = rect;
  if (horizontal) {
    for (let row = y; row < y + h; row++) {
      for (let a = x, b = x + w - 1; a < b; a++, b--) {
        const t = px[row * width + a]; px[row * width + a] = px[row * width + b]; px[row * width + b] = t;
      }
    }
  } else {
    for (let a = y, b = y + h - 1; a < b; a++, b--) {
      for (let col = x; col < x + w; col++) {
        const t = px[a * width + col]; px[a * width + col] = px[b * width + col]; px[b * width + col] = t;
      }
    }
  }
  return data;
}

// The separable blend functions of the canvas compositing model, on 0..1 values (b backdrop, s source).
const BLEND_FN = {
  normal: (b, s) => s,
  multiply: (b, s) => b * s,
  screen: (b, s) => b + s - b * s,
  overlay: (b, s) => (b <= 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s)),
};

// `top` composited over `bottom` with the opacity and blend of the top layer, as the canvas draws
// it: source-over with the blend applied where both are present. Answers the new bottom pixels.
function mergePixels(top, bottom, opacity, blend) {
  const fn = BLEND_FN[blend] || BLEND_FN.normal;
  const out = new Uint8ClampedArray(bottom.length);
  for (let i = 0; i < out.length; i += 4) {
    const as = top[i + 3] / 255 * opacity, ab = bottom[i + 3] / 255;
    const ao = as + ab * (1 - as);
    if (ao <= 0) continue;
    for (let c = 0; c < 3; c++) {
      const s = top[i + c] / 255, b = bottom[i + c] / 255;
      const mixed = (1 - ab) * s + ab * fn(b, s);
      out[i + c] = Math.round((as * mixed + (1 - as) * ab * b) / ao * 255);
    }
    out[i + 3] = Math.round(ao * 255);
  }
  return out;
}
