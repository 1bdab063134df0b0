// The grid's first page on a large library, in Chromium: time from Load to every thumbnail in view,
// at each thumbnail density (with how many thumbnails that is), to every thumbnail of the page
// (scrolled through a screen a frame), then, where the binary has it,
// the background header scan's time, the game view's time and the process's peak memory.
// usage: node bench/first_page.mjs <vantorel binary> <library folder> [runs] [densities, comma-separated]
import fs from "node:fs";
import { launchBrowser, startServer, openPage } from "../tests/browser/support/harness.mjs";

const [binary, folder, runsArg, densityArg] = process.argv.slice(2);
const runs = Number(runsArg) || 3;
const densities = (densityArg || "small,medium,large").split(",");
const browser = await launchBrowser();
for (const density of densities) {
  for (let r = 0; r < runs; r++) {
    const server = await startServer(binary, ["-no-browser", "-port", "0"]);
    const page = await openPage(browser, server.url, {
      before: (p) => p.addInitScript((d) => localStorage.setItem("vantorel.viewer.density", d), density),
    });
    await page.fill("#pathInput", folder);
    const t0 = Date.now();
    await page.press("#pathInput", "Enter");
    // Every thumbnail in view has loaded (the others load lazily, when scrolled to).
    const inView = await page.waitForFunction(() => {
      const imgs = [...document.querySelectorAll("#collection img")];
      const view = document.getElementById("scrollRegion").getBoundingClientRect();
      const shown = imgs.filter((i) => { const r = i.getBoundingClientRect(); return r.bottom > view.top && r.top < view.bottom; });
      return shown.length > 0 && shown.every((i) => i.complete && i.naturalWidth > 0) && shown.length;
    }, null, { timeout: 120000, polling: 10 });
    const firstPage = Date.now() - t0;
    const shown = await inView.jsonValue();
    const columns = await page.$eval("#collection", (c) => getComputedStyle(c).gridTemplateColumns.split(" ").length);
    // The whole page: the grid scrolled through a screen a frame, until the page's own measure of the grid
    // (from its render to the last thumbnail of the page) is there.
    const t1 = Date.now();
    await page.evaluate(async () => {
      const s = document.getElementById("scrollRegion");
      while (s.scrollTop + s.clientHeight < s.scrollHeight - 1) {
        s.scrollTop += s.clientHeight;
        await new Promise((r) => requestAnimationFrame(r));
      }
    });
    const whole = await page.waitForFunction(() => {
      const m = performance.getEntriesByName("vantorel-thumbnails");
      return m.length > 0 && { duration: m[m.length - 1].duration, count: m[m.length - 1].detail.count };
    }, null, { timeout: 120000, polling: 10 });
    const full = await whole.jsonValue();
    const fullText = ` whole page of ${full.count} ${(Date.now() - t0)} ms (rest ${Date.now() - t1} ms after scrolling),`;
    let scan = "";
    const hasScan = await page.evaluate(() => !!document.getElementById("headerProgress"));
    if (hasScan) {
      await page.waitForFunction(() => /^Texture headers read/.test(document.getElementById("headerProgress").textContent), null, { timeout: 300000 });
      const h = await page.evaluate(async () => (await fetch("/api/headers?from=0")).json());
      scan = ` scan ${(h.scanMicros / 1000).toFixed(0)} ms, game view ${(h.viewMicros / 1000).toFixed(1)} ms,`;
    }
    const status = fs.readFileSync(`/proc/${server.proc.pid}/status`, "utf8");
    const hwm = /VmHWM:\s+(\d+)/.exec(status)[1];
    console.log(`${density} run ${r + 1}: Load to the ${shown} thumbnails in view (${columns} columns) ${firstPage} ms,${fullText}${scan} peak ${(hwm / 1024).toFixed(0)} MiB`);
    await page.context().close();
    await server.stop();
  }
}
await browser.close();
