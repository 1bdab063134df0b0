// Contextual help and colour sampling: the tooltip (which text, when shown and hidden, where it is
// placed), sampling from the studio's texture into its colour fields, and sampling from the
// viewer's texture into the clipboard or the studio.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { binaryFromArgs, tempDir, launchBrowser, startServer, openPage, assertClean, run, waitFor } from "./support/harness.mjs";
import { png } from "./support/formats.mjs";

const binary = binaryFromArgs();

const ERROR_COLOR = "rgb(241, 139, 155)";
const NOTICE_COLOR = "rgb(161, 216, 201)";

// Every control that has a help text of its own, in the order of the help table.
const HELP_IDS = ("openStudio localTab remoteTab browseBtn openBtn pathInput search sort sourceFilter formatFilter " +
  "folderSearch homeRemote zoom tileBtn smoothBtn mip resetView savePNG saveOriginal stReturn stName stStyle stTheme " +
  "stSize stSeed stWear stGrime stAccent stBaseColor stShadowColor stHighlightColor stAccentColor stRustColor stColorMix " +
  "stShufflePalette stResetPalette stBlank stSurprise stImport stAddType stAddLayer stClearLayers stLayerType " +
  "stLayerColor stLayerBlend stLayerOpacity stLayerScale stLayerWidth stLayerAngle stLayerSeed stLayerX stLayerY " +
  "stLayerUp stLayerDown stLayerClone stLayerDelete stTile stPaintMode stFocusPaint stZoomOut stZoomIn stCanvasZoom " +
  "stFitCanvas stShowGrid stPixelMode stPaintColor stPaintColor2 stBrushSize stBrushOpacity stBrushHardness " +
  "stFillTolerance stMirrorX stMirrorY stShapeFill stUndo stRedo stClearPaint stPaintSave stPaintExport stSelectAll " +
  "stDeselect stCopySelection stCutSelection stPasteSelection stFlipH stFlipV stStampText stPaintAdd stPaintDuplicate " +
  "stPaintUp stPaintDown stPaintMerge stPaintDelete stImportPaint stPaintLayerOpacity stPaintLayerBlend stAdjustType " +
  "stAdjustAmount stApplyAdjust stRotatePaint stOffsetX stOffsetY stApplyOffset stSaveProject stLoadProject stWal " +
  "stExportOne stExport8 stExport48 stExportCreative stExportArchitecture stContents stValue stAnim stCancelPick " +
  "viewerPick viewerCopy viewerSampleTarget viewerToStudio density treeClear paletteFile paletteUse palettePath " +
  "palettePathUse paletteChoose actualBtn backToGrid problemSummary paletteSummary").split(" ");

// Texts the users know by heart: they must read exactly so.
const FIXED_HELP = {
  openBtn: "Scan the directory typed above. Scans PAK, PKZ, ZIP and loose textures.",
  mip: "Preview the selected WAL mip level. Quake II stores four resolutions.",
  stAddLayer: "Add the chosen geometry effect above existing layers (maximum 16).",
  stColorMix: "0% uses the theme palette; 100% uses your five selected colors. Editing a color automatically enables mixing.",
  stCanvasZoom: "Precision canvas zoom: 50–1600%. Wheel zooms; Space + drag or middle-button drag pans while painting.",
  stBrushSize: "Brush diameter in 512 × 512 master pixels, not screen pixels.",
  stUndo: "Undo the most recent paint-layer edit. Shortcut: Ctrl+Z.",
  stImportPaint: "Import an image into a new paint layer (up to 6 MB).",
  stAdjustAmount: "Strength of the selected image adjustment, from −100 to +100.",
  stValue: "Surface light value associated with SURF_LIGHT; changes require recompiling the map.",
  stCancelPick: "Stop color sampling without changing the selected color.",
  viewerPick: "Sample an exact pixel from the viewed Quake II texture. Works with local and TastySpleen textures; tile preview is disabled while sampling.",
  viewerToStudio: "Open Studio and apply this sampled color to the selected material or paint channel.",
};

const TOOL_HELP = {
  pencil: "Pencil (P): hard-edged strokes for pixel work.",
  brush: "Brush (B): adjustable soft or hard circular strokes.",
  eraser: "Eraser (E): remove pixels only from the selected paint layer.",
  spray: "Spray (A): scatter small opaque marks to create fine speckles.",
  line: "Line (L): drag between two points to draw a straight line.",
  rect: "Rectangle (R): outline or filled rectangle; use Filled shapes checkbox.",
  ellipse: "Ellipse (O): outline or filled ellipse; use Filled shapes checkbox.",
  bucket: "Fill (G): flood a connected area of similar-colored pixels; adjust tolerance.",
  gradient: "Gradient (D): drag between two points for primary-to-secondary color blend.",
  eyedropper: "Eyedropper (I): click any visible color to set primary; Shift+click sets secondary. Alt+click temporarily samples without changing tools.",
  marquee: "Selection (M): drag a rectangular paint mask. Esc clears selection.",
  text: "Text (T): stamp the text entered below; text becomes raster pixels.",
};

const FLAG_HELP = {
  1: "Light: compile-time emissive surface. Requires a light value and map recompile.",
  2: "Slick: affects brush friction in compiled maps.",
  4: "Sky: mark a brush face as sky in compiled maps.",
  8: "Warp: special fluid or turbulent surface behavior.",
  16: "Trans33: render translucent at approximately 33% opacity.",
  32: "Trans66: render translucent at approximately 66% opacity.",
  64: "Flowing: flowing texture coordinates in the engine.",
  128: "No draw: suppress visible rendering for that brush surface.",
};

// The pick buttons' fields and the names the sampling texts give them.
const PICK_NAMES = {
  stBaseColor: "Base", stShadowColor: "Shadows", stHighlightColor: "Highlights", stAccentColor: "Accent",
  stRustColor: "Wear tint", stLayerColor: "Geometry layer", stPaintColor: "Primary paint", stPaintColor2: "Secondary paint",
};

// ---- fixtures ----

// Column x of the wide texture has this colour, so a sample names its column.
const wideColor = (x) => [x * 4, 255 - x * 4, 40 + (x % 3) * 60, 255];
const hex = (rgb) => "#" + rgb.slice(0, 3).map((v) => v.toString(16).padStart(2, "0")).join("");

function buildTextures(root) {
  const dir = path.join(root, "baseq2", "textures", "ux");
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, "wide.png"), png(64, 16, (x) => wideColor(x)));
  fs.writeFileSync(path.join(dir, "tall.png"), png(8, 64, (x, y) => [200, y * 4, 30, 255]));
  fs.writeFileSync(path.join(dir, "broken.wal"), Buffer.from("too short to be a texture"));
}

// Decodes an 8-bit RGB or RGBA PNG (as the server writes them) into rows of pixels, to know a
// picture's colours without asking the page.
function decodePNG(buf) {
  let o = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (o < buf.length) {
    const len = buf.readUInt32BE(o), name = buf.toString("latin1", o + 4, o + 8), data = buf.subarray(o + 8, o + 8 + len);
    if (name === "IHDR") {
      width = data.readUInt32BE(0); height = data.readUInt32BE(4);
      assert.equal(data[8], 8, "8-bit PNG");
      type = data[9];
      assert.equal(data[12], 0, "not interlaced");
    } else if (name === "IDAT") idat.push(data);
    o += 12 + len;
  }
  const bpp = type === 6 ? 4 : type === 2 ? 3 : assert.fail("PNG colour type " + type);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * bpp;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? out[y * stride + i - bpp] : 0, b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = i >= bpp && y > 0 ? out[(y - 1) * stride + i - bpp] : 0;
      let p = line[i];
      if (f === 1) p += a;
      else if (f === 2) p += b;
      else if (f === 3) p += (a + b) >> 1;
      else if (f === 4) {
        const q = a + b - c, pa = Math.abs(q - a), pb = Math.abs(q - b), pc = Math.abs(q - c);
        p += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + i] = p & 255;
    }
  }
  return { width, height, at: (x, y) => [...out.subarray(y * stride + x * bpp, y * stride + x * bpp + 3)] };
}

// ---- page helpers ----

async function freshPage(ctx, options) {
  if (ctx.page) await ctx.page.context().close();
  ctx.page = await openPage(ctx.browser, ctx.server.url, options);
  return ctx.page;
}

const tooltip = (page) => page.evaluate(() => {
  const t = document.getElementById("stTooltip");
  const r = t.getBoundingClientRect();
  return { visible: t.classList.contains("visible"), text: t.textContent, left: r.left, top: r.top, width: r.width, height: r.height };
});

async function studio(page) {
  await page.click("#openStudio");
  await page.waitForFunction(() => document.getElementById("stPreviewState").textContent === "PREVIEW READY");
}

const message = (page) => page.$eval("#stMessage", (m) => ({ text: m.textContent, color: getComputedStyle(m).color }));

const pickState = (page) => page.evaluate(() => ({
  target: window.VantorelColorTools.activeTarget,
  pressed: [...document.querySelectorAll("[data-pick-color]")].filter((b) => b.getAttribute("aria-pressed") === "true")
    .map((b) => b.dataset.pickColor),
  banner: !document.getElementById("stPickBanner").classList.contains("hide"),
  instruction: document.getElementById("stPickInstruction").textContent,
  picking: document.getElementById("stDisplay").classList.contains("st-picking"),
}));

// The colours of the studio's preview as shown: the same recipe rendered once more by the server
// and decoded here.
async function previewPixels(page, server) {
  const recipe = await page.evaluate(() => window.VantorelStudio.config(true));
  const res = await fetch(server.url + "api/studio/preview", {
    method: "POST", headers: { "Content-Type": "application/json", "X-Vantorel": "1" }, body: JSON.stringify(recipe),
  });
  assert.equal(res.status, 200);
  return decodePNG(Buffer.from(await res.arrayBuffer()));
}

// A press (pointer down and up) with the primary button on an element at client coordinates that
// may lie between device pixels, such as a box's exact edge.
const pressAt = (page, selector, x, y) => page.evaluate(([sel, cx, cy]) => {
  const target = document.querySelector(sel);
  const init = { bubbles: true, cancelable: true, composed: true, clientX: cx, clientY: cy, button: 0, buttons: 1, pointerId: 1, isPrimary: true, pointerType: "mouse" };
  target.dispatchEvent(new PointerEvent("pointerdown", init));
  target.dispatchEvent(new PointerEvent("pointerup", { ...init, buttons: 0 }));
}, [selector, x, y]);

async function pickViewer(page, name) {
  await page.click(`#collection .card[title$="${name}"]`);
  await page.waitForFunction(() => document.getElementById("propDims").textContent !== "Loading...");
}

// The on-screen rectangle of the picture drawn inside the viewer's image box (fitted, centred).
const drawnPicture = (page) => page.$eval("#bigImg", (img) => {
  const r = img.getBoundingClientRect();
  const scale = Math.min(r.width / img.naturalWidth, r.height / img.naturalHeight);
  const w = img.naturalWidth * scale, h = img.naturalHeight * scale;
  return { left: r.left + (r.width - w) / 2, top: r.top + (r.height - h) / 2, width: w, height: h, scale, box: { left: r.left, top: r.top, width: r.width, height: r.height } };
});

const viewerHelp = (page) => page.textContent("#viewerSampleHelp");

// ---- cases ----

const cases = [
  ["every help key names an element of the page, with its text", async (ctx) => {
    const page = await freshPage(ctx);
    const texts = await page.evaluate((ids) => ids.map((id) => {
      const el = document.getElementById(id);
      if (!el) return [id, null];
      // The focus handler explains any element, shown or not.
      el.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
      const tip = document.getElementById("stTooltip");
      const text = tip.classList.contains("visible") ? tip.textContent : "";
      el.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
      return [id, text];
    }), HELP_IDS);
    const missing = texts.filter(([, t]) => t === null).map(([id]) => id);
    assert.deepEqual(missing, [], "ids missing from the page");
    for (const [id, text] of texts) {
      assert.ok(text.trim().length > 10, `${id} has a help text`);
      if (FIXED_HELP[id]) assert.equal(text, FIXED_HELP[id], id);
    }
    const shared = texts.filter(([id, t]) => texts.some(([other, u]) => other !== id && u === t)).map(([id]) => id);
    assert.deepEqual(shared, [], "no two controls share a text");
    // The folder picker is the server's: a Windows dialog there, zenity or kdialog elsewhere.
    const browse = texts.find(([id]) => id === "browseBtn")[1];
    assert.match(browse, /Windows folder picker on Windows/);
    assert.match(browse, /zenity or kdialog/);
    await assertClean(page);
  }],

  ["the painter's tools and the surface flags explain themselves", async (ctx) => {
    const page = await freshPage(ctx);
    const tools = await page.$$eval("[data-paint-tool]", (els) => els.map((b) => {
      b.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
      return [b.dataset.paintTool, b.getAttribute("title"), document.getElementById("stTooltip").textContent];
    }));
    assert.deepEqual(tools.map(([t]) => t).sort(), Object.keys(TOOL_HELP).sort());
    for (const [tool, title, text] of tools) {
      assert.ok(title, `${tool} has a title of its own`);
      assert.equal(text, TOOL_HELP[tool], tool);
    }
    const flags = await page.$$eval("input[data-flag]", (els) => els.map((b) => {
      b.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
      return [b.dataset.flag, document.getElementById("stTooltip").textContent];
    }));
    assert.deepEqual(Object.fromEntries(flags), FLAG_HELP);
    await assertClean(page);
  }],

  ["hovering: tool text over its title, sampling text naming its field, nothing for a control without help", async (ctx) => {
    const page = await freshPage(ctx);
    await studio(page);
    await page.click("#stAddLayer");  // the layer colour shows with a layer selected
    const hovered = [];
    const hoverPicks = async () => {
      for (const [field, name] of Object.entries(PICK_NAMES)) {
        const button = page.locator(`[data-pick-color="${field}"]`);
        if (hovered.includes(field) || !(await button.isVisible())) continue;
        await button.hover();
        const t = await tooltip(page);
        assert.equal(t.visible, true, field);
        assert.equal(t.text, `Sample a pixel from the visible canvas into ${name}. Click again or press Esc to cancel.`);
        hovered.push(field);
      }
    };
    await hoverPicks();
    await page.click("#stPaintMode");
    await page.hover('[data-paint-tool="eyedropper"]');
    assert.deepEqual(await tooltip(page).then((t) => [t.visible, t.text]), [true, TOOL_HELP.eyedropper]);
    await hoverPicks();
    assert.deepEqual(hovered.sort(), Object.keys(PICK_NAMES).sort());
    await page.hover("#stPaintLayerList .st-plname");
    assert.equal((await tooltip(page)).text, "Select the paint layer. Double-click to rename it.");
    await page.click("#stPaintMode");
    // A flag's check box has the flag's text; the words of its label have none.
    await page.hover('input[data-flag="4"]');
    assert.equal((await tooltip(page)).text, FLAG_HELP[4]);
    await page.hover('label:has(> input[data-flag="4"])', { position: { x: 40, y: 6 } });
    assert.equal((await tooltip(page)).visible, false);
    // A preset card, a button with only a title, then one with neither.
    await page.hover("#stPresets .st-preset >> nth=2");
    assert.equal((await tooltip(page)).text, "Load this construction recipe. The current unsaved texture will be replaced.");
    await page.hover("#stLayerList .st-layer-eye");
    assert.equal((await tooltip(page)).text, "Hide this layer", "a button's own title");
    await page.hover("#stLayerList .st-layer-name");
    assert.equal((await tooltip(page)).text, "Select this geometry effect for editing.");
    await page.hover("#stReturn");
    assert.equal((await tooltip(page)).text, "Go back to the texture viewer. Your recipe, layers and paint stay as they are.");
    await page.hover("#stRemoveFasteners");
    assert.equal((await tooltip(page)).visible, false);
    // Moving within the anchor keeps the tooltip; leaving it for plain page hides it.
    await page.hover("#stTile");
    const box = await page.locator("#stTile").boundingBox();
    await page.mouse.move(box.x + box.width - 3, box.y + box.height - 3);
    assert.equal((await tooltip(page)).visible, true);
    await page.hover(".st-callout", { position: { x: 5, y: 5 } });
    assert.equal((await tooltip(page)).visible, false);
    await assertClean(page);
  }],

  ["the viewer: a card shows its path; Help has nothing to say; outside the work areas only focus explains", async (ctx) => {
    const page = await freshPage(ctx);
    await page.waitForSelector("#collection .card");
    await page.hover('#collection .card[title$="wide.png"]');
    const t = await tooltip(page);
    assert.equal(t.visible, true);
    assert.match(t.text, /textures\/ux\/wide\.png$/);
    await page.hover("#helpBtn");
    assert.equal((await tooltip(page)).visible, false);
    // A control outside both work areas: hovering says nothing, focusing explains it.
    await page.evaluate(() => {
      const b = document.createElement("button");
      b.id = "outsider";
      b.title = "A control outside the work areas";
      b.style.cssText = "position:fixed;left:600px;top:400px;z-index:6000";
      b.textContent = "outside";
      document.body.append(b);
    });
    await page.hover("#outsider");
    assert.equal((await tooltip(page)).visible, false);
    await page.focus("#outsider");
    assert.deepEqual(await tooltip(page).then((x) => [x.visible, x.text]), [true, "A control outside the work areas"]);
    await assertClean(page);
  }],

  ["focus shows help, blur hides it, scrolling and resizing hide it", async (ctx) => {
    const page = await freshPage(ctx);
    await page.focus("#pathInput");
    await page.keyboard.press("Tab");
    let t = await tooltip(page);
    assert.equal(await page.evaluate(() => document.activeElement.id), "browseBtn");
    assert.equal(t.visible, true);
    assert.match(t.text, /folder dialog/);
    await page.evaluate(() => document.activeElement.blur());
    assert.equal((await tooltip(page)).visible, false);

    await studio(page);
    for (const [control, scroller] of [["#stSeed", ".st-left"], ["#stExport8", ".st-right"], ["#stSaveProject", "#stMain"]]) {
      // In view first: focusing a control out of view scrolls it in, which hides the tooltip.
      await page.$eval(control, (c) => c.scrollIntoView({ block: "center" }));
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await page.focus(control);
      assert.equal((await tooltip(page)).visible, true, control);
      await page.$eval(scroller, (s) => { s.scrollTop += s.scrollTop > 0 ? -40 : 40; });
      await page.waitForFunction(() => !document.getElementById("stTooltip").classList.contains("visible"));
    }
    await page.focus("#stSeed");
    assert.equal((await tooltip(page)).visible, true);
    await page.setViewportSize({ width: 1300, height: 880 });
    await page.waitForFunction(() => !document.getElementById("stTooltip").classList.contains("visible"));
    await assertClean(page);
  }],

  ["placement: below, kept inside on the right, above near the bottom, at 8 px in a narrow window", async (ctx) => {
    const page = await freshPage(ctx);
    const placed = async (selector) => {
      await page.focus(selector);
      const t = await tooltip(page);
      const r = await page.locator(selector).boundingBox();
      const vp = page.viewportSize();
      return { t, r, vp };
    };
    let { t, r, vp } = await placed("#openStudio");
    assert.equal(t.visible, true);
    assert.ok(t.width > 100 && t.width <= 340, "tooltip width " + t.width);
    assert.equal(t.left, r.x);
    assert.equal(t.top, r.y + r.height + 8);

    ({ t, r, vp } = await placed("#quitBtn"));  // at the right edge: the tooltip would stick out
    assert.ok(r.x + t.width > vp.width - 8);
    assert.equal(Math.round(t.left + t.width), vp.width - 8);

    // A short window, so that the asset column scrolls whatever the fonts make of its height, and
    // its last button can be brought to the bottom edge.
    await page.setViewportSize({ width: 1400, height: 520 });
    await studio(page);
    await page.$eval("#stExportArchitecture", (b) => b.scrollIntoView({ block: "end" }));
    // The column's scroll event comes with a later frame and hides any tooltip: let it pass first.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await page.waitForTimeout(150);
    ({ t, r, vp } = await placed("#stExportArchitecture"));
    assert.ok(r.y + r.height + 8 + t.height >= vp.height - 8, "the control is near the bottom");
    assert.equal(Math.round(t.top + t.height), Math.round(r.y - 8), "placed above the control");
    assert.ok(t.top >= 8);

    await page.click("#stReturn");
    await page.setViewportSize({ width: 100, height: 700 });
    ({ t, r, vp } = await placed("#openStudio"));
    assert.equal(t.visible, true);
    assert.ok(vp.width - t.width - 8 < 8, "the window is too narrow for the tooltip and both margins");
    assert.equal(t.left, 8);
    await assertClean(page);
  }],

  ["studio sampling: pick buttons arm, move and toggle; cancel and Escape end it", async (ctx) => {
    const page = await freshPage(ctx);
    await studio(page);
    await page.click('[data-pick-color="stBaseColor"]');
    assert.deepEqual(await pickState(page), {
      target: "stBaseColor", pressed: ["stBaseColor"], banner: true, picking: true,
      instruction: "Sample Base: click a visible pixel on the texture · Esc cancels",
    });
    assert.deepEqual(await message(page), { text: "Click the texture to sample Base.", color: NOTICE_COLOR });
    assert.equal(await page.$eval("#stDisplay", (d) => getComputedStyle(d).cursor), "crosshair");
    assert.equal((await tooltip(page)).visible, false, "arming hides the tooltip");

    await page.click('[data-pick-color="stRustColor"]');
    let s = await pickState(page);
    assert.deepEqual([s.target, s.pressed, s.instruction], ["stRustColor", ["stRustColor"], "Sample Wear tint: click a visible pixel on the texture · Esc cancels"]);
    assert.equal((await message(page)).text, "Click the texture to sample Wear tint.");

    await page.click('[data-pick-color="stRustColor"]');
    assert.deepEqual(await pickState(page), {
      target: null, pressed: [], banner: false, picking: false, instruction: "Sample Wear tint: click a visible pixel on the texture · Esc cancels",
    });

    // Cancel button and Escape, which goes no further (the tile inspector stays open).
    await page.click('[data-pick-color="stAccentColor"]');
    await page.click("#stCancelPick");
    assert.equal((await pickState(page)).target, null);
    assert.deepEqual(await message(page), { text: "Color sampling cancelled.", color: NOTICE_COLOR });
    await page.click("#stTile");
    await page.evaluate(() => {
      window.__escapes = 0;
      document.addEventListener("keydown", (e) => { if (e.key === "Escape") window.__escapes++; });
    });
    await page.click('[data-pick-color="stHighlightColor"]');
    await page.keyboard.press("Escape");
    assert.equal((await pickState(page)).target, null);
    assert.equal((await message(page)).text, "Color sampling cancelled.");
    assert.equal(await page.evaluate(() => window.__escapes), 0);
    assert.equal(await page.isVisible("#stTilePanel"), true);
    // Without sampling, Escape is the other scripts' key: the tile inspector closes.
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => window.__escapes), 1);
    assert.equal(await page.isVisible("#stTilePanel"), false);
    // The same through the page object.
    await page.evaluate(() => window.VantorelColorTools.armPick("stShadowColor"));
    assert.equal((await pickState(page)).target, "stShadowColor");
    await page.evaluate(() => window.VantorelColorTools.endPick());
    assert.deepEqual((await pickState(page)).pressed, []);
    await assertClean(page);
  }],

  ["studio sampling before the preview is ready is refused", async (ctx) => {
    let release;
    const gate = new Promise((r) => { release = r; });
    // Held from the page's start: the studio asks for its first preview while it loads, and a fast
    // answer would otherwise be on screen before the studio is opened.
    const page = await freshPage(ctx, {
      before: (p) => p.route("**/api/studio/preview", async (route) => { await gate; await route.continue().catch(() => {}); }),
    });
    await page.click("#openStudio");
    await page.click('[data-pick-color="stBaseColor"]');
    assert.deepEqual(await message(page), { text: "Wait until PREVIEW READY before sampling a color.", color: ERROR_COLOR });
    assert.equal((await pickState(page)).target, null);
    const failure = await page.evaluate(() => { try { return "returned " + window.VantorelColorTools.samplePixel(1, 1); } catch (e) { return e.message; } });
    assert.equal(failure, "Texture preview is not loaded yet.");
    release();
    await page.waitForFunction(() => document.getElementById("stPreviewState").textContent === "PREVIEW READY");
    await assertClean(page);
  }],

  ["a studio sample takes the preview's pixel into the field; the press reaches nothing else", async (ctx) => {
    const page = await freshPage(ctx);
    await studio(page);
    const pixels = await previewPixels(page, ctx.server);
    assert.equal(pixels.width, 512);
    // Each sample edits the recipe; the new preview's notice would replace the sampling message.
    await page.route("**/api/studio/preview", () => {});
    await page.evaluate(() => {
      window.__seen = [];
      for (const type of ["pointerdown", "mousedown", "click"]) {
        document.getElementById("stDisplay").addEventListener(type, () => window.__seen.push(type));
      }
      window.__fieldEvents = [];
      for (const type of ["input", "change"]) document.addEventListener(type, (e) => window.__fieldEvents.push(type + ":" + e.target.id));
    });
    const board = await page.locator("#stArtboard").boundingBox();
    for (const [u, v, field] of [[0.3, 0.6, "stBaseColor"], [0.02, 0.97, "stShadowColor"], [0.81, 0.12, "stAccentColor"]]) {
      await page.click(`[data-pick-color="${field}"]`);
      const mix = await page.inputValue("#stColorMix");
      await page.mouse.click(board.x + u * board.width, board.y + v * board.height);
      const want = hex(pixels.at(Math.floor(u * 512), Math.floor(v * 512)));
      assert.equal(await page.inputValue("#" + field), want, field);
      assert.deepEqual(await message(page), { text: `Sampled ${want} into ${PICK_NAMES[field]}.`, color: NOTICE_COLOR });
      assert.equal((await pickState(page)).target, null);
      if (mix === "0") assert.equal(await page.inputValue("#stColorMix"), "1", "the studio took it as a user's edit");
    }
    assert.deepEqual(await page.evaluate(() => window.__seen), []);
    assert.deepEqual(await page.evaluate(() => window.__fieldEvents),
      ["input:stBaseColor", "change:stBaseColor", "input:stShadowColor", "change:stShadowColor", "input:stAccentColor", "change:stAccentColor"]);
    // The page object samples the same picture; coordinates are clamped to it.
    const sampled = await page.evaluate(() => [[100.9, 7.2], [-5, 600], [511.99, 0]].map(([x, y]) => window.VantorelColorTools.samplePixel(x, y)));
    assert.deepEqual(sampled, [hex(pixels.at(100, 7)), hex(pixels.at(0, 511)), hex(pixels.at(511, 0))]);
    await assertClean(page);
  }],

  ["a press at the artboard's right or bottom edge is outside the texture; a failed sample changes nothing", async (ctx) => {
    const page = await freshPage(ctx);
    await studio(page);
    const pixels = await previewPixels(page, ctx.server);
    const before = await page.inputValue("#stHighlightColor");
    await page.click('[data-pick-color="stHighlightColor"]');
    const r = await page.$eval("#stArtboard", (a) => { const b = a.getBoundingClientRect(); return { left: b.left, top: b.top, right: b.right, bottom: b.bottom }; });
    const midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
    for (const [x, y] of [[r.right, midY], [midX, r.bottom], [r.left - 0.5, midY]]) {
      await pressAt(page, "#stArtboard", x, y);
      assert.deepEqual(await message(page), { text: "Click inside the texture image to sample a color.", color: ERROR_COLOR }, `${x},${y}`);
      assert.equal((await pickState(page)).target, "stHighlightColor", "still sampling");
      assert.equal(await page.inputValue("#stHighlightColor"), before);
    }
    // Just inside the right edge is the last column.
    await pressAt(page, "#stArtboard", r.right - 0.01, r.top);
    assert.equal(await page.inputValue("#stHighlightColor"), hex(pixels.at(511, 0)));

    // The picture gone (a style that needs an import): the sample fails with the reason.
    await page.click('[data-pick-color="stHighlightColor"]');
    await page.selectOption("#stStyle", "import");
    await page.waitForFunction(() => !document.getElementById("stPreviewImg").getAttribute("src"));
    const kept = await page.inputValue("#stHighlightColor");
    await pressAt(page, "#stArtboard", midX, midY);
    assert.deepEqual(await message(page), { text: "Could not sample texture: Texture preview is not loaded yet.", color: ERROR_COLOR });
    assert.equal(await page.inputValue("#stHighlightColor"), kept);
    await assertClean(page);
  }],

  ["with the paint workspace open a sample is the paint over the preview and never paints", async (ctx) => {
    const page = await freshPage(ctx);
    await studio(page);
    const pixels = await previewPixels(page, ctx.server);
    // The picture on screen stays; newer previews would only replace the messages with their own.
    await page.route("**/api/studio/preview", () => {});
    // Closed: the hidden paint canvas is not part of what is seen.
    await page.evaluate(() => {
      const g = document.getElementById("stPaint").getContext("2d");
      g.fillStyle = "#ff00ff";
      g.fillRect(0, 0, 512, 512);
    });
    assert.equal(await page.evaluate(() => window.VantorelColorTools.samplePixel(40, 40)), hex(pixels.at(40, 40)));
    await page.evaluate(() => document.getElementById("stPaint").getContext("2d").clearRect(0, 0, 512, 512));

    await page.click("#stPaintMode");
    await page.waitForFunction(() => window.VantorelPaint && window.VantorelPaint.state.painting === true);
    await page.click('[data-paint-tool="brush"]');
    await page.$eval("#stPaintColor", (c) => { c.value = "#12ab34"; c.dispatchEvent(new Event("input", { bubbles: true })); c.dispatchEvent(new Event("change", { bubbles: true })); });
    const board = await page.locator("#stArtboard").boundingBox();
    const at = (u, v) => [board.x + u * board.width, board.y + v * board.height];
    await page.mouse.move(...at(0.25, 0.25));
    await page.mouse.down();
    await page.mouse.move(...at(0.3, 0.25), { steps: 4 });
    await page.mouse.up();
    await waitFor(() => page.evaluate(() => window.VantorelPaint.hasPaint()), { what: "a painted stroke" });

    const paintBefore = await page.evaluate(() => window.VantorelPaint.compositeData());
    await page.click('[data-pick-color="stPaintColor2"]');
    await page.mouse.click(...at(0.27, 0.25));
    assert.equal(await page.inputValue("#stPaintColor2"), "#12ab34", "the paint's colour over the preview");
    assert.equal(await page.evaluate(() => window.VantorelPaint.compositeData()), paintBefore, "the press deposited no paint");
    assert.deepEqual(await message(page), { text: "Sampled #12ab34 into Secondary paint.", color: NOTICE_COLOR });

    // A press in an unpainted place gives the preview's pixel, and still paints nothing.
    await page.click('[data-pick-color="stPaintColor"]');
    await page.mouse.click(...at(0.75, 0.8));
    const want = hex(pixels.at(Math.floor(0.75 * 512), Math.floor(0.8 * 512)));
    assert.equal(await page.inputValue("#stPaintColor"), want);
    assert.equal(await page.evaluate(() => window.VantorelPaint.compositeData()), paintBefore);
    assert.equal((await message(page)).text, `Sampled ${want} into Primary paint.`);
    await assertClean(page);
  }],

  ["viewer sampling: refused without a picture, beside a tall texture, and the last column of a wide one", async (ctx) => {
    const page = await freshPage(ctx);
    await page.waitForSelector("#collection .card");
    await pickViewer(page, "broken.wal");
    await page.click("#viewerPick");
    assert.equal(await viewerHelp(page), "Choose and load a texture before sampling.");
    assert.equal(await page.getAttribute("#viewerPick", "aria-pressed"), "false");

    await pickViewer(page, "tall.png");
    await page.click("#tileBtn");
    await page.click("#viewerPick");
    assert.equal(await page.getAttribute("#preview", "class"), "viewer-sampling", "tiling is switched off");
    assert.equal(await page.getAttribute("#tileBtn", "aria-pressed"), "false");
    assert.deepEqual([await page.textContent("#viewerPick"), await page.getAttribute("#viewerPick", "aria-pressed")], ["Cancel sample", "true"]);
    assert.equal(await viewerHelp(page), "Click on a visible pixel in the texture image · Esc cancels.");
    const tall = await drawnPicture(page);
    assert.ok(tall.width < tall.box.width / 4, "a narrow picture in a wide box");
    for (const x of [tall.box.left + 3, tall.left - 1, tall.left + tall.width + 0.5]) {
      await page.mouse.click(x, tall.top + tall.height / 2);
      assert.equal(await viewerHelp(page), "Click inside the image, not the dark background.");
      assert.equal(await page.getAttribute("#viewerPick", "aria-pressed"), "true", "still armed");
    }
    await page.mouse.click(tall.left + tall.width / 2, tall.top + 0.75 * tall.height);
    assert.equal(await viewerHelp(page), "Pixel (4, 48) sampled. Copy it, or send it to Studio.");
    assert.equal(await page.textContent("#viewerSampleValue"), hex([200, 192, 30]).toUpperCase());

    await pickViewer(page, "wide.png");
    // At 200% zoom the picture is larger than its box; the arithmetic follows the zoom.
    for (const [zoom, column] of [[100, 63], [100, 0], [200, 40], [50, 63]]) {
      await page.$eval("#zoom", (z, v) => { z.value = String(v); z.dispatchEvent(new Event("input", { bubbles: true })); }, zoom);
      await page.click("#viewerPick");
      const wide = await drawnPicture(page);
      const x = column === 63 ? wide.left + wide.width - 0.3 * wide.scale : wide.left + (column + 0.5) * wide.scale;
      await page.mouse.click(x, wide.top + 5.5 * wide.scale);
      assert.equal(await viewerHelp(page), `Pixel (${column}, 5) sampled. Copy it, or send it to Studio.`, `zoom ${zoom}`);
      const want = hex(wideColor(column));
      assert.equal(await page.textContent("#viewerSampleValue"), want.toUpperCase());
      assert.equal(await page.$eval("#viewerSampleChip", (c) => c.style.backgroundColor), `rgb(${wideColor(column).slice(0, 3).join(", ")})`);
      assert.equal(await page.getAttribute("#viewerPick", "aria-pressed"), "false");
      assert.equal(await page.textContent("#viewerPick"), "⌖ Sample color");
      assert.equal(await page.isDisabled("#viewerCopy"), false);
      assert.equal(await page.isDisabled("#viewerToStudio"), false);
    }
    await assertClean(page);
  }],

  ["viewer sampling: Escape disarms and passes on; a second press of the button disarms", async (ctx) => {
    const page = await freshPage(ctx);
    await page.waitForSelector("#collection .card");
    await pickViewer(page, "wide.png");
    await page.evaluate(() => {
      window.__escapes = [];
      document.addEventListener("keydown", (e) => { if (e.key === "Escape") window.__escapes.push(e.defaultPrevented); });
    });
    await page.keyboard.press("Escape");
    assert.equal(await viewerHelp(page), "Click Sample color, then click a pixel in the texture preview.", "nothing to cancel");
    await page.click("#viewerPick");
    await page.keyboard.press("Escape");
    assert.deepEqual(await page.evaluate(() => window.__escapes), [false, true]);
    assert.equal(await viewerHelp(page), "Color sampling cancelled.");
    assert.equal(await page.getAttribute("#viewerPick", "aria-pressed"), "false");
    assert.equal(await page.getAttribute("#preview", "class"), "");
    await page.click("#viewerPick");
    await page.click("#viewerPick");
    assert.equal(await page.getAttribute("#viewerPick", "aria-pressed"), "false");
    assert.equal(await page.textContent("#viewerPick"), "⌖ Sample color");
    // Disarmed, a press on the picture samples nothing.
    const wide = await drawnPicture(page);
    await page.mouse.click(wide.left + wide.width / 2, wide.top + wide.height / 2);
    assert.equal(await page.textContent("#viewerSampleValue"), "No color sampled");
    await assertClean(page);
  }],

  ["copy: to the clipboard, or a prompt when the clipboard refuses", async (ctx) => {
    const page = await freshPage(ctx);
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: ctx.server.url.replace(/\/$/, "") });
    await page.waitForSelector("#collection .card");
    await pickViewer(page, "wide.png");
    await page.click("#viewerPick");
    const wide = await drawnPicture(page);
    await page.mouse.click(wide.left + 10.5 * wide.scale, wide.top + 2 * wide.scale);
    const want = hex(wideColor(10)).toUpperCase();
    await page.click("#viewerCopy");
    await page.waitForFunction((w) => document.getElementById("viewerSampleHelp").textContent === `Copied ${w} to the clipboard.`, want);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), want);

    await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new DOMException("denied", "NotAllowedError")); });
    const dialog = new Promise((resolve) => page.once("dialog", async (d) => { resolve([d.type(), d.message(), d.defaultValue()]); await d.dismiss(); }));
    await page.click("#viewerCopy");
    assert.deepEqual(await dialog, ["prompt", "Copy sampled color", want]);
    await assertClean(page);
  }],

  ["Use in Studio: into a mixer colour, and into the paint colour while the workspace is closed", async (ctx) => {
    const page = await freshPage(ctx);
    await page.waitForSelector("#collection .card");
    await pickViewer(page, "wide.png");
    await page.click("#viewerPick");
    const wide = await drawnPicture(page);
    await page.mouse.click(wide.left + 20.5 * wide.scale, wide.top + 2 * wide.scale);
    const want = hex(wideColor(20));
    // The studio's own notice of a loaded preview would replace the message; hold the preview back.
    let release;
    const gate = new Promise((r) => { release = r; });
    await page.route("**/api/studio/preview", async (route) => { await gate; await route.continue().catch(() => {}); });
    await page.selectOption("#viewerSampleTarget", "stAccentColor");
    await page.click("#viewerToStudio");
    assert.equal(await page.isVisible("#studioWorkspace"), true);
    assert.equal(await page.inputValue("#stAccentColor"), want);
    assert.equal(await page.inputValue("#stColorMix"), "1", "the studio took it as a user's edit");
    assert.deepEqual(await message(page), { text: `Reference color ${want.toUpperCase()} applied to Accent.`, color: NOTICE_COLOR });

    await page.click("#stReturn");
    await page.selectOption("#viewerSampleTarget", "stPaintColor");
    await page.click("#viewerToStudio");
    assert.equal(await page.inputValue("#stPaintColor"), want);
    assert.equal(await page.evaluate(() => window.VantorelPaint.state.painting), false);
    assert.equal((await message(page)).text, `Reference color ${want.toUpperCase()} loaded into primary paint color. Open Paint Workspace to use it.`);

    await page.click("#stPaintMode");
    await page.click("#stReturn");
    await page.click("#viewerToStudio");
    assert.equal((await message(page)).text, `Reference color ${want.toUpperCase()} applied to Primary paint.`);
    release();
    await assertClean(page);
  }],
];

run("ux", cases, {
  async setup() {
    const root = tempDir("ux");
    buildTextures(root);
    const server = await startServer(binary, ["-no-browser", "-port", "0", "-dir", root]);
    const browser = await launchBrowser();
    return { root, server, browser, page: null };
  },
  async teardown({ root, server, browser }) {
    await browser.close();
    await server.stop();
    fs.rmSync(root, { recursive: true, force: true });
  },
});
