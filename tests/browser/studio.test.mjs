// The studio composer: presets, controls, colour mixer, geometry layers, live preview, import,
// recipe files, exports, the palette box, the tile inspector and switching screens.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { binaryFromArgs, tempDir, launchBrowser, startServer, openPage, assertClean, run } from "./support/harness.mjs";
import { testPalette, pcx, png } from "./support/formats.mjs";

const binary = binaryFromArgs();
const text = async (page, id) => (await page.textContent("#" + id)).trim();
const value = (page, id) => page.inputValue("#" + id);
const recipe = (page, forPreview = false) => page.evaluate((p) => window.VantorelStudio.config(p), forPreview);

// Every request of one kind the page sends, with its parsed JSON body.
function recordRequests(page, pathname) {
  const seen = [];
  page.on("request", (r) => {
    if (new URL(r.url()).pathname !== pathname) return;
    let body = null;
    try { body = r.postDataJSON(); } catch (_) { body = null; }
    seen.push({ at: Date.now(), body });
  });
  return seen;
}

async function waitReady(page) {
  await page.waitForFunction(() => document.getElementById("stPreviewState").textContent === "PREVIEW READY" &&
    !document.getElementById("stPreviewState").classList.contains("busy"));
}

// Waits until no preview request is pending: the debounce has passed and the state settled.
async function settle(page) {
  await page.waitForFunction(() => document.getElementById("stPreviewState").textContent !== "RENDERING...");
  await page.waitForTimeout(350);
  await page.waitForFunction(() => document.getElementById("stPreviewState").textContent !== "RENDERING...");
}

async function openStudio(page) {
  await page.click("#openStudio");
  await page.waitForSelector("#studioWorkspace", { state: "visible" });
  await waitReady(page);
}

async function freshStudio(ctx, opts = {}) {
  const page = await openPage(ctx.browser, (opts.server || ctx.server).url, opts);
  await page.waitForFunction(() => document.getElementById("stPresetCount").textContent === "48");
  await openStudio(page);
  return page;
}

// The colour of the preview image's pixel (x, y), read through a canvas.
function previewPixel(page, x, y) {
  return page.evaluate(([x, y]) => {
    const img = document.getElementById("stPreviewImg");
    const c = document.createElement("canvas");
    c.width = img.naturalWidth; c.height = img.naturalHeight;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    return [...g.getImageData(x, y, 1, 1).data];
  }, [x, y]);
}

function zipMembers(file) {
  const out = execFileSync("python3", ["-c",
    "import sys, zipfile\nfor n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)", file]);
  return String(out).trim().split("\n");
}

async function saveDownload(page, trigger) {
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 60000 }), trigger()]);
  return { name: download.suggestedFilename(), data: fs.readFileSync(await download.path()) };
}

// Writes a file for a file input and answers its path.
function fixtureFile(ctx, name, data) {
  const file = path.join(ctx.dir, name);
  fs.writeFileSync(file, data);
  return file;
}

const cases = [
  ["the first preset is applied at load and the preset list is drawn", async (ctx) => {
    const page = await openPage(ctx.browser, ctx.server.url);
    await page.waitForFunction(() => document.getElementById("stPresetCount").textContent === "48");
    assert.equal(await page.isVisible("#studioWorkspace"), false, "the studio stays hidden until opened");
    const want = { stName: "ir_panel01", stStyle: "panel", stTheme: "gunmetal", stSize: "128", stSeed: "101",
      stWear: "0.42", stGrime: "0.39", stAccent: "0.42", stFasteners: "0", stContents: "0", stValue: "0", stAnim: "",
      stBaseColor: "#47545a", stShadowColor: "#161f27", stHighlightColor: "#778b8c", stAccentColor: "#c79451",
      stRustColor: "#754834", stColorMix: "0" };
    for (const [id, v] of Object.entries(want)) assert.equal(await value(page, id), v, id);
    const presets = await page.$$eval("#stPresets .st-preset", (bs) => bs.map((b) => ({
      icon: b.querySelector(".st-preset-icon").textContent, title: b.querySelector(".st-preset-title").textContent,
      sub: b.querySelector(".st-preset-sub").textContent, active: b.classList.contains("active") })));
    assert.equal(presets.length, 48);
    assert.deepEqual(presets[0], { icon: "▤", title: "REINFORCED PANEL", sub: "panel · ir_panel01", active: true });
    assert.deepEqual(presets[7], { icon: "✳", title: "EMISSIVE FIXTURE", sub: "light · ir_light01", active: false });
    assert.deepEqual(presets[8].title, "STONE BLOCKS");
    assert.equal(presets[8].icon, "◈");
    assert.equal(presets[24].title, "AX ARMOR01");
    assert.equal(presets.filter((p) => p.active).length, 1);
    const layerTypes = await page.$$eval("#stAddType option", (os) => os.map((o) => o.value));
    assert.deepEqual(layerTypes, await page.$$eval("#stLayerType option", (os) => os.map((o) => o.value)));
    assert.equal(layerTypes.length, 30);
    assert.equal(await page.$eval("#stAddType option[value=glow]", (o) => o.textContent), "Luminous cells");
    assert.equal(await text(page, "stLayerList"), "No geometry layers yet. Add a design element above.");
    assert.equal(await page.$eval("#stPaint", (c) => [c.width, c.height, c.hidden].join()), "512,512,true");
    assert.deepEqual(Object.keys(await page.evaluate(() => window.VantorelStudio)).sort(),
      ["applyConfig", "config", "queuePreview", "setNotice", "updateTileInspector"]);
    await assertClean(page);
    await page.context().close();
  }],

  ["opening the studio checks the palette, previews, and the viewer keeps its state", async (ctx) => {
    const page = await openPage(ctx.browser, ctx.server.url);
    const previews = recordRequests(page, "/api/studio/preview");
    await page.fill("#search", "colormap");
    await page.click("#openStudio");
    await waitReady(page);
    assert.equal(await page.isVisible("#viewerShell"), false);
    assert.equal(await text(page, "stMessage"), "Live preview loaded. Export a texture or a coordinated pack.");
    assert.equal(await text(page, "stMaterialName"), "ir_panel01");
    assert.equal(await text(page, "stMeta"), "GUNMETAL  /  PANEL  /  0 LAYERS  /  SEED 101");
    assert.match(await text(page, "stPalette"), /^Quake II palette loaded · .*colormap\.pcx/);
    assert.equal(await page.$eval("#stWal", (b) => [b.disabled, b.checked].join()), "false,true");
    assert.equal(await text(page, "stWalHelp"), "Native WAL export uses the original palette from your Quake II installation.");
    assert.equal(await text(page, "stNatural"), "128px WAL · 512px master");
    assert.ok(previews.length >= 1);
    const sent = previews.at(-1).body;
    assert.equal(sent.name, "ir_panel01");
    assert.equal(sent.size, 128);
    assert.deepEqual(sent.paintLayers, []);
    // The picture on screen is the server's render of the recipe (four times the size, at most 512).
    assert.equal(await page.$eval("#stPreviewImg", (i) => i.naturalWidth), 512);

    await page.fill("#stName", "my_wall");
    await page.selectOption("#stStyle", "wood");
    await page.click("#stReturn");
    assert.equal(await page.isVisible("#studioWorkspace"), false);
    assert.equal(await page.inputValue("#search"), "colormap");
    await page.click("#openStudio");
    assert.equal(await value(page, "stName"), "my_wall");
    assert.equal(await value(page, "stStyle"), "wood");
    await settle(page);
    assert.equal(await text(page, "stMaterialName"), "my_wall");
    await assertClean(page);
    await page.context().close();
  }],

  ["the request is built from the controls, clamped, and applying a recipe fills them", async (ctx) => {
    const page = await freshStudio(ctx);
    await page.fill("#stName", "  spaced_name  ");
    await page.fill("#stSeed", "12345678");
    await page.fill("#stValue", "-5");
    await page.fill("#stAnim", " next02 ");
    await page.check("#studioWorkspace input[data-flag='1']");
    await page.check("#studioWorkspace input[data-flag='64']");
    await page.selectOption("#stContents", "536870912");
    let r = await recipe(page);
    assert.equal(r.name, "spaced_name");
    assert.equal(r.animName, "next02");
    assert.equal(r.seed, 999999);
    assert.equal(r.value, 0);
    assert.equal(r.flags, 65);
    assert.equal(r.contents, 536870912);
    assert.equal(await page.isVisible("#stLightNote"), true);
    await page.uncheck("#studioWorkspace input[data-flag='1']");
    assert.equal(await page.isVisible("#stLightNote"), false);
    await page.fill("#stSeed", "");
    assert.equal((await recipe(page)).seed, 0, "a seed that is not a number becomes the lower bound");

    await page.evaluate(() => window.VantorelStudio.applyConfig({ name: "applied", style: "stone", theme: "navy",
      size: 256, seed: 7, wear: 0.1, grime: 0.2, accent: 0.3, flags: 6, contents: 2, value: 300, animName: "x2",
      baseColor: "#102030", colorMix: 0.5, layers: [{ type: "hex", color: "#ff0000", opacity: 0.5, scale: 3,
        width: 0.05, angle: 45, x: 0.1, y: 0.2, blend: "screen", seed: 9, enabled: true }] }));
    const want = { stName: "applied", stStyle: "stone", stTheme: "navy", stSize: "256", stSeed: "7", stWear: "0.1",
      stContents: "2", stValue: "300", stAnim: "x2", stBaseColor: "#102030", stShadowColor: "#121e2d",
      stColorMix: "0.5", stLayerType: "hex", stLayerBlend: "screen", stLayerAngle: "45" };
    for (const [id, v] of Object.entries(want)) assert.equal(await value(page, id), v, id);
    const flags = await page.$$eval("#studioWorkspace input[data-flag]", (bs) => bs.filter((b) => b.checked).map((b) => b.dataset.flag));
    assert.deepEqual(flags, ["2", "4"]);
    assert.equal(await text(page, "stNatural"), "256px WAL · 1024px master");
    assert.equal(await text(page, "stColorMixText"), "50%");
    assert.equal(await page.isDisabled("#stFasteners"), true, "stone has no built-in fasteners");
    assert.equal(await text(page, "stFastenersHelp"),
      "Not applicable to this material. Add Rivets or Bolts manually as a geometry layer only if appropriate.");
    r = await recipe(page);
    assert.equal(r.fasteners, 0, "the disabled select's value is still sent");
    assert.equal(r.layers.length, 1);
    await settle(page);
    await assertClean(page);
    await page.context().close();
  }],

  ["the size select names the master the export really renders", async (ctx) => {
    const page = await freshStudio(ctx);
    for (const [size, line] of [["64", "64px WAL · 256px master"], ["128", "128px WAL · 512px master"],
      ["256", "256px WAL · 1024px master"], ["512", "512px WAL · 1024px master"]]) {
      await page.selectOption("#stSize", size);
      assert.equal(await text(page, "stNatural"), line);
    }
    await settle(page);
    await page.context().close();
  }],

  ["dragging the wear slider sends one preview request after the drag", async (ctx) => {
    const page = await freshStudio(ctx);
    await settle(page);
    const previews = recordRequests(page, "/api/studio/preview");
    // The machine may stall between two steps of the drag; a pause that long is a pause the
    // debounce must answer, so the steps' times say how many requests are right.
    await page.evaluate(() => {
      window.__wearSteps = [];
      document.getElementById("stWear").addEventListener("input", () => window.__wearSteps.push(performance.now()));
    });
    await page.locator("#stWear").scrollIntoViewIfNeeded();
    const box = await page.locator("#stWear").boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + 4, y);
    await page.mouse.down();
    for (let i = 1; i <= 20; i++) {
      await page.mouse.move(box.x + 4 + (box.width - 8) * i / 20, y);
      await page.waitForTimeout(20);
    }
    await page.mouse.up();
    assert.equal(await text(page, "stWearText"), "100%");
    await settle(page);
    const steps = await page.evaluate(() => window.__wearSteps);
    const gaps = steps.slice(1).map((t, i) => t - steps[i]);
    const surePauses = gaps.filter((g) => g > 300).length;
    const possiblePauses = gaps.filter((g) => g >= 200).length;
    assert.ok(steps.length >= 2, "the drag moved the slider");
    assert.ok(previews.length >= 1 + surePauses && previews.length <= 1 + possiblePauses,
      `one request for the whole drag and one per pause in it: ${previews.length} requests, gaps ${gaps.map(Math.round).join(" ")} ms`);
    assert.equal(previews[previews.length - 1].body.wear, 1);
    await page.context().close();
  }],

  ["only the newest preview changes the screen when replies come back in reverse order", async (ctx) => {
    const page = await freshStudio(ctx);
    await settle(page);
    let releaseFirst;
    const firstHeld = new Promise((r) => { releaseFirst = r; });
    await page.route("**/api/studio/preview", async (route) => {
      const body = route.request().postDataJSON();
      if (body.seed === 1111) {
        await firstHeld;
        await route.fulfill({ status: 400, contentType: "text/plain", body: "stale failure\n" });
      } else {
        await route.continue();
      }
    });
    await page.fill("#stSeed", "1111");
    await page.waitForFunction(() => document.getElementById("stPreviewState").textContent === "RENDERING...");
    await page.fill("#stSeed", "2222");
    await page.waitForFunction(() => /SEED 2222$/.test(document.getElementById("stMeta").textContent));
    releaseFirst();
    await page.waitForTimeout(300);
    assert.equal(await text(page, "stPreviewState"), "PREVIEW READY");
    assert.equal(await text(page, "stMessage"), "Live preview loaded. Export a texture or a coordinated pack.");
    assert.equal(await page.$eval("#stMessage", (m) => m.classList.contains("error")), false);

    // A late picture is dropped too: the first reply is an image that arrives after the second.
    let releaseImage;
    const imageHeld = new Promise((r) => { releaseImage = r; });
    await page.unroute("**/api/studio/preview");
    await page.route("**/api/studio/preview", async (route) => {
      const body = route.request().postDataJSON();
      if (body.seed === 3333) {
        const reply = await route.fetch();
        await imageHeld;
        await route.fulfill({ response: reply });
      } else {
        await route.continue();
      }
    });
    await page.fill("#stSeed", "3333");
    await page.waitForFunction(() => document.getElementById("stPreviewState").textContent === "RENDERING...");
    await page.fill("#stSeed", "4444");
    await page.waitForFunction(() => /SEED 4444$/.test(document.getElementById("stMeta").textContent));
    const shown = await page.getAttribute("#stPreviewImg", "src");
    releaseImage();
    await page.waitForTimeout(400);
    assert.equal(await page.getAttribute("#stPreviewImg", "src"), shown);
    assert.match(await text(page, "stMeta"), /SEED 4444$/);
    await assertClean(page);
    await page.context().close();
  }],

  ["a message shown while a preview is on its way stays when the picture arrives", async (ctx) => {
    const page = await freshStudio(ctx);
    await settle(page);
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route("**/api/studio/preview", async (route) => {
      const reply = await route.fetch();
      await held;
      await route.fulfill({ response: reply });
    });
    // All sixteen in one task, so that one debounced preview is on its way when the seventeenth is refused.
    await page.evaluate(() => { for (let i = 0; i < 16; i++) document.getElementById("stAddLayer").click(); });
    await page.waitForFunction(() => document.getElementById("stPreviewState").textContent === "RENDERING...");
    await page.click("#stAddLayer");
    assert.equal(await text(page, "stMessage"), "Maximum 16 layers. Remove a layer before adding another.");
    release();
    await page.waitForFunction(() => /16 LAYERS/.test(document.getElementById("stMeta").textContent));
    assert.equal(await text(page, "stPreviewState"), "PREVIEW READY");
    assert.equal(await text(page, "stMessage"), "Maximum 16 layers. Remove a layer before adding another.");
    // With nothing else said meanwhile, the next picture brings the usual notice.
    await page.unroute("**/api/studio/preview");
    await page.fill("#stSeed", "909");
    await page.waitForFunction(() => /SEED 909$/.test(document.getElementById("stMeta").textContent));
    assert.equal(await text(page, "stMessage"), "Live preview loaded. Export a texture or a coordinated pack.");
    await assertClean(page);
    await page.context().close();
  }],

  ["preview failures are messages and the state says PREVIEW ERROR", async (ctx) => {
    const page = await freshStudio(ctx);
    await settle(page);
    const long = "x".repeat(400);
    const replies = [
      [{ status: 400, contentType: "text/plain", body: "  refused by the server  \n" }, "refused by the server"],
      [{ status: 400, contentType: "text/plain", body: long }, "x".repeat(180)],
      [{ status: 200, contentType: "application/json", body: "{}" }, "Preview returned non-image data."],
      [{ status: 200, contentType: "image/png", body: "not a png" },
        "Browser could not display the rendered preview. Reopen Create / Edit or restart Studio."],
    ];
    let seed = 500;
    for (const [reply, message] of replies) {
      await page.route("**/api/studio/preview", (route) => route.fulfill(reply));
      await page.fill("#stSeed", String(++seed));
      await page.waitForFunction((m) => document.getElementById("stMessage").textContent === m, message);
      assert.equal(await text(page, "stPreviewState"), "PREVIEW ERROR");
      assert.equal(await page.$eval("#stMessage", (m) => m.classList.contains("error")), true);
      await page.unroute("**/api/studio/preview");
    }
    // The server's own refusal of a recipe.
    await page.fill("#stName", "bad name!");
    await page.waitForFunction(() => document.getElementById("stPreviewState").textContent === "PREVIEW ERROR");
    assert.ok((await text(page, "stMessage")).length > 0);
    await page.fill("#stName", "good_name");
    await waitReady(page);
    assert.equal(await page.$$eval("#stPreviewImg", (i) => i[0].naturalWidth), 512);
    await page.context().close();
  }],

  ["import: the style without an image asks for one, an image switches to it, a preset drops it", async (ctx) => {
    const page = await freshStudio(ctx);
    await settle(page);
    const previews = recordRequests(page, "/api/studio/preview");
    await page.selectOption("#stStyle", "import");
    await page.waitForFunction(() => document.getElementById("stMessage").textContent === "Choose a PNG or JPG to import.");
    await page.waitForTimeout(300);
    assert.equal(previews.length, 0, "nothing is sent without an image");
    assert.equal(await page.getAttribute("#stPreviewImg", "src"), null, "the old picture is removed");
    assert.equal(await page.isVisible("#stImportField"), true);

    // Too large: refused, nothing changes.
    await page.selectOption("#stStyle", "panel");
    await settle(page);
    const big = fixtureFile(ctx, "big.png", Buffer.alloc(3670017, 1));
    await page.setInputFiles("#stImport", big);
    await page.waitForFunction(() => document.getElementById("stMessage").textContent === "Choose an image smaller than 3.5 MB.");
    assert.equal(await value(page, "stStyle"), "panel");
    assert.equal((await recipe(page)).inputImage, "");

    const red = png(16, 16, () => [200, 10, 10, 255]);
    const before = previews.length;
    await page.setInputFiles("#stImport", fixtureFile(ctx, "red.png", red));
    await page.waitForFunction(() => document.getElementById("stFileName").textContent === "red.png");
    assert.equal(await value(page, "stStyle"), "import");
    await settle(page);
    assert.ok(previews.length > before, "the import is previewed");
    const sent = previews.at(-1).body;
    assert.equal(sent.style, "import");
    assert.equal(sent.inputImage, red.toString("base64"));
    const [r, g, b] = await previewPixel(page, 64, 64);
    assert.ok(r > 120 && g < 80 && b < 80, `imported red shows: ${r},${g},${b}`);

    // Another style keeps the image for later; a preset drops it.
    await page.selectOption("#stStyle", "wood");
    await settle(page);
    assert.equal((await recipe(page)).inputImage, red.toString("base64"));
    await page.click("#stPresets .st-preset >> nth=2");
    await settle(page);
    assert.equal((await recipe(page)).inputImage, "");
    assert.equal(await text(page, "stFileName"), "No imported image");
    assert.equal(await value(page, "stName"), "ir_ribbed01");
    await assertClean(page);
    await page.context().close();
  }],

  ["colour mixer: theme defaults, influence rules, use theme colors, harmonize", async (ctx) => {
    const page = await freshStudio(ctx);
    const colors = () => page.$$eval(["stBaseColor", "stShadowColor", "stHighlightColor", "stAccentColor", "stRustColor"]
      .map((id) => "#" + id).join(","), (els) => els.map((e) => e.value));
    await page.selectOption("#stTheme", "rust");
    assert.deepEqual(await colors(), ["#5f4b3d", "#1c191b", "#897a67", "#cc8042", "#7f3f28"]);
    await page.locator("#stAccentColor").evaluate((e) => {
      e.value = "#123456";
      e.dispatchEvent(new Event("input", { bubbles: true }));
    });
    assert.equal(await value(page, "stColorMix"), "1", "editing a colour raises the influence");
    await page.selectOption("#stTheme", "olive");
    assert.deepEqual(await colors(), ["#5f4b3d", "#1c191b", "#897a67", "#123456", "#7f3f28"], "colours stay");
    await page.click("#stResetPalette");
    assert.equal(await value(page, "stColorMix"), "0");
    assert.deepEqual(await colors(), ["#4b5548", "#181f1f", "#7e8c71", "#b6aa60", "#7e4a30"]);

    // Harmonize with a known random source: the colours follow CSS's HSL conversion.
    await page.evaluate(() => {
      const draws = [0.5, 0.5, 0.5, 0.5];
      Math.random = () => draws.length ? draws.shift() : 0.5;
    });
    await settle(page);
    await page.click("#stShufflePalette");
    // h = 180, s = 0.43, v = 0.375; accent hue (180 + 150 + 30) mod 360 = 0.
    const expected = await page.evaluate(() => {
      const hex = (css) => {
        const probe = document.createElement("div");
        probe.style.color = css;
        document.body.append(probe);
        const m = getComputedStyle(probe).color.match(/\d+/g).map(Number);
        probe.remove();
        return "#" + m.slice(0, 3).map((v) => v.toString(16).padStart(2, "0")).join("");
      };
      return [hex("hsl(180 43% 37.5%)"), hex("hsl(180 24.08% 10%)"), hex("hsl(180 15.05% 66%)"),
        hex("hsl(0 62% 60%)"), hex("hsl(204 36% 35%)")];
    });
    assert.deepEqual(await colors(), expected);
    assert.equal(await value(page, "stColorMix"), "1");
    assert.equal(await text(page, "stMessage"), "Harmonized five-color palette generated. All colors remain editable.");
    await settle(page);
    const sent = await recipe(page);
    assert.equal(sent.baseColor, expected[0]);
    assert.equal(sent.colorMix, 1);
    await page.context().close();
  }],

  ["geometry layers: add, edit, move, duplicate, delete, the limit of 16, rivets and bolts", async (ctx) => {
    const page = await freshStudio(ctx);
    const rows = () => page.$$eval("#stLayerList .st-layer-name", (bs) => bs.map((b) => b.textContent));
    await page.selectOption("#stAddType", "bricks");
    await page.click("#stAddLayer");
    await page.selectOption("#stAddType", "rivets");
    await page.click("#stAddLayer");
    assert.deepEqual(await rows(), ["1. Rivets (manual)", "2. Brick courses"]);
    assert.equal(await page.isVisible("#stLayerEditor"), true);
    assert.equal(await value(page, "stLayerType"), "rivets");
    let r = await recipe(page);
    assert.deepEqual(Object.keys(r.layers[0]).sort(),
      ["angle", "blend", "color", "enabled", "opacity", "scale", "seed", "type", "width", "x", "y"]);
    assert.equal(r.layers[0].color, "#36bed0");
    assert.ok(Number.isInteger(r.layers[1].seed) && r.layers[1].seed >= 0 && r.layers[1].seed < 99999);

    // Editing writes every field back, with the clamps.
    await page.fill("#stLayerScale", "99");
    await page.fill("#stLayerAngle", "-20");
    await page.fill("#stLayerSeed", "12.7");
    await page.fill("#stLayerX", "0.25");
    r = await recipe(page);
    assert.deepEqual([r.layers[1].scale, r.layers[1].angle, r.layers[1].seed, r.layers[1].x], [24, 0, 12, 0.25]);

    await page.click("#stLayerDown");
    assert.deepEqual(await rows(), ["1. Brick courses", "2. Rivets (manual)"]);
    await page.click("#stLayerDown");
    assert.deepEqual(await rows(), ["1. Brick courses", "2. Rivets (manual)"], "nothing happens at the bottom");
    await page.click("#stLayerUp");
    assert.deepEqual(await rows(), ["1. Rivets (manual)", "2. Brick courses"]);
    await page.click("#stLayerClone");
    assert.deepEqual(await rows(), ["1. Rivets (manual)", "2. Rivets (manual)", "3. Brick courses"]);
    await page.click("#stLayerList .st-layer-eye >> nth=0");
    assert.equal(await page.getAttribute("#stLayerList .st-layer-eye >> nth=0", "title"), "Show this layer");
    assert.equal((await recipe(page)).layers[2].enabled, false);

    await settle(page);
    await page.click("#stRemoveFasteners");
    assert.deepEqual(await rows(), ["1. Brick courses"]);
    assert.equal(await text(page, "stMessage"), "Removed 2 explicit rivet/bolt layer(s); built-in fasteners disabled.");
    assert.equal(await value(page, "stFasteners"), "0");
    assert.equal(await page.isVisible("#stLayerEditor"), false, "the selection is cleared");

    for (let i = 0; i < 15; i++) await page.click("#stAddLayer");
    assert.equal((await rows()).length, 16);
    await settle(page);
    await page.click("#stAddLayer");
    assert.equal(await text(page, "stMessage"), "Maximum 16 layers. Remove a layer before adding another.");
    assert.equal(await page.$eval("#stMessage", (m) => m.classList.contains("error")), true);
    assert.equal((await rows()).length, 16);
    await page.click("#stLayerClone", { force: true });
    assert.equal((await rows()).length, 16, "duplicate does nothing at 16");

    await page.click("#stLayerList .st-layer-name >> nth=15");
    await page.click("#stLayerDelete");
    assert.equal((await rows()).length, 15);
    assert.equal(await page.$eval("#stLayerList .st-layer.selected .st-layer-name", (b) => b.textContent), "15. Rivets (manual)");
    await page.click("#stClearLayers");
    assert.equal(await text(page, "stLayerList"), "No geometry layers yet. Add a design element above.");
    await settle(page);
    assert.match(await text(page, "stMeta"), /0 LAYERS/);
    await assertClean(page);
    await page.context().close();
  }],

  ["new blank and surprise me", async (ctx) => {
    const page = await freshStudio(ctx);
    // No preview in flight, so that no reply replaces the notices read below.
    await settle(page);
    await page.click("#stBlank");
    assert.equal(await text(page, "stMessage"), "Blank canvas ready. Mix your colors, add geometry layers, and paint.");
    assert.equal(await value(page, "stName"), "new_material");
    assert.equal(await value(page, "stStyle"), "blank");
    assert.equal(await value(page, "stWear"), "0.2");
    assert.equal(await page.$$eval("#stPresets .st-preset.active", (b) => b.length), 0);
    await settle(page);
    await page.click("#stSurprise");
    assert.equal(await text(page, "stMessage"), "New randomized design generated. Refine every component individually.");
    const r = await recipe(page);
    assert.match(r.name, /^creative_[1-9]\d{5}$/);
    const top = r.layers.at(-1);
    assert.ok(!["rivets", "bolts", "dots"].includes(top.type));
    assert.ok(["#a9b4c6", "#db8e42", "#438ea5", "#a6c3b9", "#c1ac72"].includes(top.color));
    assert.ok(top.scale >= 3 && top.scale <= 11);
    assert.equal(r.fasteners, 0);
    assert.equal(r.colorMix, 0);
    await waitReady(page);
    await assertClean(page);
    await page.context().close();
  }],

  ["a saved recipe loads back; foreign, broken and oversized files are refused", async (ctx) => {
    const page = await freshStudio(ctx);
    await page.setInputFiles("#stImport", fixtureFile(ctx, "blue.png", png(8, 8, () => [10, 20, 220, 255])));
    await page.waitForFunction(() => document.getElementById("stFileName").textContent === "blue.png");
    await page.selectOption("#stStyle", "stone");
    await page.fill("#stName", "saved_one");
    await page.selectOption("#stAddType", "hex");
    await page.click("#stAddLayer");
    await page.fill("#stLayerAngle", "35");
    await page.locator("#stHighlightColor").evaluate((e) => { e.value = "#abcdef"; e.dispatchEvent(new Event("input")); });
    await page.check("#studioWorkspace input[data-flag='8']");
    const before = await recipe(page);
    const saved = await saveDownload(page, () => page.click("#stSaveProject"));
    assert.equal(saved.name, "saved_one.vantorel.json");
    assert.equal(await text(page, "stMessage"), "Editable recipe saved.");
    const doc = JSON.parse(saved.data.toString("utf8"));
    assert.equal(doc.app, "Vantorel");
    assert.equal(doc.version, "1.4.4");
    assert.ok(saved.data.toString("utf8").startsWith('{\n  "app": "Vantorel"'), "indented by two spaces");
    assert.deepEqual(doc.recipe, before);

    await page.click("#stPresets .st-preset >> nth=5");
    assert.equal(await value(page, "stName"), "ir_trim01");
    const file = fixtureFile(ctx, "saved_one.vantorel.json", saved.data);
    await page.setInputFiles("#stLoadProject", file);
    await page.waitForFunction(() => document.getElementById("stMessage").textContent === "Recipe loaded");
    assert.deepEqual(await recipe(page), before);
    assert.equal(await value(page, "stLayerAngle"), "35");
    assert.equal(await text(page, "stFileName"), "Imported source loaded");
    assert.equal(await page.inputValue("#stLoadProject"), "", "the input is emptied");
    await waitReady(page);

    const refusals = [
      ["foreign.json", JSON.stringify({ app: "Other", recipe: {} }), "Not a Vantorel recipe"],
      ["norecipe.json", JSON.stringify({ app: "Vantorel" }), "Not a Vantorel recipe"],
      ["broken.json", "{ not json", null],
      ["huge.json", " ".repeat(6291457), "Recipe is too large"],
    ];
    for (const [name, body, message] of refusals) {
      // The same file chosen again still reaches the page.
      await page.setInputFiles("#stLoadProject", fixtureFile(ctx, name, body));
      await page.waitForFunction(() => document.getElementById("stMessage").classList.contains("error"));
      const shown = await text(page, "stMessage");
      if (message) assert.equal(shown, message, name);
      else assert.match(shown, /JSON/, "the parser's own message");
      assert.equal(await value(page, "stName"), "saved_one", "nothing changes");
      await page.evaluate(() => window.VantorelStudio.setNotice("", false));
    }
    await assertClean(page);
    await page.context().close();
  }],

  ["a double press exports once and the ZIP is saved under the page's name", async (ctx) => {
    const page = await freshStudio(ctx);
    await settle(page);
    const exports = recordRequests(page, "/api/studio/export");
    const saved = await saveDownload(page, async () => {
      await page.click("#stExportOne");
      await page.click("#stExportOne", { force: true, noWaitAfter: true }).catch(() => {});
      await page.evaluate(() => document.getElementById("stExportOne").click());
    });
    assert.equal(exports.length, 1);
    assert.deepEqual(Object.keys(exports[0].body).sort(), ["includeWAL", "mode", "single"]);
    assert.equal(exports[0].body.mode, "single");
    assert.equal(exports[0].body.includeWAL, true);
    assert.equal(saved.name, "ir_panel01-Vantorel.zip");
    const zipFile = fixtureFile(ctx, "single.zip", saved.data);
    const members = zipMembers(zipFile);
    for (const m of ["recipes/ir_panel01.vantorel.json", "masters/ir_panel01.png", "textures/vantorel/ir_panel01.png",
      "native-previews/ir_panel01.png", "textures/vantorel/ir_panel01.wal", "contact-sheet.png", "manifest.json", "INSTALL.txt"]) {
      assert.ok(members.some((n) => n.endsWith("/" + m)), m + " in " + members.join(", "));
    }
    await page.waitForFunction(() => /^Pack exported: /.test(document.getElementById("stMessage").textContent));
    const mb = (saved.data.length / 1048576).toFixed(1);
    assert.equal(await text(page, "stMessage"), `Pack exported: ${mb} MB · native WAL and PNG`);
    assert.equal(await page.isDisabled("#stExport8"), false, "the buttons are enabled again");

    // A collection: busy state while it runs, the page stays usable, the name is the page's own.
    const starter = saveDownload(page, () => page.click("#stExport8"));
    await page.waitForFunction(() => document.getElementById("stExportOne").disabled);
    assert.equal(await text(page, "stMessage"), "Generating and validating 8 textures. The export may take some time.");
    await page.fill("#stSeed", "77");
    await page.waitForFunction(() => /SEED 77$/.test(document.getElementById("stMeta").textContent), null, { timeout: 30000 });
    const pack = await starter;
    assert.equal(pack.name, "Vantorel-Industrial-starter-v1.4.4.zip");
    assert.equal(zipMembers(fixtureFile(ctx, "starter.zip", pack.data)).filter((n) => n.endsWith(".wal")).length, 8);
    await page.waitForFunction(() => !document.getElementById("stExportOne").disabled);

    // A refused export is a message and frees the buttons.
    await page.route("**/api/studio/export", (route) => route.fulfill({ status: 400, contentType: "text/plain", body: "y".repeat(300) }));
    await page.click("#stExportCreative");
    await page.waitForFunction(() => /^Export failed: /.test(document.getElementById("stMessage").textContent));
    assert.equal(await text(page, "stMessage"), "Export failed: " + "y".repeat(260));
    assert.equal(await page.isDisabled("#stExportCreative"), false);
    await assertClean(page);
    await page.context().close();
  }],

  ["without a palette the WAL box is off and exports say PNG only", async (ctx) => {
    const page = await freshStudio(ctx, { server: ctx.bare });
    assert.equal(await text(page, "stPalette"), "Native WAL palette not yet loaded");
    assert.equal(await page.$eval("#stWal", (b) => [b.disabled, b.checked].join()), "true,false");
    assert.equal(await text(page, "stWalHelp"),
      "Load your main Quake II folder in Viewer to enable native WAL export. PNG exports remain available.");
    const exports = recordRequests(page, "/api/studio/export");
    const saved = await saveDownload(page, () => page.click("#stExportOne"));
    assert.equal(exports[0].body.includeWAL, false);
    assert.ok(!zipMembers(fixtureFile(ctx, "nowal.zip", saved.data)).some((n) => n.endsWith(".wal")));
    await page.waitForFunction(() => /^Pack exported: /.test(document.getElementById("stMessage").textContent));
    assert.match(await text(page, "stMessage"), / · PNG \(WAL omitted\)$/);

    // A status that cannot be fetched is an error.
    await page.click("#stReturn");
    await page.route("**/api/status", (route) => route.abort());
    await page.click("#openStudio");
    await page.waitForFunction(() => document.getElementById("stMessage").textContent === "Could not determine Quake II palette status.");
    await page.context().close();
  }],

  ["the tile inspector: opens, draws sixteen tiles, stays inside the window, Escape closes it", async (ctx) => {
    const page = await freshStudio(ctx);
    await page.click("#stTile");
    assert.equal(await text(page, "stTile"), "Close 4 × 4 preview");
    assert.equal(await page.getAttribute("#stTile", "aria-expanded"), "true");
    assert.equal(await text(page, "stTileState"), "4 × 4 repeat · 512px master · 16 tiles");
    // Every cell holds the same picture: compare a pixel of the first and the last cell.
    const same = await page.evaluate(() => {
      const g = document.getElementById("stTileCanvas").getContext("2d");
      const a = [...g.getImageData(100, 200, 1, 1).data], b = [...g.getImageData(1536 + 100, 1536 + 200, 1, 1).data];
      return a.join() === b.join() && a[3] === 255;
    });
    assert.ok(same);
    const panel = page.locator("#stTilePanel");
    let box = await panel.boundingBox();
    assert.ok(Math.abs(1400 - (box.x + box.width) - 18) <= 1 && Math.abs(900 - (box.y + box.height) - 18) <= 1);
    const head = await page.locator("#stTileHead strong").boundingBox();
    await page.mouse.move(head.x + 5, head.y + 5);
    await page.mouse.down();
    await page.mouse.move(-500, -400, { steps: 4 });
    await page.mouse.up();
    box = await panel.boundingBox();
    assert.deepEqual([Math.round(box.x), Math.round(box.y)], [0, 0]);
    await page.mouse.move(head.x - 300, 50);
    await page.mouse.down();
    await page.mouse.move(head.x - 300 + 5000, 5000, { steps: 4 });
    await page.mouse.up();
    box = await panel.boundingBox();
    assert.ok(box.x + box.width <= 1400.5 && box.y + box.height <= 900.5, JSON.stringify(box));
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#stTilePanel"), false);
    assert.equal(await text(page, "stTile"), "4 × 4 tile preview");
    // Leaving the studio closes it too.
    await page.click("#stTile");
    await page.click("#stReturn");
    assert.equal(await page.isVisible("#stTilePanel"), false);
    await assertClean(page);
    await page.context().close();
  }],

  ["layouts: the studio fits at 1400, 1000 and 800 pixels", async (ctx) => {
    for (const [width, height] of [[1400, 900], [1000, 800], [800, 900]]) {
      const page = await freshStudio(ctx, { viewport: { width, height } });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `no sideways scrolling at ${width}: ${overflow}`);
      const columns = await page.$eval("#studioWorkspace", (s) => getComputedStyle(s).gridTemplateColumns.split(" ").length);
      assert.equal(columns, width > 880 ? 3 : 1, "columns at " + width);
      const display = await page.locator("#stDisplay").boundingBox();
      assert.ok(display.width >= 300 && Math.abs(display.width - display.height) <= 2, "a square preview at " + width);
      await assertClean(page);
      await page.context().close();
    }
  }],

  ["timing: from a slider change to the new preview on screen", async (ctx) => {
    const page = await freshStudio(ctx);
    const timings = {};
    for (const size of ["128", "512"]) {
      await page.selectOption("#stSize", size);
      await waitReady(page);
      await settle(page);
      const runs = [];
      for (let i = 0; i < 5; i++) {
        const ms = await page.evaluate(() => new Promise((resolve) => {
          const img = document.getElementById("stPreviewImg");
          const wear = document.getElementById("stWear");
          const t0 = performance.now();
          const obs = new MutationObserver(() => {
            if (document.getElementById("stPreviewState").textContent === "PREVIEW READY") {
              obs.disconnect();
              resolve(performance.now() - t0);
            }
          });
          obs.observe(document.getElementById("stPreviewState"), { childList: true, characterData: true, subtree: true });
          wear.value = String((Number(wear.value) + 0.13) % 1);
          wear.dispatchEvent(new Event("input", { bubbles: true }));
          void img;
        }));
        runs.push(ms);
      }
      runs.sort((a, b) => a - b);
      timings[size] = runs;
      assert.equal(await page.$eval("#stPreviewImg", (i) => i.naturalWidth), Math.min(4 * Number(size), 512));
    }
    console.log("     slider change to preview on screen, ms (sorted, 230 ms debounce included): " +
      Object.entries(timings).map(([s, r]) => `${s}: ${r.map((v) => v.toFixed(0)).join(" ")}`).join("; "));
    await page.context().close();
  }],
];

await run("studio", cases, {
  async setup() {
    const dir = tempDir("studio");
    const root = path.join(dir, "q2");
    fs.mkdirSync(path.join(root, "baseq2", "pics"), { recursive: true });
    fs.writeFileSync(path.join(root, "baseq2", "pics", "colormap.pcx"), pcx(16, 16, testPalette()));
    const browser = await launchBrowser();
    const server = await startServer(binary, ["-no-browser", "-port", "0", "-dir", root]);
    const bare = await startServer(binary, ["-no-browser", "-port", "0"]);
    return { dir, browser, server, bare };
  },
  async teardown({ dir, browser, server, bare }) {
    await browser.close();
    await server.stop();
    await bare.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  },
});
