// The viewer on a local Quake II folder: opening, grid and pager, filters, search, sort, inspector,
// mip levels, zoom and tiling, downloads, keyboard navigation, help.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { binaryFromArgs, tempDir, launchBrowser, startServer, openPage, assertClean, makeJPEG, run, waitFor } from "./support/harness.mjs";
import { buildInstall, buildGrid } from "./support/install.mjs";
import { testPalette } from "./support/formats.mjs";

const binary = binaryFromArgs();
const text = (page, id) => page.textContent("#" + id);
const cardNames = (page) => page.$$eval("#collection .card .name", (els) => els.map((e) => e.textContent));
const baseName = (p) => p.split(/[/→ ]+/).pop();
// The name a card shows: for a texture under textures/ its path there without the extension, as map
// editors write it; else the file name.
const shownName = (p) => {
  const m = /^(?:[^/]+\/)?textures\/(.+)\.[^./]+$/i.exec(p.includes(" → ") ? p.split(" → ")[1] : p);
  return m ? m[1] : baseName(p);
};

async function openTyped(page, dir) {
  await page.fill("#pathInput", dir);
  await page.press("#pathInput", "Enter");
  await page.waitForFunction(() => /^Indexed /.test(document.getElementById("footerStatus").textContent));
}

async function pick(page, name) {
  await page.click(`#collection .card[title$="${name}"]`);
  await page.waitForFunction(() => document.getElementById("propDims").textContent !== "Loading...");
}

async function setSelect(page, id, value) {
  await page.selectOption("#" + id, value);
}

// Waits until every thumbnail of the grid has loaded, and answers their URL and natural width.
async function thumbs(page) {
  await page.$$eval("#collection img", (imgs) => imgs.forEach((i) => i.scrollIntoView()));
  await page.waitForFunction(() => [...document.querySelectorAll("#collection img")].every((i) => i.complete));
  return page.$$eval("#collection .card", (cards) => cards.map((c) => ({
    name: c.querySelector(".name").textContent,
    src: c.querySelector("img").getAttribute("src"),
    width: c.querySelector("img").naturalWidth,
  })));
}

const cases = [
  ["start state and the controls' texts", async ({ page }) => {
    assert.equal(await page.title(), "Vantorel");
    assert.equal(await page.getAttribute("html", "lang"), "en");
    await page.waitForFunction(() => document.getElementById("paletteInfo").textContent.startsWith("For faithful colors"));
    const expected = {
      openStudio: "CREATE / EDIT", helpBtn: "Help", quitBtn: "Exit application", localTab: "LOCAL FILES",
      remoteTab: "ONLINE LIBRARY", browseBtn: "Browse folder", openBtn: "Load", localStatus: "No directory loaded",
      homeRemote: "Texture directory home", folderCount: "—", mainTitle: "Local texture library",
      subtitle: "Choose a Quake II installation to begin", prev: "← Previous", next: "Next →", tileBtn: "Tile",
      smoothBtn: "Pixelated", zoomText: "100%", previewText: "FULL SIZE", resetView: "Reset view",
      viewerPick: "⌖ Sample color", viewerSampleValue: "No color sampled", viewerCopy: "Copy HEX",
      viewerToStudio: "Use in Studio", savePNG: "Save PNG", saveOriginal: "Original file", footerStatus: "Ready",
      paletteInfo: "For faithful colors, the viewer locates pics/colormap.pcx from a loose file or inside a Quake II PAK. The online source provides its own palette.",
    };
    for (const [id, want] of Object.entries(expected)) assert.equal((await text(page, id)).trim(), want, id);
    assert.match(await text(page, "collection"), /Ready to explore textures\s*Open your Quake II directory or switch to the online archive to discover texture collections\./);
    assert.equal(await page.getAttribute("#search", "placeholder"), "Search textures / paths...");
    assert.equal(await page.getAttribute("#pathInput", "spellcheck"), "false");
    assert.equal(await page.isVisible("#pager"), false);
    assert.equal(await page.isVisible("#unselected"), true);
    assert.equal(await page.isVisible("#selected"), false);
    assert.equal(await page.isVisible("#remoteSide"), false);
    assert.deepEqual(await page.$$eval("#formatFilter option", (o) => o.map((x) => x.value)), ["all", "wal", "pcx", "tga", "png", "jpg"]);
    assert.deepEqual(await page.$$eval("#sourceFilter option", (o) => o.map((x) => x.value)), ["all", "loose", "pak", "zip"]);
    assert.deepEqual(await page.$$eval("#zoom", ([z]) => [z.min, z.max, z.step, z.value]), ["50", "400", "10", "100"]);
    assert.equal(await page.isDisabled("#viewerCopy"), true);
    assert.equal(await page.isDisabled("#viewerToStudio"), true);
  }],

  ["a typed path opens the folder", async ({ page, install }) => {
    await openTyped(page, install.root);
    const n = install.count;
    assert.equal(await text(page, "footerStatus"), `Indexed ${n} images`);
    assert.equal(await text(page, "localStatus"), `${n} textures indexed · color palette loaded`);
    assert.equal(await page.getAttribute("#folderDot", "class"), "dot ok");
    assert.equal(await text(page, "paletteInfo"), "Local palette: baseq2/pics/colormap.pcx. WAL colors will be rendered with the Quake II palette.");
    const root = await page.inputValue("#pathInput");
    assert.equal(path.resolve(root), fs.realpathSync(install.root));
    assert.equal(await text(page, "subtitle"), `${root} · ${n} results`);
    assert.equal((await cardNames(page)).length, n);
    assert.equal(await page.isVisible("#pager"), false);
    assert.equal(await page.isDisabled("#openBtn"), false);
    assert.equal(await page.isDisabled("#browseBtn"), false);
  }],

  ["buttons are disabled while a folder is being indexed", async ({ page, install }) => {
    let release;
    const gate = new Promise((r) => { release = r; });
    await page.route("**/api/open", async (route) => { await gate; await route.continue(); });
    await page.fill("#pathInput", install.root);
    await page.click("#openBtn");
    await page.waitForFunction(() => document.getElementById("footerStatus").textContent === "Scanning game directory...");
    assert.equal(await page.isDisabled("#openBtn"), true);
    assert.equal(await page.isDisabled("#browseBtn"), true);
    release();
    await page.waitForFunction(() => /^Indexed /.test(document.getElementById("footerStatus").textContent));
    await page.unroute("**/api/open");
    assert.equal(await page.isDisabled("#openBtn"), false);
  }],

  ["a failed open alerts, reports in red and keeps the library", async ({ page, install }) => {
    const missing = path.join(install.root, "no-such-folder");
    const file = path.join(install.root, "baseq2/textures/misc/logo.png");
    for (const [typed, message] of [["   ", "Enter a directory"], [file, "The selected path is not a directory"], [missing, null]]) {
      const dialog = new Promise((resolve) => page.once("dialog", async (d) => { resolve(d.message()); await d.accept(); }));
      await page.fill("#pathInput", typed);
      await page.click("#openBtn");
      const shown = await dialog;
      assert.match(shown, /^Could not open directory:\n./);
      const body = shown.split("\n").slice(1).join("\n");
      if (message) assert.equal(body, message);
      await page.waitForFunction(() => !document.getElementById("openBtn").disabled);
      assert.equal(await text(page, "footerStatus"), body);
      assert.equal(await page.$eval("#footerStatus", (e) => getComputedStyle(e).color), "rgb(241, 139, 155)");
      assert.equal((await cardNames(page)).length, install.count, "the local list stays");
    }
  }],

  ["source and format filters (jpg also shows jpeg, GIF only under all)", async ({ page, install }) => {
    const entries = Object.entries(install.files).filter(([p]) => !p.endsWith(".txt"));
    const ext = (p) => p.slice(p.lastIndexOf(".") + 1).toLowerCase();
    for (const source of ["all", "loose", "pak", "zip"]) {
      for (const format of ["all", "wal", "pcx", "tga", "png", "jpg"]) {
        await setSelect(page, "sourceFilter", source);
        await setSelect(page, "formatFilter", format);
        const want = entries.filter(([p, f]) => (source === "all" || f.kind === source) &&
          (format === "all" || ext(p) === format || (format === "jpg" && ext(p) === "jpeg"))).map(([p]) => shownName(p)).sort();
        const got = (await cardNames(page)).sort();
        assert.deepEqual(got, want, `${source}/${format}`);
        if (format !== "all") assert.ok(!got.includes("misc/anim"));
      }
    }
    await setSelect(page, "sourceFilter", "all");
    await setSelect(page, "formatFilter", "jpg");
    assert.deepEqual((await cardNames(page)).sort(), ["misc/photo", "misc/shot"]);
    await setSelect(page, "formatFilter", "all");
    assert.ok((await cardNames(page)).includes("misc/anim"));
    assert.match(await text(page, "subtitle"), new RegExp(` · ${install.count} results$`));
  }],

  ["search matches names and paths without regard to case", async ({ page, install }) => {
    for (const q of ["E1U1", "pak1.pkz", "Crate", "zzz-nothing"]) {
      await page.fill("#search", q);
      const want = Object.keys(install.files).filter((p) => !p.endsWith(".txt") && p.toLowerCase().includes(q.toLowerCase())).map(shownName).sort();
      assert.deepEqual((await cardNames(page)).sort(), want, q);
    }
    assert.match(await text(page, "collection"), /No textures to display\s*No textures match the current filters\./);
    assert.match(await text(page, "subtitle"), / · 0 results$/);
    await page.fill("#search", "");
  }],

  ["natural, case- and accent-insensitive name order; size order", async ({ page, install }) => {
    await page.fill("#search", "e1u1/");
    await setSelect(page, "sort", "name");
    assert.deepEqual(await cardNames(page), ["e1u1/texture2", "e1u1/Texture3", "e1u1/téxture5", "e1u1/texture10"]);
    await setSelect(page, "sort", "path");
    assert.deepEqual(await cardNames(page), ["e1u1/texture2", "e1u1/Texture3", "e1u1/téxture5", "e1u1/texture10"]);
    await page.fill("#search", "");
    await setSelect(page, "sort", "size");
    const sizes = Object.values(install.files).filter((f) => f.kind).map((f) => f.size);
    const titles = await page.$$eval("#collection .card", (cs) => cs.map((c) => c.title));
    const shown = titles.map((t) => install.files[t].size);
    assert.deepEqual(shown, [...shown].sort((a, b) => b - a));
    assert.equal(shown.length, sizes.length - 1, "notes.txt is not indexed");
    await setSelect(page, "sort", "name");
  }],

  ["inspecting a loose WAL: details, preview size and download links", async ({ page, install }) => {
    const reply = await fetch(new URL("/api/entries", page.url()));
    const generation = reply.headers.get("X-Vantorel-Generation");
    assert.match(generation, /^\d+$/);
    // Thumbnails are asked for by what they are drawn from, so that an unchanged folder opened again
    // gives the same URLs.
    const pictures = reply.headers.get("X-Vantorel-Pictures");
    assert.match(pictures, /^[0-9a-f]{16}$/);
    const entries = await reply.json();
    const entry = entries.find((e) => e.path === "baseq2/textures/e1u1/texture10.wal");
    await pick(page, "texture10.wal");
    const want = {
      texName: "texture10.wal", texType: "WAL", propName: "texture10.wal", propFormat: "WAL", propDims: "64 × 64",
      propSize: "5.4 KB", propSource: "Loose file · baseq2/textures/e1u1", propPath: "baseq2/textures/e1u1/texture10.wal",
    };
    for (const [id, v] of Object.entries(want)) assert.equal(await text(page, id), v, id);
    assert.equal(await page.getAttribute("#savePNG", "href"), `/api/export?id=${entry.id}&generation=${generation}&as=png`);
    assert.equal(await page.getAttribute("#saveOriginal", "href"), `/api/export?id=${entry.id}&generation=${generation}&as=original`);
    assert.equal(await page.getAttribute("#bigImg", "src"), `/api/image?id=${entry.id}&generation=${generation}&mip=0`);
    assert.equal(await page.getAttribute("#collection .card.selected img", "src"), `/api/image?id=${entry.id}&key=${pictures}&mip=0&thumb=1`);
    assert.equal(await page.$eval("#collection .card.selected .name", (e) => e.textContent), "e1u1/texture10");
    assert.equal(await page.isDisabled("#mip"), false);
    // The links deliver the stored bytes and a PNG of the full size.
    const original = await page.evaluate(async () => {
      const r = await fetch(document.getElementById("saveOriginal").href);
      return [...new Uint8Array(await r.arrayBuffer())];
    });
    assert.deepEqual(Buffer.from(original), install.files["baseq2/textures/e1u1/texture10.wal"].data);
    const size = await page.evaluate(async () => {
      const r = await fetch(document.getElementById("savePNG").href);
      const b = await createImageBitmap(await r.blob());
      return [r.headers.get("content-type"), b.width, b.height];
    });
    assert.deepEqual(size, ["image/png", 64, 64]);
    // Clicked, the links save the file under its offered name, and the page stays.
    for (const [id, name, bytes] of [["saveOriginal", "texture10.wal", install.files["baseq2/textures/e1u1/texture10.wal"].data], ["savePNG", "texture10.png", null]]) {
      const before = page.url();
      const [download] = await Promise.all([page.waitForEvent("download"), page.click("#" + id)]);
      assert.equal(download.suggestedFilename(), name);
      const saved = fs.readFileSync(await download.path());
      if (bytes) assert.deepEqual(saved, bytes);
      else assert.equal(saved.subarray(1, 4).toString(), "PNG");
      assert.equal(page.url(), before);
    }
  }],

  ["archive members, sizes and the other formats in the inspector", async ({ page }) => {
    const table = [
      ["wall1.wal", { propSource: "PAK · baseq2/pak0.pak", propDims: "64 × 32", texType: "WAL" }],
      ["crate.png", { propSource: "ZIP · mymod/pak1.pkz", propDims: "10 × 30", texType: "PNG" }],
      ["crate.wal", { propSource: "ZIP · mymod/pak1.pkz", propDims: "32 × 32", propSize: "1.4 KB" }],
      ["sky.tga", { propDims: "24 × 12", texType: "TGA", propSize: "882 B" }],
      ["banner.pcx", { propDims: "20 × 10", texType: "PCX" }],
      ["anim.gif", { propDims: "8 × 6", texType: "GIF" }],
      ["shot.jpeg", { propDims: "24 × 16", texType: "JPEG" }],
    ];
    for (const [name, want] of table) {
      await pick(page, name);
      for (const [id, v] of Object.entries(want)) assert.equal(await text(page, id), v, `${name} ${id}`);
    }
  }],

  ["a broken file shows Unavailable and \"Could not decode \"", async ({ page }) => {
    await pick(page, "broken.wal");
    assert.equal(await text(page, "propDims"), "Unavailable");
    assert.equal(await text(page, "propSize"), "35 B");
    // The message comes once the server has said why (one more request), after the dimensions.
    await page.waitForFunction(() => document.getElementById("footerStatus").textContent === "Could not decode broken.wal");
    assert.equal(await page.$eval("#footerStatus", (e) => getComputedStyle(e).color), "rgb(241, 139, 155)");
  }],

  ["the mip choice reaches the preview now and the thumbnails on the next redraw", async ({ page }) => {
    await pick(page, "texture10.wal");
    await setSelect(page, "mip", "2");
    // The level's size beside the texture's own.
    await page.waitForFunction(() => document.getElementById("propDims").textContent === "64 × 64 · mip 2: 16 × 16");
    assert.match(await page.getAttribute("#bigImg", "src"), /^\/api\/image\?id=\d+&generation=\d+&mip=2$/);
    let cards = await thumbs(page);
    assert.ok(cards.every((c) => c.src.endsWith("&mip=0&thumb=1")), "no redraw yet");
    await page.fill("#search", "texture");
    cards = await thumbs(page);
    assert.ok(cards.length > 0 && cards.every((c) => /^\/api\/image\?id=\d+&key=[0-9a-f]{16}&mip=2&thumb=1$/.test(c.src)));
    assert.equal(cards.find((c) => c.name === "e1u1/texture10").width, 16);
    assert.equal(cards.find((c) => c.name === "e1u1/Texture3").width, 8);
    await page.fill("#search", "");
    await pick(page, "logo.png");
    assert.equal(await page.inputValue("#mip"), "0");
    assert.equal(await page.isDisabled("#mip"), true);
    assert.equal(await text(page, "propDims"), "40 × 20");
  }],

  ["zoom, tiling at the natural size times zoom, smoothing and Reset view", async ({ page }) => {
    await pick(page, "texture2.wal");
    await page.$eval("#zoom", (z) => { z.value = "200"; z.dispatchEvent(new Event("input", { bubbles: true })); });
    assert.equal(await text(page, "zoomText"), "200%");
    assert.equal(await text(page, "previewText"), "SINGLE · 200%");
    assert.equal(await page.$eval("#bigImg", (i) => getComputedStyle(i).transform), "matrix(2, 0, 0, 2, 0, 0)");
    await page.click("#tileBtn");
    assert.equal(await text(page, "previewText"), "TILED · 200%");
    assert.equal(await page.getAttribute("#tileBtn", "aria-pressed"), "true");
    // A 32 × 32 WAL at 200 % repeats every 64 canvas pixels; pixel (x, 0) of the texture is
    // palette index x, which the fixture palette maps to (x, 7x, 255 - x).
    const probe = await page.$eval("#tileCanvas", (c) => {
      const box = document.getElementById("preview");
      const g = c.getContext("2d");
      const px = (x, y) => [...g.getImageData(x, y, 1, 1).data];
      return { w: c.width, h: c.height, bw: box.clientWidth, bh: box.clientHeight, a: px(10, 0), b: px(74, 0), c: px(138, 1), d: px(20, 0), shown: getComputedStyle(c).display };
    });
    const pal = testPalette();
    const rgb = (i) => [pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2], 255];
    assert.equal(probe.shown, "block");
    assert.deepEqual([probe.w, probe.h], [probe.bw, probe.bh]);
    assert.deepEqual(probe.a, rgb(5));
    assert.deepEqual(probe.b, rgb(5));
    assert.deepEqual(probe.c, rgb(5));
    assert.deepEqual(probe.d, rgb(10));
    await page.click("#smoothBtn");
    assert.equal(await text(page, "smoothBtn"), "Smooth");
    await page.click("#smoothBtn");
    assert.equal(await text(page, "smoothBtn"), "Pixelated");
    await setSelect(page, "mip", "1");
    await page.waitForFunction(() => document.getElementById("propDims").textContent === "32 × 32 · mip 1: 16 × 16");
    await page.click("#resetView");
    await page.waitForFunction(() => document.getElementById("propDims").textContent === "32 × 32");
    assert.equal(await text(page, "zoomText"), "100%");
    assert.equal(await page.inputValue("#zoom"), "100");
    assert.equal(await text(page, "previewText"), "SINGLE · 100%");
    assert.equal(await page.inputValue("#mip"), "0");
    assert.equal(await page.$eval("#tileCanvas", (c) => getComputedStyle(c).display), "none");
    // The view settings carry over to the next selection.
    await page.click("#tileBtn");
    await pick(page, "texture10.wal");
    assert.equal(await text(page, "previewText"), "TILED · 100%");
    await page.click("#tileBtn");
  }],

  ["help text", async ({ page }) => {
    const dialog = new Promise((resolve) => page.once("dialog", async (d) => { resolve([d.type(), d.message()]); await d.accept(); }));
    await page.click("#helpBtn");
    assert.deepEqual(await dialog, ["alert", "Vantorel\n\n" +
      "LOCAL: Use Browse folder or enter your Quake II main directory. The application will scan loose images and PAK / PKZ / ZIP archives automatically. No files are changed.\n\n" +
      "ONLINE: Browse individual folders from the TastySpleen texture collection. Only requested files are fetched. Requires internet.\n\n" +
      "INSPECT: Select a texture. Adjust zoom, mipmaps, tiling or smoothing. Save lossless PNG or the original file.\n\n" +
      "COLOR: The Quake II WAL format stores palette indices. The app uses pics/colormap.pcx from the selected game directory or the online archive, falling back to grayscale.\n\n" +
      "Use arrow keys to move between textures."]);
  }],

  ["84 items make one page, 85 make two; the pager", async ({ page, grid }) => {
    await openTyped(page, grid.root);
    assert.equal(await text(page, "footerStatus"), "Indexed 85 images");
    assert.equal(await text(page, "localStatus"), "85 textures indexed · palette unavailable");
    assert.equal(await page.getAttribute("#folderDot", "class"), "dot warn");
    assert.match(await text(page, "paletteInfo"), /^No Quake II palette found locally\./);
    assert.equal((await cardNames(page)).length, 84);
    assert.equal(await page.isVisible("#pager"), true);
    assert.equal(await text(page, "pageLabel"), "Page 1 / 2");
    assert.equal(await page.isDisabled("#prev"), true);
    assert.equal(await page.isDisabled("#next"), false);
    await setSelect(page, "sourceFilter", "pak");
    assert.equal((await cardNames(page)).length, 84);
    assert.equal(await page.isVisible("#pager"), false);
    await setSelect(page, "sourceFilter", "all");
    await page.$eval("#scrollRegion", (s) => { s.scrollTop = s.scrollHeight; });
    await page.click("#next");
    assert.deepEqual(await cardNames(page), ["grid/g085"]);
    assert.equal(await text(page, "pageLabel"), "Page 2 / 2");
    assert.equal(await page.isDisabled("#next"), true);
    assert.equal(await page.isDisabled("#prev"), false);
    assert.equal(await page.$eval("#scrollRegion", (s) => s.scrollTop), 0);
    // Filtering goes back to page 1.
    await page.fill("#search", "g0");
    assert.equal(await text(page, "pageLabel"), "Page 1 / 2");
    await page.fill("#search", "");
  }],

  ["arrow keys move across the page boundary and stop at the ends", async ({ page }) => {
    await page.click('#collection .card[title$="g084.wal"]');
    await page.focus("#collection .card.selected");
    await page.keyboard.press("ArrowRight");
    assert.equal(await text(page, "pageLabel"), "Page 2 / 2");
    assert.equal(await text(page, "texName"), "g085.wal");
    assert.equal(await page.$eval("#collection .card.selected .name", (e) => e.textContent), "grid/g085");
    await page.keyboard.press("ArrowRight");
    assert.equal(await text(page, "texName"), "g085.wal");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await text(page, "pageLabel"), "Page 1 / 2");
    assert.equal(await page.$eval("#collection .card.selected .name", (e) => e.textContent), "grid/g084");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await text(page, "texName"), "g083.wal");
    await page.focus("#search");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await text(page, "texName"), "g083.wal", "keys inside a text field stay with the field");
  }],

  ["a mip level chosen on page 1 reaches the thumbnails of page 2", async ({ page }) => {
    await page.click('#collection .card[title$="g001.wal"]');
    await setSelect(page, "mip", "2");
    await page.waitForFunction(() => document.getElementById("propDims").textContent === "16 × 16 · mip 2: 4 × 4");
    await page.click("#next");
    const [card] = await thumbs(page);
    assert.match(card.src, /&mip=2&thumb=1$/);
    assert.equal(card.width, 4);
    await page.click("#prev");
    await page.click("#resetView");
  }],

  ["after another tab opened a folder, this tab asks for a reload and never shows another texture", async ({ browser, server, page, install }) => {
    // This tab shows the grid folder; a second tab opens the installation.
    assert.match(await text(page, "subtitle"), /grid/);
    const other = await openPage(browser, server.url);
    try {
      await openTyped(other, install.root);
    } finally {
      await other.context().close();
    }
    const reload = "The library was reopened; reload the page";
    const clearStatus = () => page.$eval("#footerStatus", (e) => { e.textContent = ""; });

    // The preview of a grid texture: the entry with that id is another texture in the new index.
    await clearStatus();
    await page.click('#collection .card[title$="g010.wal"]');
    await page.waitForFunction((m) => document.getElementById("footerStatus").textContent === m, reload);
    // The texture details may say so before the preview has failed.
    await page.waitForFunction(() => document.getElementById("propDims").textContent === "Unavailable");
    await page.waitForFunction((m) => document.getElementById("previewError").textContent === m, reload);
    assert.equal(await page.$eval("#bigImg", (i) => i.naturalWidth), 0);
    assert.equal(await page.$eval("#footerStatus", (e) => getComputedStyle(e).color), "rgb(241, 139, 155)");

    // Thumbnails not asked for before (those of mip level 1) drawn now: none shows a texture, and the
    // page says why. (Those loaded before the reopen may come from the browser's cache: they show
    // the texture named, from the index they were asked for.)
    await clearStatus();
    await setSelect(page, "mip", "1");
    await page.waitForFunction((m) => document.getElementById("footerStatus").textContent === m, reload);
    await clearStatus();
    await page.fill("#search", "g00");
    await page.waitForFunction((m) => document.getElementById("footerStatus").textContent === m, reload);
    const shown = await thumbs(page);
    assert.ok(shown.length > 0);
    assert.deepEqual(shown.filter((t) => t.width !== 0), [], "no thumbnail from the other index");
    assert.equal(await page.$$eval("#collection .thumb.failed", (t) => t.length), shown.length);

    // A download names the reload and leaves the page where it is.
    await clearStatus();
    const before = page.url();
    await page.click("#saveOriginal");
    await page.waitForFunction((m) => document.getElementById("footerStatus").textContent === m, reload);
    assert.equal(page.url(), before);

    // Reloaded, the tab shows the installation.
    await setSelect(page, "mip", "0");
    await page.reload();
    await page.waitForFunction(() => /textures indexed/.test(document.getElementById("localStatus").textContent));
    await page.fill("#search", "texture10");
    await pick(page, "texture10.wal");
    assert.equal(await text(page, "propDims"), "64 × 64");
    await page.fill("#search", "");
  }],

  ["a file changed on disk since indexing asks for the folder to be opened again", async ({ page, install }) => {
    // Rewritten with other pixels at the same size, and a modification time of its own.
    const rel = "baseq2/textures/e1u1/texture2.wal";
    const file = path.join(install.root, rel);
    const bytes = fs.readFileSync(file);
    const changed = Buffer.from(bytes);
    for (let i = 100; i < changed.length; i++) changed[i] = (changed[i] + 1) & 0xff;
    fs.writeFileSync(file, changed);
    fs.utimesSync(file, 1000000000, 1000000000);
    const message = "The folder has changed on disk since it was indexed; open it again";
    await pick(page, "texture2.wal");
    await page.waitForFunction((m) => document.getElementById("footerStatus").textContent === m, message);
    assert.equal(await text(page, "propDims"), "Unavailable");
    // Opened again, it shows.
    await openTyped(page, install.root);
    await pick(page, "texture2.wal");
    assert.equal(await text(page, "propDims"), "32 × 32");
  }],

  ["no policy violations or script errors", async ({ page }) => {
    await assertClean(page);
  }],
];

await run("local viewer", cases, {
  async setup() {
    const browser = await launchBrowser();
    const jpeg = await makeJPEG(browser);
    const install = buildInstall(tempDir("install"), { jpeg });
    const grid = buildGrid(tempDir("grid"));
    const server = await startServer(binary, ["-no-browser", "-port", "0"]);
    const page = await openPage(browser, server.url);
    return { browser, server, page, install, grid };
  },
  async teardown({ browser, server, install, grid }) {
    await browser?.close();
    await server?.stop();
    for (const d of [install?.root, grid?.root]) if (d) fs.rmSync(d, { recursive: true, force: true });
  },
});
