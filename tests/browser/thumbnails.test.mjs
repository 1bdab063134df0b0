// The first page of a large library: 2,000 WAL textures in PAK archives. Checks that all 84 thumbnails
// of page 1 arrive as 64 × 64 images and prints how long the page took to load them, read from the
// page's own "vantorel-thumbnails" measure (informative; not a pass/fail timing).
import assert from "node:assert/strict";
import fs from "node:fs";
import { binaryFromArgs, tempDir, launchBrowser, startServer, openPage, assertClean, run } from "./support/harness.mjs";
import { buildBulk } from "./support/install.mjs";

const binary = binaryFromArgs();

const cases = [
  ["page 1 of 2,000 WAL textures: 84 thumbnails", async ({ page, bulk }) => {
    await page.fill("#pathInput", bulk.root);
    const opened = await page.evaluate(async () => {
      const t0 = performance.now();
      document.getElementById("openBtn").click();
      while (!/^Indexed /.test(document.getElementById("footerStatus").textContent)) await new Promise((r) => setTimeout(r, 5));
      return performance.now() - t0;
    });
    assert.equal(await page.textContent("#footerStatus"), `Indexed ${bulk.count.toLocaleString("en-US")} images`);
    assert.equal(await page.textContent("#pageLabel"), `Page 1 / ${Math.ceil(bulk.count / 84)}`);
    await page.waitForFunction(() => performance.getEntriesByName("vantorel-thumbnails").length > 0, null, { timeout: 30000 });
    const [measure] = await page.evaluate(() => performance.getEntriesByName("vantorel-thumbnails").map((m) => m.duration));
    const cards = await page.$$eval("#collection .card", (cs) => cs.map((c) => [c.querySelector(".badge").textContent, c.querySelector("img").naturalWidth]));
    assert.equal(cards.length, 84);
    // The palette file sorts first by name and is listed too; every other card is a 64 × 64 WAL.
    assert.deepEqual(cards[0], ["PCX", 16]);
    assert.ok(cards.slice(1).every(([badge, w]) => badge === "WAL" && w === 64), "every WAL thumbnail decoded at 64 × 64");
    console.log(`     folder opened and indexed in ${opened.toFixed(0)} ms (round trip seen by the page)`);
    console.log(`     first page of 84 thumbnails fully loaded in ${measure.toFixed(0)} ms (page measure "vantorel-thumbnails")`);
    await assertClean(page);
  }],
];

await run("thumbnails", cases, {
  async setup() {
    const bulk = buildBulk(tempDir("bulk"), 2000);
    const browser = await launchBrowser();
    const server = await startServer(binary, ["-no-browser", "-port", "0"]);
    // Tall enough that the whole first page is on screen, so lazy loading fetches all 84 at once.
    const page = await openPage(browser, server.url, { viewport: { width: 1400, height: 4400 } });
    return { bulk, browser, server, page };
  },
  async teardown({ bulk, browser, server }) {
    await browser?.close();
    await server?.stop();
    if (bulk) fs.rmSync(bulk.root, { recursive: true, force: true });
  },
});
