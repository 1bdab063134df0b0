// How the grid loads: thumbnails in view first, the rest of the page lazily, the next page fetched
// ahead once the browser is idle (paging on and back shows the right pictures), and thumbnail URLs
// that stay the same for an unchanged folder opened again and change once a file changes.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { binaryFromArgs, tempDir, launchBrowser, startServer, openPage, assertClean, run, waitFor } from "./support/harness.mjs";
import { buildBulk } from "./support/install.mjs";
import { wal } from "./support/formats.mjs";

const binary = binaryFromArgs();

async function openFolder(page, dir) {
  await page.fill("#pathInput", dir);
  await page.press("#pathInput", "Enter");
  await page.waitForFunction(() => /^Indexed /.test(document.getElementById("footerStatus").textContent));
}

// The cards of the grid: URL, loading mode, whether in view, loaded and the picture's width; read
// once every card has been given its URL (those out of view get theirs a moment after the others).
async function cards(page) {
  await page.waitForFunction(() => [...document.querySelectorAll("#collection img")].every((i) => i.getAttribute("src")));
  return page.$$eval("#collection .card", (cs) => {
    const view = document.getElementById("scrollRegion").getBoundingClientRect();
    return cs.map((c) => {
      const img = c.querySelector("img");
      const r = c.getBoundingClientRect();
      return {
        title: c.title, src: img.getAttribute("src"), loading: img.loading,
        inView: r.bottom > view.top && r.top < view.bottom, complete: img.complete, width: img.naturalWidth,
      };
    });
  });
}

// Waits until every thumbnail in view has loaded.
function inViewLoaded(page) {
  return page.waitForFunction(() => {
    const view = document.getElementById("scrollRegion").getBoundingClientRect();
    const shown = [...document.querySelectorAll("#collection .card")].filter((c) => {
      const r = c.getBoundingClientRect();
      return r.bottom > view.top && r.top < view.bottom;
    });
    return shown.length > 0 && shown.every((c) => c.querySelector("img").complete);
  });
}

// Waits until the page has asked for no new resource for a while (its prefetching is over).
async function quiet(page) {
  let before = -1;
  await waitFor(async () => {
    const now = await page.evaluate(() => performance.getEntriesByType("resource").length);
    const same = now === before;
    before = now;
    return same;
  }, { interval: 700, timeout: 30000, what: "the page's requests to end" });
}

// The bulk library's WALs are 64 × 64; its palette file is a 16 × 16 PCX.
const widthOf = (title) => (title.endsWith(".pcx") ? 16 : 64);

const thumbnailURLsAsked = (page) => page.evaluate(() => performance.getEntriesByType("resource")
  .map((e) => new URL(e.name).pathname + new URL(e.name).search).filter((u) => u.startsWith("/api/image?")));

const cases = [
  ["thumbnails in view load first and the rest lazily; the next page is fetched ahead", async ({ page, bulk }) => {
    await page.evaluate(() => performance.setResourceTimingBufferSize(10000));
    await openFolder(page, bulk.root);
    await inViewLoaded(page);
    const first = await cards(page);
    assert.equal(first.length, 84);
    const shown = first.filter((c) => c.inView);
    const hidden = first.filter((c) => !c.inView);
    assert.ok(shown.length > 0 && hidden.length > 0, "the page is taller than the view");
    assert.deepEqual(shown.filter((c) => c.loading !== "eager" || c.width !== widthOf(c.title)), [], "thumbnails in view asked for at once");
    assert.ok(hidden.every((c) => c.loading === "lazy"), "the others stay lazy");
    // Every card keeps its own picture's URL.
    assert.ok(first.every((c) => /^\/api\/image\?id=\d+&key=[0-9a-f]{16}&mip=0&thumb=1$/.test(c.src)));
    assert.equal(new Set(first.map((c) => c.src)).size, 84);
    // Beyond the cards the page guesses to be in view before its layout (as many as fit the last
    // grid; 24 for the first one), the others were not asked for until those in view had arrived.
    const timing = await page.evaluate(() => Object.fromEntries(performance.getEntriesByType("resource")
      .map((e) => [new URL(e.name).pathname + new URL(e.name).search, [e.startTime, e.responseEnd]])));
    const inViewArrived = Math.max(...shown.map((c) => timing[c.src][1]));
    const heldBack = first.slice(24).filter((c) => !c.inView);
    assert.ok(heldBack.length > 0);
    assert.deepEqual(heldBack.filter((c) => timing[c.src] && timing[c.src][0] < inViewArrived).map((c) => c.title), [],
      "thumbnails out of view wait for those in view");

    // Once the page is idle, page 2's thumbnails have been asked for before anyone pages on.
    await quiet(page);
    const asked = new Set(await thumbnailURLsAsked(page));
    await page.click("#next");
    assert.equal(await page.textContent("#pageLabel"), `Page 2 / ${Math.ceil(bulk.count / 84)}`);
    const second = await cards(page);
    assert.equal(second.length, 84);
    assert.ok(second.every((c) => asked.has(c.src)), "every thumbnail of page 2 was fetched ahead");
    assert.ok(second.every((c) => !first.some((f) => f.src === c.src)), "page 2 shows other textures");
    await inViewLoaded(page);
    assert.ok((await cards(page)).filter((c) => c.inView).every((c) => c.width === widthOf(c.title)));

    // Back to page 1: the same cards, all shown.
    await page.click("#prev");
    await inViewLoaded(page);
    const again = await cards(page);
    assert.deepEqual(again.map((c) => [c.title, c.src]), first.map((c) => [c.title, c.src]));
    // Scrolled through, the lazy ones load too.
    await page.$$eval("#collection img", (imgs) => imgs.forEach((i) => i.scrollIntoView()));
    await page.waitForFunction(() => [...document.querySelectorAll("#collection img")].every((i) => i.complete && i.naturalWidth > 0));
    const all = await cards(page);
    assert.deepEqual(all.filter((c) => c.width !== widthOf(c.title)), []);
  }],

  ["an unchanged folder opened again keeps its thumbnail URLs; a changed file gets new ones", async ({ page, small }) => {
    await openFolder(page, small.root);
    await inViewLoaded(page);
    const before = await cards(page);
    await openFolder(page, small.root);
    await inViewLoaded(page);
    const same = await cards(page);
    assert.deepEqual(same.map((c) => c.src), before.map((c) => c.src));
    // A texture grows on disk: opened again, every URL names the new state, and its card the new size.
    fs.writeFileSync(path.join(small.root, "textures/k/c03.wal"), wal("k/c03", 32, 16, () => 5));
    await openFolder(page, small.root);
    await inViewLoaded(page);
    const after = await cards(page);
    assert.equal(after.length, before.length);
    assert.ok(after.every((c, i) => c.src !== before[i].src), "a new key in every URL");
    assert.ok(after.every((c, i) => c.src.replace(/key=[0-9a-f]+/, "") === before[i].src.replace(/key=[0-9a-f]+/, "")));
    const grown = after.find((c) => c.title.endsWith("c03.wal"));
    assert.equal(grown.width, 32);
    assert.equal(before.find((c) => c.title.endsWith("c03.wal")).width, 16);
  }],

  ["no policy violations or script errors", async ({ page }) => {
    await assertClean(page);
  }],
];

await run("grid loading", cases, {
  async setup() {
    const bulk = buildBulk(tempDir("gridload"), 300);
    const small = { root: tempDir("gridsmall") };
    for (let i = 1; i <= 6; i++) {
      const n = String(i).padStart(2, "0");
      const file = path.join(small.root, `textures/k/c${n}.wal`);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, wal(`k/c${n}`, 16, 16, () => i));
    }
    const browser = await launchBrowser();
    const server = await startServer(binary, ["-no-browser", "-port", "0"]);
    const page = await openPage(browser, server.url);
    return { bulk, small, browser, server, page };
  },
  async teardown({ bulk, small, browser, server }) {
    await browser?.close();
    await server?.stop();
    for (const d of [bulk?.root, small?.root]) if (d) fs.rmSync(d, { recursive: true, force: true });
  },
});
