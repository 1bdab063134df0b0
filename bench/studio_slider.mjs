// A slider change to the new preview on screen, in phases, in Chromium against the binary given:
//   node bench/studio_slider.mjs path/to/vantorel
// Nine wear changes on the default preset (512 x 512 preview), each 400 ms after the last one was
// shown; prints the medians of the whole time (the 230 ms debounce included), of the request to the
// first byte of the reply (the server) and of the last byte to the picture on screen (the page).
import { launchBrowser, startServer, openPage } from "../tests/browser/support/harness.mjs";
const binary = process.argv[2];
const browser = await launchBrowser();
const server = await startServer(binary, ["-no-browser", "-port", "0"]);
const page = await openPage(browser, server.url, {});
await page.waitForFunction(() => document.getElementById("stPresetCount").textContent === "48");
await page.click("#openStudio");
await page.waitForFunction(() => document.getElementById("stPreviewState").textContent === "PREVIEW READY");
await page.waitForTimeout(500);
const totals = [], servers = [], after = [];
try {
for (let i = 0; i < 9; i++) {
  const r = await page.evaluate(() => new Promise((resolve) => {
    performance.clearResourceTimings();
    const wear = document.getElementById("stWear");
    const t0 = performance.now();
    const obs = new MutationObserver(() => {
      if (document.getElementById("stPreviewState").textContent === "PREVIEW READY") {
        obs.disconnect();
        const t1 = performance.now();
        const e = performance.getEntriesByType("resource").filter((x) => x.name.includes("preview")).pop();
        resolve({ total: t1 - t0, start: e && e.startTime - t0, reqStart: e && e.requestStart - t0, respStart: e && e.responseStart - t0, respEnd: e && e.responseEnd - t0, size: e && e.encodedBodySize });
      }
    });
    obs.observe(document.getElementById("stPreviewState"), { childList: true, characterData: true, subtree: true });
    wear.value = String((Number(wear.value) + 0.13) % 1);
    wear.dispatchEvent(new Event("input", { bubbles: true }));
  }));
  totals.push(r.total); servers.push(r.respStart - r.reqStart); after.push(r.total - r.respEnd);
  await page.waitForTimeout(400);
}
} finally {
  await browser.close();
  await server.stop();
}
const med = (a) => { const s = [...a].sort((x, y) => x - y); return s[(s.length - 1) >> 1].toFixed(1); };
console.log(`${binary}: median total ${med(totals)} ms; request to first byte ${med(servers)} ms; last byte to on screen ${med(after)} ms; totals ${totals.map((t) => t.toFixed(0)).join(" ")}`);
