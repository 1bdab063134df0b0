// The manual painter in the studio: strokes, mirrors, fill, history, layers, recipes, wrap
// offset, grid, import, text, adjustments, and the paint the server lays over its render.
import assert from "node:assert/strict";
import fs from "node:fs";
import { binaryFromArgs, launchBrowser, startServer, openPage, assertClean, run, waitFor } from "./support/harness.mjs";

const binary = binaryFromArgs();
const N = 512;

// ---- page helpers ----

const paint = (page, fn, arg) => page.evaluate(fn, arg);
const message = (page) => page.textContent("#stMessage");
const isError = (page) => page.$eval("#stMessage", (m) => m.classList.contains("error"));

// Client coordinates of the centre of canvas pixel (x, y).
async function at(page, x, y) {
  const r = await page.$eval("#stPaint", (c) => { const b = c.getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; });
  return [r[0] + (x + 0.5) / N * r[2], r[1] + (y + 0.5) / N * r[3]];
}

async function click(page, x, y, modifiers) {
  const [cx, cy] = await at(page, x, y);
  if (modifiers) for (const m of modifiers) await page.keyboard.down(m);
  await page.mouse.click(cx, cy);
  if (modifiers) for (const m of modifiers) await page.keyboard.up(m);
}

async function drag(page, from, to, steps = 8) {
  const [ax, ay] = await at(page, ...from);
  const [bx, by] = await at(page, ...to);
  await page.mouse.move(ax, ay);
  await page.mouse.down();
  await page.mouse.move(bx, by, { steps });
  await page.mouse.up();
}

// The flattened visible paint, one pixel or the whole array (as a plain array).
const visible = (page, x, y) => paint(page, ([x, y]) =>
  [...document.getElementById("stPaint").getContext("2d").getImageData(x, y, 1, 1).data], [x, y]);

// The pixels of every paint layer, decoded from the painter's own serialised layers.
const layerPixels = async (page) => (await page.evaluate(async () => {
  const b64 = (data) => {
    let s = "";
    for (let i = 0; i < data.length; i += 0x8000) s += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return btoa(s);
  };
  const out = [];
  for (const l of window.VantorelPaint.projectLayers()) {
    const bytes = Uint8Array.from(atob(l.png), (c) => c.charCodeAt(0));
    const bmp = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
    const c = document.createElement("canvas");
    c.width = bmp.width; c.height = bmp.height;
    const g = c.getContext("2d");
    g.drawImage(bmp, 0, 0);
    out.push({ name: l.name, blend: l.blend, opacity: l.opacity, visible: l.visible, w: bmp.width, data: b64(g.getImageData(0, 0, bmp.width, bmp.height).data) });
  }
  return out;
})).map((l) => ({ ...l, data: Buffer.from(l.data, "base64") }));
const px = (layer, x, y) => [...layer.data.subarray((y * N + x) * 4, (y * N + x) * 4 + 4)];

// A 512 × 512 layer record whose pixels `draw(x, y)` gives as [r, g, b, a] (built in the page).
const fixture = (page, name, drawSrc) => page.evaluate(([name, drawSrc]) => {
  const draw = new Function("x", "y", drawSrc);
  const c = document.createElement("canvas");
  c.width = 512; c.height = 512;
  const g = c.getContext("2d");
  const img = g.createImageData(512, 512);
  for (let y = 0; y < 512; y++) for (let x = 0; x < 512; x++) img.data.set(draw(x, y), (y * 512 + x) * 4);
  g.putImageData(img, 0, 0);
  return { name, visible: true, opacity: 1, blend: "normal", png: c.toDataURL("image/png").split(",")[1] };
}, [name, drawSrc]);

async function setValue(page, id, value) {
  await page.$eval("#" + id, (e, v) => {
    e.value = v;
    e.dispatchEvent(new Event("input", { bubbles: true }));
    e.dispatchEvent(new Event("change", { bubbles: true }));
  }, String(value));
}

async function tool(page, name) { await page.click(`#stPaintToolbar [data-paint-tool="${name}"]`); }

// Starts each case from one empty layer, default settings and no selection.
async function fresh(page, layers) {
  await page.evaluate((docs) => window.VantorelPaint.load(docs || [], ""), layers || []);
  for (const id of ["stMirrorX", "stMirrorY", "stShapeFill"]) await page.setChecked("#" + id, false);
  await page.click("#stDeselect");
  await setValue(page, "stBrushOpacity", 100);
  await setValue(page, "stBrushHardness", 75);
  await setValue(page, "stFillTolerance", 24);
  await setValue(page, "stBrushSize", 11);
  await page.fill("#stStampText", "");
}

const state = (page) => page.evaluate(() => ({ ...window.VantorelPaint.state }));

// ---- cases ----

const cases = [
  ["the workspace opens with its tools, starting values and view controls", async ({ page }) => {
    assert.equal(await page.textContent("#stPaintMode"), "Close Paint Workspace");
    assert.equal(await page.isVisible("#stPaintHelp"), true);
    assert.equal(await page.isVisible("#stViewControls"), true);
    assert.equal(await page.isVisible(".st-left"), false, "side columns hidden while painting");
    const tools = await page.$$eval("#stPaintToolbar [data-paint-tool]", (b) => b.map((x) => [x.dataset.paintTool, x.textContent, x.title]));
    assert.deepEqual(tools.map((t) => t[0]), ["pencil", "brush", "eraser", "spray", "line", "rect", "ellipse", "bucket", "gradient", "eyedropper", "marquee", "text"]);
    assert.deepEqual(tools[7], ["bucket", "▣ Fill", "Contiguous flood fill (G)"]);
    const st = await state(page);
    assert.deepEqual([st.painting, st.layers, st.selected, st.tool, st.zoom, st.selection], [true, 1, 0, "brush", 1, null]);
    for (const [id, want] of [["stPaintColor", "#d1a65d"], ["stPaintColor2", "#131e2b"], ["stBrushSize", "11"], ["stOffsetX", "32"], ["stAdjustAmount", "25"]]) {
      assert.equal(await page.inputValue("#" + id), want, id);
    }
    for (const [id, want] of [["stBrushSizeLabel", "11px"], ["stAdjustValue", "+25"], ["stSelectionInfo", "No selection"], ["stCoords", "X:— Y:—"]]) {
      assert.equal(await page.textContent("#" + id), want, id);
    }
    // The tool keys, case-insensitive, but not while typing in a field.
    await page.keyboard.press("Shift+G");
    assert.equal((await state(page)).tool, "bucket");
    await page.click("#stStampText");
    await page.keyboard.press("p");
    assert.equal((await state(page)).tool, "bucket");
    await page.click("#stPaintHelp h3");
    await page.keyboard.press("p");
    assert.equal((await state(page)).tool, "pencil");
    await assertClean(page);
  }],

  ["a stroke paints; previews leave the paint out while painting; export and saved recipes carry it", async ({ page }) => {
    await fresh(page);
    await setValue(page, "stPaintColor", "#ff0000");
    await tool(page, "pencil");
    const preview = page.waitForRequest((r) => r.url().endsWith("/api/studio/preview"));
    await drag(page, [100, 100], [300, 100]);
    for (const x of [100, 200, 300]) assert.deepEqual(await visible(page, x, 100), [255, 0, 0, 255], "stroke at " + x);
    assert.deepEqual(await visible(page, 200, 130), [0, 0, 0, 0], "nothing beside the stroke");
    assert.match(await page.textContent("#stCoords"), /^X:\d+ Y:\d+$/);
    const sent = (await preview).postDataJSON();
    assert.equal(sent.paintPNG || "", "");
    assert.deepEqual(sent.paintLayers || [], []);

    const download = page.waitForEvent("download");
    await page.click("#stPaintSave");
    const saved = JSON.parse(fs.readFileSync(await (await download).path(), "utf8"));
    assert.ok(saved.recipe.paintPNG.length > 100, "saved recipe holds the flattened paint");
    assert.equal(saved.recipe.paintLayers.length, 1);
    assert.equal(saved.recipe.paintLayers[0].name, "Paint 1");

    let exported = null;
    await page.route("**/api/studio/export", async (route) => {
      exported = route.request().postDataJSON();
      await route.fulfill({ status: 200, contentType: "application/zip", body: Buffer.from("PK\x05\x06" + "\0".repeat(18), "binary") });
    });
    await page.click("#stPaintExport");
    await waitFor(() => exported !== null, { what: "the export request" });
    await page.unroute("**/api/studio/export");
    assert.equal(exported.single.paintPNG, saved.recipe.paintPNG);
    assert.equal(exported.single.paintLayers.length, 1);
    await assertClean(page);
  }],

  ["mirror X and Y stamp at the mirrored points", async ({ page }) => {
    const table = [
      [false, false, [[100, 60]]],
      [true, false, [[100, 60], [411, 60]]],
      [false, true, [[100, 60], [100, 451]]],
      [true, true, [[100, 60], [411, 60], [100, 451], [411, 451]]],
    ];
    const all = [[100, 60], [411, 60], [100, 451], [411, 451]];
    for (const [mx, my, painted] of table) {
      await fresh(page);
      await tool(page, "pencil");
      await setValue(page, "stBrushSize", 4);
      await page.setChecked("#stMirrorX", mx);
      await page.setChecked("#stMirrorY", my);
      await click(page, 100, 60);
      for (const [x, y] of all) {
        const want = painted.some(([a, b]) => a === x && b === y);
        assert.equal((await visible(page, x, y))[3] > 0, want, `mirror ${mx}/${my} at ${x},${y}`);
      }
      assert.equal((await visible(page, 256, 256))[3], 0);
    }
    await assertClean(page);
  }],

  ["flood fill: tolerance decides the region; the fill colour on its own pixel changes nothing", async ({ page }) => {
    // Left half rgb(10,10,10), right half rgb(12,10,10): a difference of 2 in one channel.
    const doc = await fixture(page, "halves", "return x < 256 ? [10, 10, 10, 255] : [12, 10, 10, 255];");
    for (const [tolerance, rightFilled] of [[0, false], [1, true]]) {
      await fresh(page, [doc]);
      await setValue(page, "stFillTolerance", tolerance);
      await setValue(page, "stPaintColor", "#ff8000");
      await tool(page, "bucket");
      await click(page, 20, 20);
      const [layer] = await layerPixels(page);
      assert.deepEqual(px(layer, 0, 511), [255, 128, 0, 255], "tolerance " + tolerance);
      assert.deepEqual(px(layer, 255, 0), [255, 128, 0, 255]);
      assert.deepEqual(px(layer, 400, 300), rightFilled ? [255, 128, 0, 255] : [12, 10, 10, 255], "tolerance " + tolerance);
    }
    // The brush opacity gives the fill's alpha, replacing (not blending) the pixels.
    await fresh(page, [doc]);
    await setValue(page, "stBrushOpacity", 50);
    await setValue(page, "stPaintColor", "#ff8000");
    await click(page, 20, 20);
    assert.equal(px((await layerPixels(page))[0], 20, 20)[3], 128);
    // Inside a selection the fill stops at its edge.
    await fresh(page, [doc]);
    await setValue(page, "stPaintColor", "#ff8000");
    await tool(page, "marquee");
    await drag(page, [10, 10], [50, 50]);
    assert.equal(await page.textContent("#stSelectionInfo"), "40×40 selected");
    await tool(page, "bucket");
    await click(page, 20, 20);
    let [layer] = await layerPixels(page);
    assert.deepEqual(px(layer, 49, 49), [255, 128, 0, 255]);
    assert.deepEqual(px(layer, 50, 50), [10, 10, 10, 255]);
    // A second click on the filled pixel: no pixel changes and no history step is added.
    await page.click("#stDeselect");
    const before = layer.data;
    await click(page, 20, 20);
    [layer] = await layerPixels(page);
    assert.deepEqual(layer.data, before);
    await page.evaluate(() => window.VantorelPaint.undo());
    assert.deepEqual(px((await layerPixels(page))[0], 20, 20), [10, 10, 10, 255], "one undo goes back before the first fill");
    await assertClean(page);
  }],

  ["after 30 changes undo reaches only the last 24 states; redo walks forward again", async ({ page }) => {
    await fresh(page);
    await tool(page, "pencil");
    await setValue(page, "stBrushSize", 2);
    for (let i = 0; i < 30; i++) await click(page, 10 + i * 12, 10);
    let undos = 0;
    while (!(await page.isDisabled("#stUndo")) && undos < 40) {
      await page.evaluate(() => window.VantorelPaint.undo());
      undos++;
    }
    assert.equal(undos, 23);
    // The oldest state left is the one after the seventh dot.
    for (let i = 0; i < 30; i++) assert.equal((await visible(page, 10 + i * 12, 10))[3] > 0, i < 7, "dot " + (i + 1));
    assert.equal(await page.isDisabled("#stRedo"), false);
    await page.click("#stPaintHelp h3");
    await page.keyboard.press("Control+Y");
    await waitFor(async () => (await visible(page, 10 + 7 * 12, 10))[3] > 0, { what: "redo by key" });
    await page.keyboard.press("Control+Shift+Z");
    await waitFor(async () => (await visible(page, 10 + 8 * 12, 10))[3] > 0, { what: "redo by Ctrl+Shift+Z" });
    await page.keyboard.press("Control+Z");
    await waitFor(async () => (await visible(page, 10 + 8 * 12, 10))[3] === 0, { what: "undo by key" });
    await assertClean(page);
  }],

  ["layer stack: add up to 12, duplicate, reorder, merge down, delete the only layer", async ({ page }) => {
    await fresh(page);
    await tool(page, "pencil");
    await setValue(page, "stPaintColor", "#0000ff");
    await click(page, 30, 30);
    await page.click("#stPaintDuplicate");
    assert.deepEqual((await layerPixels(page)).map((l) => l.name), ["Paint 1", "Paint 1 copy"]);
    assert.deepEqual(px((await layerPixels(page))[1], 30, 30), [0, 0, 255, 255]);
    await page.click("#stPaintAdd");
    assert.equal((await state(page)).selected, 2);
    assert.equal((await layerPixels(page))[2].name, "Paint 3");
    await page.click("#stPaintDown");
    assert.deepEqual((await layerPixels(page)).map((l) => l.name), ["Paint 1", "Paint 3", "Paint 1 copy"]);
    // The list shows the top first, with opacity and blend.
    assert.deepEqual(await page.$$eval("#stPaintLayerList .st-plname", (e) => e.map((x) => x.textContent)), ["Paint 1 copy", "Paint 3", "Paint 1"]);
    assert.equal(await page.textContent("#stPaintLayerList .st-plinfo"), "100% · normal");
    // Merge "Paint 3" (empty, selected) down: one layer fewer, the lower one selected.
    await page.click("#stPaintMerge");
    assert.deepEqual((await layerPixels(page)).map((l) => l.name), ["Paint 1", "Paint 1 copy"]);
    assert.equal((await state(page)).selected, 0);
    await page.evaluate(() => performance.setResourceTimingBufferSize(100000));
    for (let i = 2; i < 12; i++) await page.click("#stPaintAdd");
    const added = await page.evaluate(() => performance.now());
    assert.equal((await state(page)).layers, 12);
    for (const id of ["stPaintAdd", "stPaintDuplicate"]) {
      await page.evaluate(() => window.VantorelStudio.setNotice(""));
      await page.click("#" + id);
      assert.equal(await message(page), "Maximum 12 paint layers.", id);
      assert.equal(await isError(page), true);
      assert.equal((await state(page)).layers, 12);
    }
    // The preview the last added layer asked for arrives after the refusals, which stay.
    await waitFor(() => page.evaluate((added) => performance.getEntriesByType("resource")
      .some((e) => e.name.endsWith("/api/studio/preview") && e.startTime > added && e.responseEnd > 0) &&
      document.getElementById("stPreviewState").textContent === "PREVIEW READY", added), { what: "the preview of the added layers" });
    assert.equal(await message(page), "Maximum 12 paint layers.");
    assert.equal(await isError(page), true);
    await page.click("#stCopySelection");
    assert.equal(await message(page), "Selected pixels copied internally. Paste creates a new layer.");
    await page.click("#stPasteSelection");
    assert.equal(await message(page), "Maximum 12 paint layers.");

    await fresh(page);
    await click(page, 40, 40);
    assert.equal(await page.evaluate(() => window.VantorelPaint.hasPaint()), true);
    await page.click("#stPaintDelete");
    assert.equal((await state(page)).layers, 1);
    assert.equal(await page.evaluate(() => window.VantorelPaint.hasPaint()), false);
    assert.equal(await page.evaluate(() => window.VantorelPaint.compositeData()), "");
    assert.equal(await page.$$eval("#stPaintLayerList .st-player", (e) => e.length), 1);
    await assertClean(page);
  }],

  ["a recipe with 14 paint layers loads 12; odd blends and opacities fall back; a broken PNG stays empty", async ({ page }) => {
    const dot = await fixture(page, "x", "return x === 5 && y === 5 ? [0, 200, 0, 255] : [0, 0, 0, 0];");
    const layers = Array.from({ length: 14 }, (_, i) => ({ ...dot, name: "L" + (i + 1) }));
    layers[1].blend = "softlight";
    layers[2].blend = "screen";
    layers[3].opacity = 7;
    layers[4].visible = false;
    layers[5].png = "bm90IGEgcG5n";
    layers[6].name = "";
    const recipe = await page.evaluate(() => window.VantorelStudio.config(false));
    recipe.paintLayers = layers;
    const file = { name: "many.vantorel.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify({ app: "Vantorel", version: "1.4.4", recipe })) };
    await page.setInputFiles("#stLoadProject", file);
    await waitFor(async () => (await state(page)).layers === 12, { what: "the recipe's layers" });
    await page.waitForFunction(() => window.VantorelPaint.projectLayers()[11].name === "L12");
    const got = await layerPixels(page);
    assert.deepEqual(got.map((l) => l.name), ["L1", "L2", "L3", "L4", "L5", "L6", "Paint layer", "L8", "L9", "L10", "L11", "L12"]);
    assert.deepEqual(got.slice(0, 4).map((l) => l.blend), ["normal", "normal", "screen", "normal"]);
    assert.equal(got[3].opacity, 1);
    assert.equal(got[4].visible, false);
    assert.deepEqual(px(got[0], 5, 5), [0, 200, 0, 255]);
    assert.equal(got[5].data.some((v) => v !== 0), false, "the broken layer is empty");
    assert.equal(await page.isDisabled("#stUndo"), true, "loading starts the history again");
    await assertClean(page);
  }],

  ["wrap offset: ±512 changes nothing, 32 moves the rightmost 32 columns to the left edge", async ({ page }) => {
    const doc = await fixture(page, "cols", "return [x & 255, y & 255, x >> 8, 255];");
    const table = [[512, 0], [-512, 0], [32, 0], [-3, 7]];
    for (const [dx, dy] of table) {
      await fresh(page, [doc]);
      await setValue(page, "stOffsetX", dx);
      await setValue(page, "stOffsetY", dy);
      await page.click("#stApplyOffset");
      const [layer] = await layerPixels(page);
      for (const [x, y] of [[0, 0], [31, 9], [32, 100], [511, 511], [200, 300]]) {
        const sx = ((x - dx) % N + N) % N, sy = ((y - dy) % N + N) % N;
        assert.deepEqual(px(layer, x, y), [sx & 255, sy & 255, sx >> 8, 255], `offset ${dx},${dy} at ${x},${y}`);
      }
    }
    // Rotate 90° clockwise: the top-left corner goes to the top-right.
    await fresh(page, [doc]);
    await page.click("#stRotatePaint");
    const [turned] = await layerPixels(page);
    assert.deepEqual(px(turned, 511, 0), [0, 0, 0, 255]);
    assert.deepEqual(px(turned, 511 - 9, 31), [31, 9, 0, 255]);
    await assertClean(page);
  }],

  ["flips mirror the selection only", async ({ page }) => {
    const doc = await fixture(page, "cols", "return [x & 255, y & 255, x >> 8, 255];");
    await fresh(page, [doc]);
    await tool(page, "marquee");
    await drag(page, [10, 20], [30, 40]);
    await page.click("#stFlipH");
    let [layer] = await layerPixels(page);
    assert.deepEqual(px(layer, 10, 25), [29, 25, 0, 255]);
    assert.deepEqual(px(layer, 9, 25), [9, 25, 0, 255]);
    await page.click("#stSelectAll");
    await page.click("#stFlipV");
    [layer] = await layerPixels(page);
    assert.deepEqual(px(layer, 100, 0), [100, 511 & 255, 0, 255]);
    await page.keyboard.press("Escape");
    assert.equal(await page.textContent("#stSelectionInfo"), "No selection");
    await assertClean(page);
  }],

  ["the pixel grid has 64 cells per side at 400 % and 512 from 500 %", async ({ page }) => {
    await page.click("#stFitCanvas");
    await page.setChecked("#stShowGrid", true);
    for (const [zoom, cells] of [[100, 64], [400, 64], [475, 64], [500, 512], [800, 512]]) {
      await setValue(page, "stCanvasZoom", zoom);
      assert.equal(await page.textContent("#stZoomLabel"), zoom + "%");
      const found = await page.evaluate(() => {
        const grid = document.getElementById("stPixelGrid");
        const row = Math.floor(grid.height / 2) + 3;
        const data = grid.getContext("2d").getImageData(0, row, grid.width, 1).data;
        const lines = [];
        for (let x = 0; x < grid.width; x++) if (data[x * 4 + 3] > 0 && !(data[x * 4 - 1] > 0)) lines.push(x);
        const gaps = lines.slice(1).map((v, i) => v - lines[i]);
        return { board: document.getElementById("stArtboard").getBoundingClientRect().width, gaps };
      });
      const step = found.board / cells;
      assert.ok(found.gaps.length >= 2, "lines visible at " + zoom);
      for (const g of found.gaps) assert.ok(Math.abs(g - step) <= 1, `zoom ${zoom}: gap ${g}, cell ${step}`);
    }
    await page.setChecked("#stShowGrid", false);
    assert.equal(await page.isVisible("#stPixelGrid"), false);
    await page.click("#stFitCanvas");
    assert.equal(await page.textContent("#stZoomLabel"), "100%");
    await assertClean(page);
  }],

  ["import: a 100 × 50 image is stretched to the canvas; big and broken files are refused", async ({ page }) => {
    await fresh(page);
    const png = Buffer.from(await page.evaluate(() => {
      const c = document.createElement("canvas");
      c.width = 100; c.height = 50;
      const g = c.getContext("2d");
      g.fillStyle = "#ff0000"; g.fillRect(0, 0, 50, 50);
      g.fillStyle = "#0000ff"; g.fillRect(50, 0, 50, 50);
      return c.toDataURL("image/png").split(",")[1];
    }), "base64");
    await page.setInputFiles("#stImportPaint", { name: "a-very-long-layer-name-for-an-import.png", mimeType: "image/png", buffer: png });
    await waitFor(async () => (await state(page)).layers === 2, { what: "the imported layer" });
    const layer = (await layerPixels(page))[1];
    assert.equal(layer.name, "a-very-long-layer-name-for-an-");
    for (const [x, y, want] of [[0, 0, [255, 0, 0, 255]], [250, 511, [255, 0, 0, 255]], [262, 0, [0, 0, 255, 255]], [511, 511, [0, 0, 255, 255]]]) {
      assert.deepEqual(px(layer, x, y), want, `${x},${y}`);
    }
    // Files made in the page: [size in bytes, contents], the message.
    const table = [[6 * 1024 * 1024 + 1, "", "Choose an image under 6 MB."], [12, "not an image", "Could not import image."]];
    for (const [size, text, want] of table) {
      // The import's own preview is answered first, so that its notice cannot replace the refusal.
      await page.waitForTimeout(300);
      await page.waitForFunction(() => document.getElementById("stPreviewState").textContent !== "RENDERING...");
      await page.evaluate(() => window.VantorelStudio.setNotice(""));
      await page.$eval("#stImportPaint", (input, [size, text]) => {
        const bytes = new Uint8Array(size);
        bytes.set(new TextEncoder().encode(text));
        const dt = new DataTransfer();
        dt.items.add(new File([bytes], "bad.png", { type: "image/png" }));
        input.files = dt.files;
        input.dispatchEvent(new Event("change", { bubbles: true }));
      }, [size, text]);
      // The message and its error colour are read together: a preview reply may replace it later.
      await waitFor(() => page.$eval("#stMessage", (m, want) => m.textContent === want && m.classList.contains("error"), want), { what: want });
      assert.equal((await state(page)).layers, 2);
    }
    await assertClean(page);
  }],

  ["the text stamp writes the field's text, and \"Vantorel\" when it is empty", async ({ page }) => {
    const stampWith = async (text) => {
      await fresh(page);
      await page.fill("#stStampText", text);
      await tool(page, "text");
      await click(page, 40, 200);
      return (await layerPixels(page))[0].data;
    };
    const empty = await stampWith("");
    const blank = await stampWith("   ");
    const named = await stampWith("Vantorel");
    const other = await stampWith("Quake");
    assert.ok(empty.some((v) => v > 0), "something was written");
    assert.deepEqual(empty, named);
    assert.deepEqual(blank, named);
    assert.notDeepEqual(other, named);
    await assertClean(page);
  }],

  ["adjustments follow their arithmetic and report what they did", async ({ page }) => {
    const src = "return (x + y) % 3 === 0 ? [0, 0, 0, 0] : [(x * 7) & 255, (y * 5) & 255, 90, 255];";
    const pixel = (x, y) => ((x + y) % 3 === 0 ? [0, 0, 0, 0] : [(x * 7) & 255, (y * 5) & 255, 90, 255]);
    const clamp = (v) => Math.round(Math.min(255, Math.max(0, v)));
    const grain = (a) => (x, y) => {
      const p = pixel(x, y);
      if (p[3] === 0) return p;
      const n = ((197 * x + 233 * y + 131 * x * y) % 97) / 96 - 0.5;
      return [...p.slice(0, 3).map((v) => clamp(v + n * Math.abs(a) * 2)), 255];
    };
    const poster = (a) => (x, y) => {
      const p = pixel(x, y);
      if (p[3] === 0) return p;
      const steps = Math.max(2, Math.round(16 - 0.13 * Math.abs(a)));
      return [...p.slice(0, 3).map((v) => Math.round(Math.round(v / 255 * (steps - 1)) * 255 / (steps - 1))), 255];
    };
    const sharp = (a) => (x, y) => {
      const p = pixel(x, y);
      if (p[3] === 0) return p;
      const m = 1.25 * Math.abs(a) / 100;
      const at = (u, v) => pixel(Math.min(511, Math.max(0, u)), Math.min(511, Math.max(0, v)));
      return [0, 1, 2].map((c) => clamp((1 + 4 * m) * p[c] - m * (at(x - 1, y)[c] + at(x + 1, y)[c] + at(x, y - 1)[c] + at(x, y + 1)[c]))).concat(255);
    };
    const table = [["noise", 60, grain], ["noise", -35, grain], ["posterize", 100, poster], ["posterize", 25, poster], ["sharpen", 40, sharp]];
    const doc = await fixture(page, "base", src);
    for (const [type, amount, expect] of table) {
      await fresh(page, [doc]);
      await page.selectOption("#stAdjustType", type);
      await setValue(page, "stAdjustAmount", amount);
      await page.click("#stApplyAdjust");
      assert.equal(await message(page), type + " applied to base.");
      const [layer] = await layerPixels(page);
      for (const [x, y] of [[0, 0], [1, 0], [0, 511], [37, 201], [511, 510], [300, 301], [5, 7]]) {
        assert.deepEqual(px(layer, x, y), expect(amount)(x, y), `${type} ${amount} at ${x},${y}`);
      }
    }
    assert.equal(await page.textContent("#stAdjustValue"), "+40");
    await assertClean(page);
  }],

  ["sampling takes the visible colour into primary or secondary", async ({ page }) => {
    const doc = await fixture(page, "solid", "return [18, 52, 86, 255];");
    await fresh(page, [doc]);
    await tool(page, "eyedropper");
    await click(page, 100, 100, ["Shift"]);
    assert.equal(await page.inputValue("#stPaintColor2"), "#123456");
    assert.equal(await message(page), "Sampled #123456 into secondary paint color.");
    assert.equal((await state(page)).tool, "brush");
    await tool(page, "rect");
    await click(page, 50, 50, ["Alt"]);
    assert.equal(await page.inputValue("#stPaintColor"), "#123456");
    assert.equal(await message(page), "Sampled #123456 into primary paint color.");
    assert.equal((await state(page)).tool, "rect");
    await assertClean(page);
  }],

  ["the paint laid over the render by the server has the painted colours", async ({ page }) => {
    await fresh(page);
    await setValue(page, "stPaintColor", "#2080c0");
    await page.setChecked("#stShapeFill", true);
    await tool(page, "rect");
    await drag(page, [100, 100], [220, 180]);
    await setValue(page, "stPaintColor", "#e0c010");
    await tool(page, "ellipse");
    await drag(page, [300, 300], [460, 420]);
    // With the workspace closed the next preview carries the flattened paint.
    const preview = page.waitForRequest((r) => r.url().endsWith("/api/studio/preview") && !!(r.postDataJSON() || {}).paintPNG);
    await page.click("#stPaintMode");
    assert.equal((await (await (await preview).response()).status()), 200);
    await page.waitForFunction(() => document.getElementById("stPreviewState").textContent === "PREVIEW READY");
    const read = await page.evaluate(() => {
      const img = document.getElementById("stPreviewImg");
      const c = document.createElement("canvas");
      c.width = img.naturalWidth; c.height = img.naturalHeight;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      const at = (x, y) => [...g.getImageData(x, y, 1, 1).data];
      return { size: img.naturalWidth, rect: at(150, 140), ellipse: at(380, 360), outside: at(60, 450) };
    });
    assert.equal(read.size, 512);
    assert.deepEqual(read.rect, [0x20, 0x80, 0xc0, 255]);
    assert.deepEqual(read.ellipse, [0xe0, 0xc0, 0x10, 255]);
    assert.notDeepEqual(read.outside, [0x20, 0x80, 0xc0, 255]);
    assert.equal(await page.isVisible("#stPaint"), false);
    assert.equal(await page.textContent("#stPaintMode"), "Open Paint Workspace");
    await page.click("#stPaintMode");
    await assertClean(page);
  }],
];

run("paint", process.env.PAINT_CASE ? cases.filter(([name]) => name.includes(process.env.PAINT_CASE)) : cases, {
  async setup() {
    const server = await startServer(binary, ["-no-browser", "-port", "0"]);
    const browser = await launchBrowser();
    const page = await openPage(browser, server.url);
    const errors = [];
    page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
    page.on("dialog", (d) => d.dismiss());
    page.problems = ((orig) => async () => [...(await orig()), ...errors.map((e) => "console error: " + e)])(page.problems);
    await page.click("#openStudio");
    await page.waitForFunction(() => document.getElementById("stPreviewState").textContent === "PREVIEW READY");
    await page.click("#stPaintMode");
    return { server, browser, page };
  },
  async teardown({ server, browser }) {
    await browser.close();
    await server.stop();
  },
});
