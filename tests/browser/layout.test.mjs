// Layout of the viewer at three window sizes: column widths, no page scrolling on wide windows, the
// stacked narrow form, visible keyboard focus, cards that keep their place while thumbnails load,
// reduced motion. Screenshots of the main states go to $VANTOREL_SCREENSHOTS (or a temporary folder).
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { binaryFromArgs, tempDir, launchBrowser, startServer, openPage, assertClean, makeJPEG, run } from "./support/harness.mjs";
import { buildInstall } from "./support/install.mjs";
import { startArchive, indexPage } from "./support/archive.mjs";
import { testPalette, wal, pcx } from "./support/formats.mjs";

const binary = binaryFromArgs();
const shots = process.env.VANTOREL_SCREENSHOTS || tempDir("screens");
fs.mkdirSync(shots, { recursive: true });
const snap = (page, name) => page.screenshot({ path: path.join(shots, name + ".png") });

const box = (page, sel) => page.$eval(sel, (e) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; });
const pageScroll = (page) => page.evaluate(() => ({
  sw: document.documentElement.scrollWidth, sh: document.documentElement.scrollHeight, iw: innerWidth, ih: innerHeight,
}));

async function loadInstall(page, root) {
  await page.fill("#pathInput", root);
  await page.press("#pathInput", "Enter");
  await page.waitForFunction(() => /^Indexed /.test(document.getElementById("footerStatus").textContent));
}

const cases = [
  ["1400 × 900: focus outline, cards that keep their place, three columns, no page scrolling, reduced motion", async ({ browser, server, install }) => {
    let release;
    const gate = new Promise((r) => { release = r; });
    const page = await openPage(browser, server.url, {
      viewport: { width: 1400, height: 900 },
      before: (p) => p.route("**/api/image?*thumb=1", async (route) => { await gate; await route.continue(); }),
    });
    await page.waitForFunction(() => document.getElementById("paletteInfo").textContent.startsWith("For faithful"));
    // Keyboard focus shows a 2 px accent outline.
    await page.keyboard.press("Tab");
    const outline = await page.evaluate(() => {
      const s = getComputedStyle(document.activeElement);
      return [document.activeElement.id, s.outlineStyle, s.outlineWidth, s.outlineColor];
    });
    assert.deepEqual(outline, ["openStudio", "solid", "2px", "rgb(54, 213, 238)"]);
    await snap(page, "1400-start-focus");
    await page.keyboard.press("Escape");

    // Cards keep their place while their thumbnails arrive.
    await loadInstall(page, install.root);
    const rects = () => page.$$eval("#collection .card", (cs) => cs.map((c) => { const r = c.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; }));
    const before = await rects();
    assert.ok(await page.$$eval("#collection img", (imgs) => imgs.every((i) => !i.complete || i.naturalWidth === 0)), "thumbnails still pending");
    release();
    await page.waitForFunction(() => [...document.querySelectorAll("#collection img")].every((i) => i.complete && (i.naturalWidth > 0 || i.classList.contains("failed"))));
    assert.deepEqual(await rects(), before);

    await page.click('#collection .card[title$="texture10.wal"]');
    await page.waitForFunction(() => document.getElementById("propDims").textContent === "64 × 64");
    await snap(page, "1400-local-selected");
    assert.equal((await box(page, ".topbar")).h, 66);
    assert.equal((await box(page, ".footer")).h, 35);
    assert.equal((await box(page, ".sidebar")).w, 290);
    assert.equal((await box(page, ".inspector")).w, 365);
    assert.equal((await box(page, "#preview")).h, 300);
    const s = await pageScroll(page);
    assert.ok(s.sw <= s.iw && s.sh <= s.ih, JSON.stringify(s));
    // Large thumbnails: cards of at least 145 pixels with 132-pixel pictures.
    await page.selectOption("#density", "large");
    const cards = await page.$$eval("#collection .card", (cs) => cs.map((c) => c.getBoundingClientRect().width));
    assert.ok(cards.every((w) => w >= 145), "cards are at least 145 px wide");
    assert.equal((await box(page, "#collection .card .thumb")).h, 132);
    await page.selectOption("#density", "medium");
    await page.click("#tileBtn");
    await page.$eval("#zoom", (z) => { z.value = "150"; z.dispatchEvent(new Event("input", { bubbles: true })); });
    await snap(page, "1400-tiled");

    // Reduced motion turns transitions off.
    const transition = () => page.$eval("#collection .card", (c) => getComputedStyle(c).transitionDuration);
    assert.notEqual(await transition(), "0s");
    await page.emulateMedia({ reducedMotion: "reduce" });
    assert.equal(await transition(), "0s");
    await assertClean(page);
    await page.context().close();
  }],

  ["1000 × 800: the narrower columns", async ({ browser, server, install }) => {
    const page = await openPage(browser, server.url, { viewport: { width: 1000, height: 800 } });
    await loadInstall(page, install.root);
    await page.click('#collection .card[title$="wall1.wal"]');
    await page.waitForFunction(() => document.getElementById("propDims").textContent === "64 × 32");
    await page.waitForFunction(() => [...document.querySelectorAll("#collection img")].every((i) => i.complete));
    await snap(page, "1000-local-selected");
    assert.equal((await box(page, ".sidebar")).w, 235);
    assert.equal((await box(page, ".inspector")).w, 320);
    assert.ok((await box(page, ".main")).w >= 320);
    assert.equal((await box(page, "#preview")).h, 260);
    const s = await pageScroll(page);
    assert.ok(s.sw <= s.iw && s.sh <= s.ih, JSON.stringify(s));
    await page.click("#remoteTab");
    await page.waitForFunction(() => /items in textures\/$/.test(document.getElementById("footerStatus").textContent));
    await page.click("#folderList button:text-is('walls/')");
    await page.waitForFunction(() => /items in textures\/walls\/$/.test(document.getElementById("footerStatus").textContent));
    await page.click('#collection .card[title$="brick.wal"]');
    await page.waitForFunction(() => document.getElementById("propDims").textContent === "64 × 64");
    await page.waitForFunction(() => [...document.querySelectorAll("#collection img")].every((i) => i.complete));
    await snap(page, "1000-remote-selected");
    await assertClean(page);
    await page.context().close();
  }],

  ["860 px and narrower: one scrolling column", async ({ browser, server, install }) => {
    const page = await openPage(browser, server.url, { viewport: { width: 800, height: 900 } });
    await loadInstall(page, install.root);
    await page.click("#remoteTab");
    await page.waitForFunction(() => /items in textures\/$/.test(document.getElementById("footerStatus").textContent));
    const side = await box(page, ".sidebar"), main = await box(page, ".main"), insp = await box(page, ".inspector");
    assert.equal(side.w, 800);
    assert.ok(side.y < main.y && main.y < insp.y, "stacked in order");
    assert.ok((await box(page, "#folderList")).h <= 200);
    const s = await pageScroll(page);
    assert.ok(s.sw <= s.iw, "no sideways scrolling");
    assert.ok(s.sh > s.ih, "the page itself scrolls");
    await page.click("#localTab");
    await page.click('#collection .card[title$="texture2.wal"]');
    assert.equal((await box(page, "#preview")).h, 360);
    await snap(page, "800-stacked");
    await page.context().close();
  }],

];

await run("layout", cases, {
  async setup() {
    const browser = await launchBrowser();
    const install = buildInstall(tempDir("layout"), { jpeg: await makeJPEG(browser) });
    const dir = tempDir("layout-archive");
    const walls = ["brick.wal", "stone.wal", "metal.wal"];
    const routes = {
      "textures/": { body: indexPage("textures", ["walls/", "floors/", "sky/", "e1u1/", "e1u2/", "e2u1/"]) },
      "textures/walls/": { body: indexPage("walls", walls) },
      "pics/colormap.pcx": { body: pcx(16, 16, testPalette()) },
    };
    walls.forEach((n, i) => { routes["textures/walls/" + n] = { body: wal(n, 64, 64, (x, y, l) => (x * (i + 1) + y * 2 + l) & 255) }; });
    const archive = await startArchive(dir, routes);
    const server = await startServer(binary, ["-no-browser", "-port", "0", "-remote-base", archive.base, "-remote-ca", archive.caFile]);
    console.log("     screenshots in " + shots);
    return { browser, server, install, archive, dir };
  },
  async teardown({ browser, server, install, archive, dir }) {
    await browser?.close();
    await server?.stop();
    await archive?.close();
    for (const d of [install?.root, dir]) if (d) fs.rmSync(d, { recursive: true, force: true });
  },
});
