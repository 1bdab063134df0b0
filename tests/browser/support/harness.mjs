// Runs the real binary and Debian's chromium for the page tests, and a small sequential test runner.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { chromium } from "playwright-core";

export const CHROMIUM = "/usr/bin/chromium";
const CHROMIUM_ARGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
  "--disable-component-update", "--no-first-run"];

export function binaryFromArgs() {
  const binary = process.argv[2];
  if (!binary || !fs.existsSync(binary)) {
    console.error("usage: node <test file> <path to the vantorel binary>");
    process.exit(2);
  }
  return path.resolve(binary);
}

export function tempDir(label) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `vantorel-${label}-`));
}

export async function launchBrowser() {
  if (!fs.existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing (apt-get install chromium)`);
  // launch() gives every run a fresh, throw-away profile.
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

// Starts the binary and waits for its start-up line. `stop()` ends it if it is still running.
export async function startServer(binary, args, { env } = {}) {
  const proc = spawn(binary, args, { stdio: ["ignore", "pipe", "pipe"], env: env || process.env });
  let stderr = "";
  proc.stderr.on("data", (d) => { stderr += d; });
  const exited = new Promise((resolve) => {
    proc.on("exit", (code, signal) => resolve({ code, signal }));
    proc.on("error", (e) => { stderr += String(e); resolve({ code: null, signal: null, error: e }); });
  });
  const lines = readline.createInterface({ input: proc.stdout });
  const first = await Promise.race([
    new Promise((resolve) => lines.once("line", resolve)),
    exited.then((r) => { throw new Error(`server exited early (${JSON.stringify(r)}): ${stderr}`); }),
    new Promise((_, reject) => setTimeout(() => reject(new Error("no start-up line within 20 s: " + stderr)), 20000)),
  ]);
  const m = /^Vantorel available at (http:\/\/127\.0\.0\.1:(\d+)\/)$/.exec(first);
  if (!m) throw new Error("unexpected start-up line: " + first);
  let running = true;
  exited.then(() => { running = false; });
  return {
    proc, url: m[1], port: Number(m[2]), exited,
    get running() { return running; },
    get stderr() { return stderr; },
    async stop() {
      if (!running) return;
      proc.kill("SIGTERM");
      await Promise.race([exited, new Promise((r) => setTimeout(r, 3000))]);
      if (running) proc.kill("SIGKILL");
    },
  };
}

// A page that records uncaught errors and Content-Security-Policy violations.
export async function openPage(browser, url, { viewport = { width: 1400, height: 900 }, before } = {}) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  const problems = [];
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("console", (m) => {
    if (m.type() === "error" && /Content.Security.Policy|Refused to/i.test(m.text())) problems.push("console: " + m.text());
  });
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) => {
      (window.__cspViolations ||= []).push(e.violatedDirective + " " + e.blockedURI);
    });
  });
  if (before) await before(page);
  await page.goto(url);
  page.problems = async () => {
    const csp = await page.evaluate(() => window.__cspViolations || []).catch(() => []);
    return [...problems, ...csp.map((v) => "CSP violation: " + v)];
  };
  return page;
}

// Throws when the page reported uncaught errors or policy violations.
export async function assertClean(page) {
  const p = await page.problems();
  if (p.length) throw new Error("page problems:\n  " + p.join("\n  "));
}

// Encodes a small JPEG with the browser's own encoder (no JPEG library in Node).
export async function makeJPEG(browser) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const data = await page.evaluate(() => {
    const c = document.createElement("canvas");
    c.width = 24; c.height = 16;
    const g = c.getContext("2d");
    g.fillStyle = "#c04020"; g.fillRect(0, 0, 24, 16);
    g.fillStyle = "#20a0e0"; g.fillRect(6, 4, 12, 8);
    return c.toDataURL("image/jpeg", 0.92).split(",")[1];
  });
  await context.close();
  return Buffer.from(data, "base64");
}

// The cases of one shard when VANTOREL_BROWSER_SHARD is "k/n" (every n-th case from the k-th), so
// that a long file can run as n tests side by side; all of them otherwise.
function shardOf(title, cases) {
  const m = /^(\d+)\/(\d+)$/.exec(process.env.VANTOREL_BROWSER_SHARD || "");
  if (!m) return [title, cases];
  const [k, n] = [Number(m[1]), Number(m[2])];
  if (!(n >= 1 && k >= 1 && k <= n)) throw new Error("VANTOREL_BROWSER_SHARD must be k/n with 1 <= k <= n");
  return [`${title} (part ${k} of ${n})`, cases.filter((_, i) => i % n === k - 1)];
}

// A minimal sequential runner: every case runs, failures are listed, the exit code says the outcome.
export async function run(fileTitle, allCases, { setup, teardown } = {}) {
  const [title, cases] = shardOf(fileTitle, allCases);
  const t0 = Date.now();
  let ctx;
  const failures = [];
  try {
    ctx = setup ? await setup() : {};
    for (const [name, fn] of cases) {
      const started = Date.now();
      try {
        await fn(ctx);
        console.log(`ok   ${name} (${Date.now() - started} ms)`);
      } catch (e) {
        failures.push(name);
        console.log(`FAIL ${name}\n     ${String(e && e.stack || e).split("\n").join("\n     ")}`);
      }
    }
  } catch (e) {
    failures.push("setup");
    console.log(`FAIL setup\n     ${e && e.stack || e}`);
  } finally {
    if (teardown && ctx) await teardown(ctx).catch((e) => console.log("teardown: " + e));
  }
  console.log(`${title}: ${cases.length - failures.filter((f) => f !== "setup").length}/${cases.length} passed` +
    `${failures.includes("setup") ? " (setup failed)" : ""} in ${((Date.now() - t0) / 1000).toFixed(1)} s`);
  process.exit(failures.length ? 1 : 0);
}

export async function waitFor(check, { timeout = 10000, interval = 50, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, interval));
  }
}
