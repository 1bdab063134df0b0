// The page's session: the event stream that keeps the program alive, Exit, the automatic stop after
// the last tab closed, and no stream for a page served under another host name.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { binaryFromArgs, tempDir, launchBrowser, startServer, openPage, assertClean, run, waitFor } from "./support/harness.mjs";

const binary = binaryFromArgs();
const READY_TIP = "Exit stops the Studio process. Closing the last Studio tab also exits automatically.";

async function openWindows(server) {
  const r = await fetch(server.url + "api/status");
  return (await r.json()).openWindows;
}

const cases = [
  ["the page holds one event stream and is greeted by it", async ({ browser, binary }) => {
    const server = await startServer(binary, ["-no-browser", "-port", "0"]);
    try {
      const page = await openPage(browser, server.url);
      await waitFor(async () => (await openWindows(server)) === 1, { what: "one open window" });
      await page.waitForFunction((tip) => document.getElementById("quitBtn").title === tip, READY_TIP, { timeout: 5000 });
      await page.reload();
      await waitFor(async () => (await openWindows(server)) === 1, { what: "the stream after a reload" });
      await page.context().close();
      await waitFor(async () => (await openWindows(server)) === 0, { what: "the stream to close with the page" });
    } finally {
      await server.stop();
    }
  }],

  ["Exit stops the process", async ({ browser, binary }) => {
    const server = await startServer(binary, ["-no-browser", "-port", "0"]);
    try {
      const page = await openPage(browser, server.url);
      await waitFor(async () => (await openWindows(server)) === 1, { what: "one open window" });
      await page.click("#quitBtn");
      await page.waitForFunction(() => document.getElementById("footerStatus").textContent === "Studio has shut down. This browser tab can now be closed.");
      assert.equal(await page.isDisabled("#quitBtn"), true);
      const end = await Promise.race([server.exited, new Promise((r) => setTimeout(() => r("still running"), 5000))]);
      assert.deepEqual(end, { code: 0, signal: null });
      await page.waitForTimeout(300);
      await assertClean(page);
      await page.context().close();
    } finally {
      await server.stop();
    }
  }],

  ["closing the last tab stops a program that opened the browser, after the grace", async ({ browser, binary, dir }) => {
    // A stand-in for the desktop's URL opener records the address the program asked for.
    const bin = path.join(dir, "bin");
    fs.mkdirSync(bin, { recursive: true });
    const opened = path.join(dir, "opened.txt");
    fs.writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\necho "$1" >> "${opened}"\n`, { mode: 0o755 });
    const server = await startServer(binary, ["-port", "0"], { env: { ...process.env, PATH: bin + ":" + process.env.PATH } });
    try {
      await waitFor(() => fs.existsSync(opened) && fs.readFileSync(opened, "utf8").includes("\n"), { what: "the browser to be opened" });
      assert.equal(fs.readFileSync(opened, "utf8").trim(), server.url);
      const page = await openPage(browser, server.url);
      await waitFor(async () => (await openWindows(server)) === 1, { what: "one open window" });
      // Taken before the close: the program may see the stream end before close() returns.
      const closedAt = Date.now();
      await page.context().close();
      await new Promise((r) => setTimeout(r, 3000));
      assert.equal(server.running, true, "still running within the grace");
      const end = await Promise.race([server.exited, new Promise((r) => setTimeout(() => r("still running"), 10000))]);
      assert.deepEqual(end, { code: 0, signal: null });
      assert.ok(Date.now() - closedAt >= 5000, "stopped only after the grace");
    } finally {
      await server.stop();
    }
  }],

  ["a page served under another host name opens no session stream", async ({ browser, binary }) => {
    const server = await startServer(binary, ["-no-browser", "-port", "0"]);
    try {
      const requests = [];
      // The guard only serves 127.0.0.1, so requests for localhost are answered through it here.
      const page = await openPage(browser, `http://localhost:${server.port}/`, {
        async before(p) {
          p.on("request", (r) => requests.push(new URL(r.url()).pathname));
          await p.route(`http://localhost:${server.port}/**`, async (route) => {
            const url = new URL(route.request().url());
            url.hostname = "127.0.0.1";
            const headers = { ...route.request().headers() };
            delete headers.host;
            try {
              await route.fulfill({ response: await route.fetch({ url: url.toString(), headers }) });
            } catch {
              // The page was closed while this request (a late preview) was still on its way.
            }
          });
        },
      });
      await page.waitForFunction(() => document.getElementById("paletteInfo").textContent.startsWith("For faithful colors"));
      await page.waitForTimeout(500);
      assert.ok(requests.includes("/api/status"), "the page did start");
      assert.ok(!requests.includes("/api/session/events"));
      assert.equal(await openWindows(server), 0);
      assert.equal(await page.getAttribute("#quitBtn", "title"), null);
      await page.context().close();
    } finally {
      await server.stop();
    }
  }],
];

await run("session", cases, {
  async setup() {
    return { browser: await launchBrowser(), binary, dir: tempDir("session") };
  },
  async teardown({ browser, dir }) {
    await browser?.close();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  },
});
