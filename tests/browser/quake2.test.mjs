// The viewer's Quake II additions: the surface group, the animation chain with Play, the copies the
// game loads and its filter, the size, flag and animation filters with search and paging, Copy name.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { binaryFromArgs, tempDir, launchBrowser, startServer, openPage, assertClean, run, waitFor } from "./support/harness.mjs";
import { wal, pak, png } from "./support/formats.mjs";

const binary = binaryFromArgs();
const FIXTURES = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../../shared/fixtures/quake2");

// A WAL with a next frame and surface values.
function surfaceWal(name, width, height, { next = "", flags = 0, contents = 0, value = 0 } = {}) {
  const b = wal(name, width, height);
  b.write(next, 56, "latin1");
  b.writeInt32LE(flags, 88);
  b.writeInt32LE(contents, 92);
  b.writeInt32LE(value, 96);
  return b;
}

function write(root, rel, bytes) {
  const p = path.join(root, rel);
  fs.mkdirSync(path.dirname(p), { recursive: true });
  fs.writeFileSync(p, bytes);
}

// baseq2 with a three-frame chain, a light surface, sizes for the filters (24 squares 16 × 16 and
// 24 not-power-of-two 24 × 8 lights), a shadowed copy in pak0 and a PNG; a mod shadowing one texture.
function buildQuake(root) {
  const t = "baseq2/textures/";
  write(root, t + "anim/a1.wal", surfaceWal("a1", 32, 32, { next: "anim/a2", flags: 1 | 8, contents: 8, value: 300 }));
  write(root, t + "anim/a2.wal", surfaceWal("a2", 32, 32, { next: "anim/a3" }));
  write(root, t + "anim/a3.wal", surfaceWal("a3", 32, 32, { next: "anim/a1" }));
  for (let i = 0; i < 90; i++) write(root, t + `sq/sq${String(i).padStart(2, "0")}.wal`, surfaceWal("sq", 16, 16));
  for (let i = 0; i < 90; i++) write(root, t + `np/np${String(i).padStart(2, "0")}.wal`, surfaceWal("np", 24, 8, { flags: 1 }));
  write(root, t + "e1u1/floor1_3.wal", surfaceWal("floor", 64, 64));
  write(root, "baseq2/pak0.pak", pak([["textures/e1u1/floor1_3.wal", surfaceWal("floor", 64, 64, { flags: 4 })],
    ["pics/wide.png", png(300, 20)]]));
  write(root, "baseq2/pak1.pak", pak([["TEXTURES/E1U1/FLOOR1_3.WAL", surfaceWal("floor", 64, 64, { flags: 16 })]]));
  return { root };
}

const text = (page, id) => page.textContent("#" + id);
const cardPaths = (page) => page.$$eval("#collection .card", (cards) => cards.map((c) => c.title));

async function open(page, dir) {
  await page.fill("#pathInput", dir);
  await page.press("#pathInput", "Enter");
  await page.waitForFunction(() => /^Indexed /.test(document.getElementById("footerStatus").textContent));
  await page.waitForFunction(() => /^Texture headers read: /.test(document.getElementById("headerProgress").textContent));
}

async function pick(page, title) {
  await page.click(`#collection .card[title="${title}"]`);
  await page.waitForFunction(() => !document.getElementById("q2Game").hidden);
}

async function resetFilters(page) {
  await page.fill("#search", "");
  await page.selectOption("#gameFilter", "all");
  await page.selectOption("#sizeMode", "any");
  await page.fill("#sizeValue", "");
  await page.selectOption("#flagFilter", "0");
  await page.setChecked("#animatedOnly", false);
}

const cases = [
  ["the surface group names flags, contents, value and next frame", async ({ page, q }) => {
    await open(page, q.root);
    await page.fill("#search", "anim/a1");
    await pick(page, "baseq2/textures/anim/a1.wal");
    assert.equal(await page.isVisible("#q2Surface"), true);
    assert.equal(await text(page, "propFlags"), "Light, Warp (9)");
    assert.equal(await text(page, "propContents"), "Lava (8)");
    assert.equal(await text(page, "propValue"), "300");
    assert.equal(await text(page, "propNext"), "anim/a2");
    assert.equal(await text(page, "loadState"), "Loaded by the game");
    await page.fill("#search", "wide.png");
    await pick(page, "baseq2/pak0.pak → pics/wide.png");
    assert.equal(await page.isVisible("#q2Surface"), false);  // WAL entries only
    await assertClean(page);
  }],
  ["the chain lists its frames and Play advances them at 2 frames per second", async ({ page }) => {
    await page.fill("#search", "anim/a1");
    await pick(page, "baseq2/textures/anim/a1.wal");
    assert.deepEqual(await page.$$eval("#chainFrames li", (l) => l.map((x) => x.textContent)), ["anim/a1", "anim/a2", "anim/a3"]);
    assert.equal(await text(page, "chainEnd"), "The chain returns to its first frame.");
    const zoomBefore = await page.$eval("#bigImg", (i) => i.style.transform);
    await page.click("#playBtn");
    assert.equal(await text(page, "playBtn"), "Stop");
    const seen = new Set();
    await waitFor(async () => {
      const f = await text(page, "frameText");
      seen.add(f.split(" · ")[1]);
      return seen.size === 3;
    }, { timeout: 5000, what: "three frames" });
    const src = await page.getAttribute("#bigImg", "src");
    assert.match(src, /^\/api\/image\?id=\d+/);
    assert.equal(await page.$eval("#bigImg", (i) => i.style.transform), zoomBefore);
    assert.equal(await page.$$eval("#chainFrames li.current", (l) => l.length), 1);
    await page.click("#playBtn");
    assert.equal(await text(page, "playBtn"), "Play");
    // Cards of animated textures carry the badge; others do not.
    assert.equal(await page.$$eval("#collection .card .badge.anim", (b) => b.length), 1);
    await page.fill("#search", "anim/");
    assert.equal(await page.$$eval("#collection .card .badge.anim", (b) => b.length), 3);
    await page.fill("#search", "sq0");
    assert.equal(await page.$$eval("#collection .card .badge.anim", (b) => b.length), 0);
    await assertClean(page);
  }],
  ["copies, shadowing and the What the game loads filter", async ({ page }) => {
    await resetFilters(page);
    await page.fill("#search", "floor1_3");
    assert.deepEqual((await cardPaths(page)).sort(), ["baseq2/pak0.pak → textures/e1u1/floor1_3.wal",
      "baseq2/pak1.pak → TEXTURES/E1U1/FLOOR1_3.WAL", "baseq2/textures/e1u1/floor1_3.wal"]);
    await pick(page, "baseq2/textures/e1u1/floor1_3.wal");
    assert.equal(await text(page, "loadState"), "Shadowed by baseq2/pak1.pak");
    assert.deepEqual(await page.$$eval("#copyList li", (l) => l.map((x) => x.textContent)), [
      "baseq2/pak1.pak → TEXTURES/E1U1/FLOOR1_3.WAL · loaded",
      "baseq2/pak0.pak → textures/e1u1/floor1_3.wal · shadowed",
      "baseq2/textures/e1u1/floor1_3.wal · shadowed (this copy)"]);
    assert.equal(await text(page, "propFlags"), "None");
    await page.selectOption("#gameFilter", "loaded");
    assert.deepEqual(await cardPaths(page), ["baseq2/pak1.pak → TEXTURES/E1U1/FLOOR1_3.WAL"]);
    await pick(page, "baseq2/pak1.pak → TEXTURES/E1U1/FLOOR1_3.WAL");
    assert.equal(await text(page, "loadState"), "Loaded by the game");
    assert.equal(await text(page, "propFlags"), "Trans33 (16)");
    await assertClean(page);
  }],
  ["size, flag and animation filters combine with search, sorting and paging", async ({ page }) => {
    await resetFilters(page);
    const total = async () => Number(/· (\d+) results/.exec(await text(page, "subtitle"))[1]);
    const all = await total();
    await page.selectOption("#sizeMode", "npot");
    assert.equal(await total(), 91);  // 90 np (24 × 8) + wide.png (300 × 20)
    assert.equal(await text(page, "pageLabel"), "Page 1 / 2");
    await page.click("#next");
    assert.equal((await cardPaths(page)).length, 7);
    await page.fill("#search", "np0");
    assert.equal(await total(), 10);
    await page.fill("#search", "");
    await page.selectOption("#sizeMode", "exact");
    await page.fill("#sizeValue", "16x16");
    assert.equal(await total(), 90);
    await page.fill("#sizeValue", "16");
    assert.equal(await total(), 90);
    await page.selectOption("#sizeMode", "larger");
    await page.fill("#sizeValue", "256");
    assert.deepEqual(await cardPaths(page), ["baseq2/pak0.pak → pics/wide.png"]);
    await page.selectOption("#sizeMode", "min");
    await page.fill("#sizeValue", "32x32");
    assert.equal(await total(), 6);  // three frames, three floors
    await page.selectOption("#sizeMode", "max");
    await page.fill("#sizeValue", "24x8");
    assert.equal(await total(), 90);
    await page.selectOption("#flagFilter", "1");
    await page.selectOption("#sort", "path");
    assert.equal(await total(), 90);
    assert.equal((await cardPaths(page))[0], "baseq2/textures/np/np00.wal");
    await page.selectOption("#sizeMode", "any");
    assert.equal(await total(), 91);  // and the light frame a1
    await page.selectOption("#flagFilter", "8");
    assert.deepEqual(await cardPaths(page), ["baseq2/textures/anim/a1.wal"]);
    await page.selectOption("#flagFilter", "0");
    await page.setChecked("#animatedOnly", true);
    assert.equal(await total(), 3);
    await resetFilters(page);
    assert.equal(await total(), all);
    await assertClean(page);
  }],
  ["Copy name copies the editor's name, and offers it in a prompt when the clipboard is refused", async ({ page }) => {
    await page.fill("#search", "floor1_3");
    await pick(page, "baseq2/textures/e1u1/floor1_3.wal");
    assert.equal(await text(page, "editorName"), "e1u1/floor1_3");
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await page.click("#copyName");
    await page.waitForFunction(() => document.getElementById("footerStatus").textContent === "Copied e1u1/floor1_3");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "e1u1/floor1_3");
    await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new Error("refused")); });
    const dialog = new Promise((resolve) => page.once("dialog", async (d) => { resolve([d.type(), d.message(), d.defaultValue()]); await d.dismiss(); }));
    await page.click("#copyName");
    assert.deepEqual(await dialog, ["prompt", "Copy the texture name:", "e1u1/floor1_3"]);
    await assertClean(page);
  }],
  ["the real WALs show their real values", async ({ page }) => {
    if (!fs.existsSync(path.join(FIXTURES, "lavatest.wal"))) return console.log("     skipped: no " + FIXTURES);
    await resetFilters(page);
    await open(page, FIXTURES);
    await page.fill("#search", "lavatest");
    await pick(page, "lavatest.wal");
    assert.equal(await text(page, "propFlags"), "Light, Warp (9)");
    assert.equal(await text(page, "propContents"), "Lava (8)");
    assert.equal(await text(page, "propValue"), "700");
    assert.equal(await text(page, "editorName"), "lavatest");
    await assertClean(page);
  }],
];

await run("quake2 viewer", cases, {
  async setup() {
    const browser = await launchBrowser();
    const q = buildQuake(tempDir("quake2"));
    const server = await startServer(binary, ["-no-browser", "-port", "0"]);
    const page = await openPage(browser, server.url);
    return { browser, server, page, q };
  },
  async teardown({ browser, server, q }) {
    await browser?.close();
    await server?.stop();
    if (q?.root) fs.rmSync(q.root, { recursive: true, force: true });
  },
});
