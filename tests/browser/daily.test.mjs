// The viewer in daily use on an install built here: the folder and archive tree, cards that name
// their texture, thumbnail density and row keys, the 1:1 view with wheel and drag, the stacked
// layout, unreadable files and archives, decode reasons, pk3 archives, the palette choice, typed
// paths, and the small texts (source line, online dot, a listing after a tab switch, Exit).
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { binaryFromArgs, tempDir, launchBrowser, startServer, openPage, assertClean, run, waitFor } from "./support/harness.mjs";
import { startArchive, indexPage } from "./support/archive.mjs";
import { testPalette, wal, pcx, tga, pak, zip } from "./support/formats.mjs";

const binary = binaryFromArgs();
const text = (page, sel) => page.textContent(sel);
const ARROW = " → ";

function put(root, rel, data) {
  const file = path.join(root, ...rel.split("/"));
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
}

// A second palette, unlike the test palette in every entry that the fixtures use.
function otherPalette() {
  const p = Buffer.alloc(768);
  for (let i = 0; i < 256; i++) {
    p[i * 3] = 255 - i;
    p[i * 3 + 1] = 90;
    p[i * 3 + 2] = (i * 3) & 255;
  }
  return p;
}

const MANY = 90;  // textures in one archive folder: more than one page of 84

// The main install, in a folder whose name holds a space, with a palette; and an install without
// one. Returns every texture path with its size in pixels, worked out from what is written here.
function buildInstalls(top) {
  const root = path.join(top, "Quake II");
  const palette = testPalette();
  const textures = {};
  const member = (archive, list) => {
    for (const [name, data, dims] of list) if (dims) textures[archive + ARROW + name] = dims;
  };
  const loose = (rel, data, dims) => { put(root, rel, data); if (dims) textures[rel] = dims; };
  loose("baseq2/pics/colormap.pcx", pcx(16, 16, palette), [16, 16]);
  loose("baseq2/textures/loose/brick.wal", wal("loose/brick", 64, 64), [64, 64]);
  loose("baseq2/textures/loose/bad.wal", Buffer.from("too short to be a WAL texture"), [0, 0]);
  loose("baseq2/env/sky.tga", tga(24, 12), [24, 12]);
  const pak0 = [
    ["textures/e1u1/floor1_3.wal", wal("e1u1/floor1_3", 64, 64), [64, 64]],
    ["textures/e1u1/wall2.wal", wal("e1u1/wall2", 32, 32), [32, 32]],
    ["textures/e2u1/thin.wal", wal("e2u1/thin", 8, 512), [8, 512]],
    ["textures/e2u1/wide.wal", wal("e2u1/wide", 512, 8), [512, 8]],
    ["pics/tag.pcx", pcx(8, 8, palette), [8, 8]],
    ["maps/readme.cfg", Buffer.from("not a texture"), null],
  ];
  put(root, "baseq2/pak0.pak", pak(pak0));
  member("baseq2/pak0.pak", pak0);
  const pak1 = [];
  for (let i = 0; i < MANY; i++) {
    const n = String(i).padStart(3, "0");
    pak1.push([`textures/many/t${n}.wal`, wal(`many/t${n}`, 16, 16, () => i), [16, 16]]);
  }
  put(root, "baseq2/pak1.pak", pak(pak1));
  member("baseq2/pak1.pak", pak1);
  const mapsZip = [["textures/zipped/crate.wal", wal("zipped/crate", 32, 32), [32, 32]]];
  put(root, "baseq2/maps.zip", zip(mapsZip.map(([n, d]) => [n, d, true])));
  member("baseq2/maps.zip", mapsZip);
  const pk3 = [["textures/pk3dir/metal.wal", wal("pk3dir/metal", 32, 16), [32, 16]]];
  put(root, "mymod/pak2.pk3", zip(pk3.map(([n, d]) => [n, d, true])));
  member("mymod/pak2.pk3", pk3);
  // Archives that cannot be read.
  put(root, "baseq2/broken.pak", Buffer.from("PACK and then nothing that a directory needs"));
  put(root, "baseq2/bad.zip", Buffer.from("this is not a zip archive"));
  put(root, "mymod/bad.pk3", Buffer.from("neither is this"));
  const broken = ["baseq2/bad.zip", "baseq2/broken.pak", "mymod/bad.pk3"];

  const plain = path.join(top, "nopal");
  put(plain, "textures/plain/grey.wal", wal("plain/grey", 16, 16));
  put(plain, "extras/q2pal.pcx", pcx(16, 16, palette));
  const outside = path.join(top, "elsewhere", "other palette.pcx");
  put(top, "elsewhere/other palette.pcx", pcx(16, 16, otherPalette()));
  put(top, "elsewhere/notes.pcx", Buffer.from("not a PCX file"));
  return { root, textures, broken, plain, outside, notPcx: path.join(top, "elsewhere", "notes.pcx") };
}

// ---- page helpers ----

async function openTyped(page, typed) {
  const answered = page.waitForResponse((r) => r.url().endsWith("/api/open"));
  await page.fill("#pathInput", typed);
  await page.press("#pathInput", "Enter");
  const res = await answered;
  await page.waitForFunction(() => !document.getElementById("openBtn").disabled);
  return res;
}

async function openInstall(page, dir) {
  const res = await openTyped(page, dir);
  assert.equal(res.status(), 200, await res.text());
  await page.waitForFunction(() => /^Indexed /.test(document.getElementById("footerStatus").textContent));
}

const results = async (page) => Number(/· (\d+) results$/.exec(await text(page, "#subtitle"))[1]);
const cardTitles = (page) => page.$$eval("#collection .card", (cs) => cs.map((c) => c.title));
const cardNames = (page) => page.$$eval("#collection .card .name", (els) => els.map((e) => e.textContent));
const columns = (page) => page.$eval("#collection", (c) => getComputedStyle(c).gridTemplateColumns.split(" ").filter(Boolean).length);

async function chooseNode(page, key) {
  await page.click(`#folderTree .tree-node[data-key="${key}"]`);
  await page.waitForFunction((k) => document.getElementById("treeChoiceText").textContent === k, key);
}

async function clearTree(page) {
  await page.click("#treeClear");
  await page.waitForFunction(() => document.getElementById("treeChoice").hidden);
}

async function selectCard(page, p) {
  await page.click(`#collection .card[title="${p}"]`);
  await page.waitForFunction(() => document.getElementById("propDims").textContent !== "Loading...");
}

async function waitHeaders(page) {
  await page.waitForFunction(() => /^Texture headers read/.test(document.getElementById("headerProgress").textContent), null, { timeout: 20000 });
}

// The colour of one pixel of an image element's picture, read through a canvas in the page.
function pixelOf(page, selector, x, y) {
  return page.$eval(selector, (img, [px, py]) => {
    const c = document.createElement("canvas");
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    return [...g.getImageData(px, py, 1, 1).data.slice(0, 3)];
  }, [x, y]);
}

async function status(page) {
  return page.evaluate(async () => (await fetch("/api/status")).json());
}

// ---- cases ----

const cases = [
  ["typed paths open as the user means them: quotes, spaces, ~ and file:// URLs", async ({ page, install, top }) => {
    const real = fs.realpathSync(install.root);
    const home = "~/" + path.relative(top, install.root);
    for (const typed of [
      `"${install.root}"`,
      `   ${install.root}  `,
      `'${install.root}'`,
      ` "${install.root}" `,
      home,
      "file://" + encodeURI(install.root),
      "file://localhost" + encodeURI(install.root),
    ]) {
      const res = await openTyped(page, typed);
      assert.equal(res.status(), 200, typed + ": " + await res.text());
      assert.equal(path.resolve(await page.inputValue("#pathInput")), real, typed);
      assert.equal(await text(page, "#footerStatus"), `Indexed ${Object.keys(install.textures).length} images`, typed);
    }
    // A path that does not exist is named in the error as typed.
    for (const typed of ["~/no such folder", `"${path.join(top, "missing")}"`]) {
      const res = await openTyped(page, typed);
      assert.equal(res.status(), 400);
      assert.equal(await text(page, "#footerStatus"), `stat ${typed}: No such file or directory`);
      assert.equal(await page.getAttribute("#footerStatus", "class"), "error");
    }
    await openInstall(page, install.root);
  }],

  ["the tree lists folders and archives with counts; a node narrows the grid with search, filters and paging", async ({ page, install }) => {
    const paths = Object.keys(install.textures);
    const under = (key) => paths.filter((p) => p.startsWith(key + "/") || p.startsWith(key + ARROW)).length;
    const count = (key) => page.$eval(`#folderTree .tree-node[data-key="${key}"] .tree-count`, (e) => Number(e.textContent.replace(/,/g, "")));
    assert.equal(await page.isVisible("#folderTree"), true);
    assert.equal(await text(page, "#treeTotal"), String(paths.length));
    for (const key of ["baseq2", "mymod"]) assert.equal(await count(key), under(key), key);
    await chooseNode(page, "baseq2");
    for (const key of ["baseq2/pak0.pak", "baseq2/pak1.pak", "baseq2/maps.zip", "baseq2/textures", "baseq2/env"]) {
      assert.equal(await count(key), under(key), key);
    }
    assert.equal(await results(page), under("baseq2"));
    assert.equal(await page.getAttribute('#folderTree .tree-node[data-key="baseq2/pak0.pak"]', "class"), "tree-node archive");
    await chooseNode(page, "baseq2/pak1.pak");
    await chooseNode(page, "baseq2/pak1.pak" + ARROW + "textures");
    const many = "baseq2/pak1.pak" + ARROW + "textures/many";
    assert.equal(await count(many), MANY);
    await chooseNode(page, many);
    assert.equal(await results(page), MANY);
    assert.equal(await page.isVisible("#treeChoice"), true);
    assert.equal((await cardTitles(page)).length, 84);
    assert.equal(await text(page, "#pageLabel"), "Page 1 / 2");
    await page.click("#next");
    assert.deepEqual(await cardTitles(page), paths.filter((p) => p.startsWith(many + "/")).sort().slice(84));
    // Search within the node.
    await page.fill("#search", "t01");
    const wanted = paths.filter((p) => p.startsWith(many + "/") && p.includes("t01")).sort();
    assert.deepEqual(await cardTitles(page), wanted);
    assert.equal(await page.isVisible("#pager"), false);
    await page.fill("#search", "");
    // A filter with the node: only the ZIP members of baseq2.
    await chooseNode(page, "baseq2");
    await page.selectOption("#sourceFilter", "zip");
    assert.deepEqual(await cardTitles(page), paths.filter((p) => p.startsWith("baseq2/maps.zip" + ARROW)));
    await page.selectOption("#sourceFilter", "all");
    await clearTree(page);
    assert.equal(await results(page), paths.length);
    assert.equal(await page.isVisible("#treeChoice"), false);
    assert.equal(await page.$$eval("#folderTree .tree-node.current", (n) => n.map((b) => b.dataset.key)).then((k) => k.join()), "");
  }],

  ["cards name textures as map editors do, say where they are and how large, and fit thin textures", async ({ page, install }) => {
    await waitHeaders(page);
    await chooseNode(page, "baseq2");
    const table = [
      // path, name, place (also the tree node that holds it)
      ["baseq2/pak0.pak" + ARROW + "textures/e1u1/floor1_3.wal", "e1u1/floor1_3", "baseq2/pak0.pak"],
      ["baseq2/pak0.pak" + ARROW + "pics/tag.pcx", "tag.pcx", "baseq2/pak0.pak"],
      ["baseq2/maps.zip" + ARROW + "textures/zipped/crate.wal", "zipped/crate", "baseq2/maps.zip"],
      ["baseq2/textures/loose/brick.wal", "loose/brick", "baseq2/textures/loose"],
      ["baseq2/textures/loose/bad.wal", "loose/bad", "baseq2/textures/loose"],
      ["baseq2/env/sky.tga", "sky.tga", "baseq2/env"],
    ];
    const byTitle = {};
    for (const [, , place] of table) {
      if (place === "baseq2/textures/loose") await chooseNode(page, "baseq2/textures");
      await chooseNode(page, place);
      const cards = await page.$$eval("#collection .card", (cs) => cs.map((c) => ({
        title: c.title,
        name: c.querySelector(".name").textContent,
        place: c.querySelector(".place").textContent,
        dims: c.querySelector(".dims").textContent,
      })));
      for (const c of cards) byTitle[c.title] = c;
    }
    for (const [p, name, place] of table) {
      assert.ok(byTitle[p], p + " is on the page");
      assert.equal(byTitle[p].name, name, p);
      assert.equal(byTitle[p].place, place, p);
      const [w, h] = install.textures[p];
      if (w) assert.equal(byTitle[p].dims, `${w} × ${h}`, p);
    }
    assert.equal(byTitle["baseq2/textures/loose/bad.wal"].dims, "", "no dimensions for an unreadable header");
    // 8 × 512 and 512 × 8 stay visible: their short side is drawn at least 12 pixels wide.
    await chooseNode(page, "baseq2/pak0.pak");
    await page.$$eval("#collection img", (imgs) => imgs.forEach((i) => i.scrollIntoView()));
    await page.waitForFunction(() => [...document.querySelectorAll("#collection img")].every((i) => i.complete));
    for (const [p, side] of [["baseq2/pak0.pak" + ARROW + "textures/e2u1/thin.wal", "width"], ["baseq2/pak0.pak" + ARROW + "textures/e2u1/wide.wal", "height"]]) {
      const box = await page.$eval(`#collection .card[title="${p}"] img`, (i) => { const r = i.getBoundingClientRect(); return { width: r.width, height: r.height }; });
      assert.ok(box[side] >= 12, `${p}: ${side} ${box[side]}`);
      assert.ok(box[side === "width" ? "height" : "width"] > box[side], p + " keeps its long side long");
    }
    // A square texture keeps its proportions.
    const square = await page.$eval(`#collection .card[title="baseq2/pak0.pak${ARROW}textures/e1u1/floor1_3.wal"] img`, (i) => i.className);
    assert.equal(square, "");
    await clearTree(page);
  }],

  ["density: small shows eight columns at 1400 pixels and is kept across reloads; Up and Down move by rows", async ({ page }) => {
    assert.equal(await page.inputValue("#density"), "medium");
    const medium = await columns(page);
    await page.selectOption("#density", "small");
    const small = await columns(page);
    assert.ok(small >= 8, `small: ${small} columns`);
    await page.selectOption("#density", "large");
    const large = await columns(page);
    assert.ok(large < medium && medium < small, `${large} < ${medium} < ${small}`);
    await page.selectOption("#density", "small");
    await page.reload();
    await page.waitForFunction(() => document.querySelectorAll("#collection .card").length > 0);
    assert.equal(await page.inputValue("#density"), "small");
    assert.equal(await page.getAttribute("#scrollRegion", "data-density"), "small");
    assert.equal(await columns(page), small);
    // Rows: Down goes one row further, Up back.
    const titles = await cardTitles(page);
    await page.click(`#collection .card[title="${titles[1]}"]`);
    const selected = () => page.$eval("#collection .card.selected", (c) => c.title);
    await page.keyboard.press("ArrowDown");
    assert.equal(await selected(), titles[1 + small]);
    await page.keyboard.press("ArrowDown");
    assert.equal(await selected(), titles[1 + 2 * small]);
    await page.keyboard.press("ArrowUp");
    assert.equal(await selected(), titles[1 + small]);
    await page.keyboard.press("ArrowLeft");
    assert.equal(await selected(), titles[small]);
    await page.selectOption("#density", "medium");
    assert.equal(await columns(page), medium);
  }],

  ["1:1 shows a 64 × 64 texture at 64 CSS pixels; the wheel zooms, dragging and the arrow keys pan", async ({ page }) => {
    await selectCard(page, "baseq2/textures/loose/brick.wal");
    const box = () => page.$eval("#bigImg", (i) => { const r = i.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; });
    const fitted = await box();
    assert.notEqual(fitted.w, 64, "the fitted view is not 1:1");
    await page.click("#actualBtn");
    assert.equal(await page.getAttribute("#actualBtn", "aria-pressed"), "true");
    let b = await box();
    assert.deepEqual([b.w, b.h], [64, 64]);
    assert.equal(await text(page, "#zoomText"), "1:1");
    const pv = await page.$eval("#preview", (p) => { const r = p.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2, w: r.width, h: r.height }; });
    // Centred in the box.
    assert.ok(Math.abs(b.x + 32 - pv.x) <= 1 && Math.abs(b.y + 32 - pv.y) <= 1);
    await page.mouse.move(pv.x, pv.y);
    for (const want of [128, 256, 512]) {
      await page.mouse.wheel(0, -100);
      await page.waitForFunction((w) => document.getElementById("bigImg").getBoundingClientRect().width === w, want);
    }
    assert.equal(await text(page, "#zoomText"), "8:1");
    // Larger than the box now: a drag moves the picture with the pointer.
    assert.ok(512 > pv.w && 512 > pv.h);
    const before = await box();
    await page.mouse.down();
    await page.mouse.move(pv.x + 40, pv.y + 30, { steps: 4 });
    await page.mouse.up();
    b = await box();
    assert.deepEqual([b.x - before.x, b.y - before.y], [40, 30]);
    // Not beyond the picture's edge.
    await page.mouse.down();
    await page.mouse.move(pv.x + 2000, pv.y, { steps: 4 });
    await page.mouse.up();
    b = await box();
    assert.ok(Math.abs(b.x - (pv.x - pv.w / 2)) <= 1, "the left edge stops at the box's left edge");
    // Keyboard: the focused preview pans with the arrows and zooms with - and +.
    await page.focus("#preview");
    const k0 = await box();
    await page.keyboard.press("ArrowRight");
    b = await box();
    assert.equal(b.x, k0.x - 32);
    await page.keyboard.press("-");
    b = await box();
    assert.equal(b.w, 256);
    await page.mouse.move(pv.x, pv.y);
    await page.mouse.wheel(0, 100);
    await page.waitForFunction(() => document.getElementById("bigImg").getBoundingClientRect().width === 128);
    // Back to 1:1, then a mip level: its own pixels, with the base size beside it.
    await page.click("#actualBtn");
    await page.click("#actualBtn");
    await page.selectOption("#mip", "1");
    await page.waitForFunction(() => document.getElementById("bigImg").naturalWidth === 32);
    b = await box();
    assert.deepEqual([b.w, b.h], [32, 32]);
    // The dimensions line follows the picture's load: wait for it rather than race it.
    await page.waitForFunction(() => document.getElementById("propDims").textContent === "64 × 64 · mip 1: 32 × 32");
    assert.equal(await text(page, "#propDims"), "64 × 64 · mip 1: 32 × 32");
    await page.click("#resetView");
    await page.waitForFunction(() => document.getElementById("bigImg").naturalWidth === 64);
    assert.equal(await page.getAttribute("#actualBtn", "aria-pressed"), "false");
    await page.waitForFunction(() => document.getElementById("propDims").textContent === "64 × 64");
    assert.equal(await text(page, "#propDims"), "64 × 64");
    assert.equal(await text(page, "#zoomText"), "100%");
  }],

  ["the inspector's source line names a loose file's folder once", async ({ page }) => {
    await selectCard(page, "baseq2/textures/loose/brick.wal");
    assert.equal(await text(page, "#propSource"), "Loose file · baseq2/textures/loose");
    await selectCard(page, "baseq2/pak0.pak" + ARROW + "textures/e1u1/floor1_3.wal");
    assert.equal(await text(page, "#propSource"), "PAK · baseq2/pak0.pak");
  }],

  ["the library state lists every archive that could not be read, with the server's reason", async ({ page, install }) => {
    const st = await status(page);
    assert.equal(st.readErrors, install.broken.length);
    assert.deepEqual(st.problems.map((p) => p.path).sort(), install.broken);
    assert.equal(await page.isVisible("#problemBox"), true);
    assert.equal(await text(page, "#problemSummary"), `${install.broken.length} files or folders could not be read`);
    await page.click("#problemSummary");
    const rows = await page.$$eval("#problemList li", (lis) => lis.map((li) => li.textContent));
    assert.deepEqual(rows.sort(), st.problems.map((p) => `${p.path} · ${p.reason}`).sort());
    for (const p of st.problems) assert.ok(p.reason.length > 3, p.path + " has a reason");
    await page.click("#problemSummary");
  }],

  ["an undecodable texture shows the server's reason in the preview; the next success clears the footer", async ({ page }) => {
    const p = "baseq2/textures/loose/bad.wal";
    await selectCard(page, p);
    await page.waitForFunction(() => !document.getElementById("previewError").hidden);
    const reason = await page.evaluate(async () => {
      const res = await fetch(document.getElementById("bigImg").getAttribute("src"));
      return [res.status, (await res.text()).trim()];
    });
    assert.equal(reason[0], 422);
    assert.equal(await text(page, "#previewError"), "Could not decode bad.wal: " + reason[1]);
    assert.equal(await page.$eval("#bigImg", (i) => getComputedStyle(i).visibility), "hidden");
    assert.equal(await text(page, "#footerStatus"), "Could not decode bad.wal");
    assert.equal(await page.getAttribute("#footerStatus", "class"), "error");
    await selectCard(page, "baseq2/textures/loose/brick.wal");
    assert.equal(await page.isVisible("#previewError"), false);
    assert.equal(await text(page, "#footerStatus"), "Ready");
    assert.equal(await page.getAttribute("#footerStatus", "class"), "");
  }],

  ["a pk3 archive is read like a ZIP: its member is listed and previews", async ({ page, install }) => {
    const p = "mymod/pak2.pk3" + ARROW + "textures/pk3dir/metal.wal";
    await chooseNode(page, "mymod");
    await chooseNode(page, "mymod/pak2.pk3");
    assert.deepEqual(await cardTitles(page), [p]);
    assert.deepEqual(await cardNames(page), ["pk3dir/metal"]);
    await selectCard(page, p);
    const [w, h] = install.textures[p];
    assert.equal(await text(page, "#propDims"), `${w} × ${h}`);
    assert.equal(await text(page, "#propSource"), "ZIP · mymod/pak2.pk3");
    assert.deepEqual(await page.$eval("#bigImg", (i) => [i.naturalWidth, i.naturalHeight]), [w, h]);
    await clearTree(page);
  }],

  ["the stacked layout brings the inspector into view; at 1000 pixels the grid keeps four columns", async ({ browser, server, install }) => {
    const narrow = await openPage(browser, server.url, { viewport: { width: 800, height: 700 } });
    await narrow.waitForFunction(() => document.querySelectorAll("#collection .card").length > 0);
    const p = "baseq2/textures/loose/brick.wal";
    await narrow.fill("#search", "brick");
    await narrow.click(`#collection .card[title="${p}"]`);
    await narrow.waitForFunction(() => {
      const r = document.getElementById("selected").getBoundingClientRect();
      return r.top >= -1 && r.top < window.innerHeight / 2;
    });
    assert.equal(await narrow.isVisible("#backToGrid"), true);
    await narrow.click("#backToGrid");
    await narrow.waitForFunction(() => {
      const r = document.querySelector("#collection .card.selected").getBoundingClientRect();
      return r.top >= 0 && r.bottom <= window.innerHeight;
    });
    await assertClean(narrow);
    await narrow.context().close();

    const mid = await openPage(browser, server.url, { viewport: { width: 1000, height: 800 } });
    await mid.waitForFunction(() => document.querySelectorAll("#collection .card").length > 0);
    assert.equal(await mid.isVisible("#backToGrid"), false);
    assert.equal(await mid.inputValue("#density"), "medium");
    const four = await columns(mid);
    assert.ok(four >= 4, `${four} columns at 1000 pixels`);
    await mid.selectOption("#density", "small");
    assert.ok(await columns(mid) > four);
    await mid.selectOption("#density", "medium");
    await mid.context().close();
    assert.ok(install.root);
  }],

  ["the online dot turns green only when the archive answered; a listing after a tab switch leaves the footer alone", async ({ page, archive, install }) => {
    assert.equal(await page.getAttribute("#onlineDot", "class"), "dot");
    await openInstall(page, install.root);
    const footer = await text(page, "#footerStatus");
    assert.match(footer, /^Indexed \d+ images$/);
    const asked = archive.hits.length;
    await page.click("#remoteTab");
    await page.click("#localTab");
    // The slow listing arrives while the local tab is shown.
    await waitFor(() => archive.hits.slice(asked).some((h) => h.path === "textures/" && h.done), { what: "the listing" });
    await page.waitForFunction(() => document.getElementById("folderCount").textContent !== "—");
    assert.equal(await page.getAttribute("#onlineDot", "class"), "dot ok");
    assert.equal(await text(page, "#footerStatus"), footer);
    assert.equal(await text(page, "#mainTitle"), "Local texture library");
    assert.ok((await cardTitles(page)).every((t) => !t.startsWith("textures/")), "the grid still shows the library");
    // A folder the archive fails on: no green dot.
    await page.click("#remoteTab");
    await page.click('#folderList button[title="textures/broken/"]');
    await page.waitForFunction(() => document.getElementById("footerStatus").classList.contains("error"));
    assert.equal(await page.getAttribute("#onlineDot", "class"), "dot warn");
    await page.click("#localTab");
  }],

  ["without a palette the grid says so; a PCX of the library or any file draws the WALs in colour", async ({ page, install }) => {
    await openInstall(page, install.plain);
    const grey = "textures/plain/grey.wal";
    assert.equal(await page.isVisible("#paletteNotice"), true);
    assert.equal(await text(page, "#paletteSummary"), "Palette: none found");
    assert.equal(await page.$eval("#paletteBox", (d) => d.open), true);
    assert.deepEqual(await page.$$eval("#paletteFile option", (o) => o.map((x) => x.textContent)), ["extras/q2pal.pcx"]);
    await selectCard(page, grey);
    // The fixture's WAL index at (x, y) of level 0 is x + 3y.
    const probes = [[1, 0], [5, 2], [15, 15]];
    for (const [x, y] of probes) {
      const i = (x + y * 3) & 255;
      assert.deepEqual(await pixelOf(page, "#bigImg", x, y), [i, i, i], `grey at ${x},${y}`);
    }
    const p = testPalette();
    const colour = (pal, x, y) => { const i = (x + y * 3) & 255; return [pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2]]; };
    await page.click("#paletteChoose");
    assert.equal(await page.evaluate(() => document.activeElement.id), "paletteFile");
    await page.click("#paletteUse");
    await page.waitForFunction(() => /^Palette taken from /.test(document.getElementById("footerStatus").textContent));
    assert.equal(await text(page, "#footerStatus"), "Palette taken from extras/q2pal.pcx");
    assert.equal(await page.isVisible("#paletteNotice"), false);
    await page.waitForFunction(() => document.getElementById("bigImg").complete && /palette=1/.test(document.getElementById("bigImg").src));
    for (const [x, y] of probes) assert.deepEqual(await pixelOf(page, "#bigImg", x, y), colour(p, x, y), `palette at ${x},${y}`);
    await page.waitForFunction(() => [...document.querySelectorAll("#collection img")].every((i) => i.complete && /palette=1/.test(i.src)));
    assert.deepEqual(await pixelOf(page, `#collection .card[title="${grey}"] img`, 5, 2), colour(p, 5, 2));
    assert.equal(await text(page, "#localStatus"), "2 textures indexed · color palette loaded");
    // Any PCX file, typed as "Copy as path" gives it.
    await page.fill("#palettePath", `"${install.outside}"`);
    await page.press("#palettePath", "Enter");
    await page.waitForFunction((f) => document.getElementById("footerStatus").textContent === "Palette taken from " + f, install.outside);
    await page.waitForFunction(() => document.getElementById("bigImg").complete && /palette=2/.test(document.getElementById("bigImg").src));
    for (const [x, y] of probes) assert.deepEqual(await pixelOf(page, "#bigImg", x, y), colour(otherPalette(), x, y), `other palette at ${x},${y}`);
    // A file without a palette: the reason, and the palette stays.
    await page.fill("#palettePath", install.notPcx);
    await page.click("#palettePathUse");
    await page.waitForFunction(() => document.getElementById("footerStatus").classList.contains("error"));
    assert.equal(await text(page, "#footerStatus"), install.notPcx + " holds no 256-color PCX palette");
    assert.equal((await status(page)).paletteSource, install.outside);
    await openInstall(page, install.root);
  }],

  ["after Exit the page says the program stopped and its controls are disabled", async ({ browser, install }) => {
    const server = await startServer(binary, ["-no-browser", "-port", "0", "-dir", install.root]);
    const page = await openPage(browser, server.url);
    try {
      await page.waitForFunction(() => document.querySelectorAll("#collection .card").length > 0);
      assert.equal(await page.isVisible("#stoppedBanner"), false);
      await page.click("#quitBtn");
      await page.waitForFunction(() => !document.getElementById("stoppedBanner").hidden);
      assert.match(await text(page, "#stoppedBanner"), /Vantorel has stopped\./);
      assert.equal(await text(page, "#footerStatus"), "Studio has shut down. This browser tab can now be closed.");
      const enabled = await page.$$eval("button, input, select, textarea", (cs) => cs.filter((c) => !c.disabled).map((c) => c.id || c.className));
      assert.deepEqual(enabled, []);
      assert.equal(await page.$$eval("a[href]", (as) => as.length), 0);
      await server.exited;
      await assertClean(page);
    } finally {
      await page.context().close();
      await server.stop();
    }
  }],

  ["no policy violations or script errors", async ({ page }) => {
    await assertClean(page);
  }],
];

await run("daily viewer", cases, {
  async setup() {
    const top = tempDir("daily");
    const install = buildInstalls(top);
    const archive = await startArchive(top, {
      "textures/": { body: indexPage("textures", ["broken/", "top.wal"]), delay: 800 },
      "textures/top.wal": { body: wal("top", 16, 16), type: "application/octet-stream" },
      "textures/broken/": { body: "archive failure", status: 500 },
    });
    const browser = await launchBrowser();
    const server = await startServer(binary, ["-no-browser", "-port", "0", "-remote-base", archive.base, "-remote-ca", archive.caFile],
      { env: { ...process.env, HOME: top } });
    const page = await openPage(browser, server.url);
    await openInstall(page, install.root);
    return { top, install, archive, browser, server, page };
  },
  async teardown({ top, archive, browser, server }) {
    await browser?.close();
    await server?.stop();
    await archive?.close();
    if (top) fs.rmSync(top, { recursive: true, force: true });
  },
});
