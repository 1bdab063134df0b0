// How fast the grid feels in Chromium, for one or more binaries run alternately (old, new, old, new):
// - first page: from Load (Enter in the path field) to every thumbnail in view complete;
// - next page: from a click on "Next →" to every thumbnail in view complete (pages 2 to 6, a short
//   pause between them as a reader makes), and back to a page already seen;
// - search: from a keystroke to every thumbnail of the first row of results complete;
// - reopen: Load of the same folder again (a new index, the thumbnails seen before);
// with the requests behind the first page (count, most at once, bytes, time from request to last
// byte) from the page's resource timing, and the CPU time that Chromium's processes (by kind) and
// the server spent on it, with the time their threads waited, ready, for a core (Linux's
// /proc/<pid>/task/<tid>/schedstat). Times are taken inside the page (performance.now() at the
// event, and at the first animation frame that finds the thumbnails complete), medians over runs.
// usage: node bench/grid_timing.mjs [--runs N] [--trace FILE] <install folder> <binary> [binary ...]
//   (build the install first: node bench/grid_install.mjs <install folder>)
//   --trace FILE writes a Chromium performance trace of the first run's first page for each binary
//   (FILE.<n>.json) and prints where the time went: script, layout and style, paint, image decoding.
import fs from "node:fs";
import path from "node:path";
import { launchBrowser, startServer, openPage } from "../tests/browser/support/harness.mjs";

const args = process.argv.slice(2);
let runs = 5, trace = null;
while (args[0] && args[0].startsWith("--")) {
  const flag = args.shift();
  if (flag === "--runs") runs = Number(args.shift()) || runs;
  else if (flag === "--trace") trace = args.shift();
  else throw new Error("unknown option " + flag);
}
const [folder, ...binaries] = args;
if (!folder || binaries.length === 0) {
  console.error("usage: node bench/grid_timing.mjs [--runs N] [--trace FILE] <install folder> <binary> [binary ...]");
  process.exit(2);
}
const NEXT_PAGES = 5;
const READ_PAUSE_MS = 600;   // a reader looks at a page before paging on
const TYPE_PAUSE_MS = 180;   // between two keystrokes
const SEARCHES = ["metal", "e2u3/wall"];

// Run and ready-to-run wait (ms) of every thread of processes, by kind: Chromium's --type (with
// the utility's service) and "browser" for its main process, "server" for the binary.
function processKind(pid) {
  try {
    const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
    const type = /--type=([a-z-]+)/.exec(cmd), service = /--utility-sub-type=([\w.]+)/.exec(cmd);
    if (type) return type[1] + (service ? ":" + service[1].split(".").pop() : "");
    return /chrom/.test(cmd) ? "browser" : "server";
  } catch (_) { return null; }
}
function cpuByKind(pids) {
  const out = { all: [0, 0] };
  for (const pid of pids) {
    const kind = processKind(pid);
    if (!kind) continue;
    let tasks = [];
    try { tasks = fs.readdirSync(`/proc/${pid}/task`); } catch (_) { continue; }
    for (const t of tasks) {
      try {
        const [run, wait] = fs.readFileSync(`/proc/${pid}/task/${t}/schedstat`, "utf8").split(" ").map(Number);
        out[kind] = (out[kind] || 0) + run / 1e6;
        out.all[0] += run / 1e6;
        out.all[1] += wait / 1e6;
      } catch (_) { /* the thread ended */ }
    }
  }
  return out;
}
// This script's descendants (Chromium's processes) and the server.
function watchedPids(serverPid) {
  const children = new Map();
  for (const d of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch (_) { /* gone */ }
  }
  const out = [], todo = [...(children.get(process.pid) || [])];
  while (todo.length) {
    const p = todo.pop();
    out.push(p);
    todo.push(...(children.get(p) || []));
  }
  return out.includes(serverPid) ? out : [...out, serverPid];
}
const linux = fs.existsSync("/proc/self/task");

// Helpers the page gets before its own scripts: a watcher that answers the time of the first
// animation frame at which a set of thumbnails is complete.
function pageHelpers() {
  performance.setResourceTimingBufferSize(100000);
  const thumbs = () => [...document.querySelectorAll("#collection img")];
  const complete = (imgs) => imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0);
  const inView = () => {
    const view = document.getElementById("scrollRegion").getBoundingClientRect();
    return thumbs().filter((i) => { const r = i.getBoundingClientRect(); return r.bottom > view.top && r.top < view.bottom; });
  };
  const firstRow = () => {
    const imgs = thumbs();
    if (!imgs.length) return [];
    const top = imgs[0].getBoundingClientRect().top;
    return imgs.filter((i) => Math.abs(i.getBoundingClientRect().top - top) < 1);
  };
  window.__grid = {
    keyAt: 0,
    // Resolves with the time at which which() is complete for a grid other than `before`.
    until(which, before) {
      return new Promise((resolve) => {
        const check = () => {
          const imgs = which === "row" ? firstRow() : inView();
          if (imgs.length && imgs[0] !== before && complete(imgs)) resolve(performance.now());
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      });
    },
    first() { return thumbs()[0] || null; },
  };
  document.addEventListener("input", () => { window.__grid.keyAt = performance.now(); }, true);
}

// The thumbnail requests that started within [from, to] and what they cost.
async function requestsBetween(page, from, to) {
  return page.evaluate(([from, to]) => {
    const list = performance.getEntriesByType("resource")
      .filter((e) => /\/api\/(image|thumbnails)/.test(e.name) && e.startTime >= from && e.startTime <= to);
    const events = [];
    for (const e of list) events.push([e.startTime, 1], [e.responseEnd, -1]);
    events.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
    let now = 0, most = 0;
    for (const [, d] of events) most = Math.max(most, now += d);
    const bytes = list.reduce((s, e) => s + (e.encodedBodySize || 0), 0);
    const cached = list.filter((e) => e.transferSize === 0).length;
    const waits = list.map((e) => e.responseEnd - e.startTime).sort((a, b) => a - b);
    const last = (re) => performance.getEntriesByType("resource").filter((e) => re.test(e.name) && e.startTime >= from).pop();
    const open = last(/\/api\/open/), entries = last(/\/api\/entries/);
    const firstThumb = list.length ? Math.min(...list.map((e) => e.startTime)) : to;
    return { count: list.length, most, bytes, cached, median: waits.length ? waits[waits.length >> 1] : 0,
      entries: entries ? entries.encodedBodySize : 0,
      phases: [open ? open.responseEnd - from : 0, entries ? entries.responseEnd - from : 0, firstThumb - from] };
  }, [from, to]);
}

async function measure(browser, binary, traceFile) {
  const server = await startServer(binary, ["-no-browser", "-port", "0"]);
  const page = await openPage(browser, server.url, { before: (p) => p.addInitScript(pageHelpers) });
  const out = {};
  try {
    await page.waitForFunction(() => typeof window.__grid === "object");
    // The page at rest first: what it asks for at start (the studio's first preview) is done.
    for (let seen = -1; ;) {
      await page.waitForTimeout(READ_PAUSE_MS);
      const now = await page.evaluate(() => performance.getEntriesByType("resource").filter((e) => e.responseEnd > 0).length);
      if (now === seen) break;
      seen = now;
    }
    await page.fill("#pathInput", folder);
    if (traceFile) await browser.startTracing(page, { path: traceFile, screenshots: false });
    const pids = linux ? watchedPids(server.proc.pid) : [];
    const cpu0 = cpuByKind(pids);
    const [t0, t1] = await page.evaluate(async () => {
      const t0 = performance.now();
      document.getElementById("pathInput").dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      return [t0, await window.__grid.until("view", null)];
    });
    const cpu1 = cpuByKind(pids);
    out.cpu = Object.fromEntries(Object.keys(cpu1).filter((k) => k !== "all").map((k) => [k, cpu1[k] - (cpu0[k] || 0)]));
    out.cpuAll = cpu1.all[0] - cpu0.all[0];
    out.cpuWait = cpu1.all[1] - cpu0.all[1];
    if (traceFile) await browser.stopTracing();
    out.first = t1 - t0;
    out.firstRequests = await requestsBetween(page, t0, t1);
    // The page's own measures of its steps, where it has them.
    out.steps = await page.evaluate(() => ["open", "entries", "show", "render"].map((n) => {
      const m = performance.getEntriesByName("vantorel-" + n);
      return m.length ? n + " " + m[m.length - 1].duration.toFixed(0) : null;
    }).filter((x) => x).join(", "));
    const ownMeasure = await page.evaluate(() => {
      const m = performance.getEntriesByName("vantorel-thumbnails");
      return m.length ? m[m.length - 1].duration : null;
    });
    out.next = [];
    for (let p = 0; p < NEXT_PAGES; p++) {
      await page.waitForTimeout(READ_PAUSE_MS);
      out.next.push(await page.evaluate(async () => {
        const before = window.__grid.first();
        const t = performance.now();
        document.getElementById("next").click();
        return (await window.__grid.until("view", before)) - t;
      }));
    }
    await page.waitForTimeout(READ_PAUSE_MS);
    out.back = await page.evaluate(async () => {
      const before = window.__grid.first();
      const t = performance.now();
      document.getElementById("prev").click();
      return (await window.__grid.until("view", before)) - t;
    });
    out.search = [];
    for (const term of SEARCHES) {
      await page.fill("#search", "");
      await page.waitForTimeout(READ_PAUSE_MS);
      await page.focus("#search");
      for (const ch of term) {
        const before = await page.evaluate(() => window.__grid.first());
        await page.keyboard.type(ch);
        out.search.push(await page.evaluate(async (before) => {
          const t = window.__grid.keyAt;
          return (await window.__grid.until("row", before)) - t;
        }, before));
        await page.waitForTimeout(TYPE_PAUSE_MS);
      }
    }
    await page.fill("#search", "");
    await page.waitForTimeout(READ_PAUSE_MS);
    out.reopen = await page.evaluate(async () => {
      const before = window.__grid.first();
      const t = performance.now();
      document.getElementById("pathInput").dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      return (await window.__grid.until("view", before)) - t;
    });
    out.own = ownMeasure;
  } finally {
    await page.context().close();
    await server.stop();
  }
  return out;
}

const median = (xs) => { const s = xs.filter((x) => x != null).sort((a, b) => a - b); return s.length ? s[s.length >> 1] : NaN; };
const ms = (x) => (Number.isFinite(x) ? x.toFixed(0).padStart(5) + " ms" : "    —");

// Sums a trace's work between the first and last event of the page's renderer by kind.
function traceBreakdown(file) {
  const data = JSON.parse(fs.readFileSync(file, "utf8"));
  const events = data.traceEvents || data;
  const names = new Map();
  for (const e of events) if (e.ph === "M" && e.name === "thread_name") names.set(e.pid + ":" + e.tid, e.args.name);
  const kinds = {
    script: /^(FunctionCall|EvaluateScript|v8\.compile|V8\.GCScavenger|MajorGC|MinorGC|TimerFire|EventDispatch|RunMicrotasks|v8\.callFunction)$/,
    "style+layout": /^(Layout|UpdateLayoutTree|RecalculateStyles|UpdateLayerTree|PrePaint|HitTest)$/,
    paint: /^(Paint|PaintImage|RasterTask|CompositeLayers|Commit|ActivateLayerTree)$/,
    "image decode": /^(Decode Image|ImageDecodeTask|Decode LazyPixelRef|ImageFrameGenerator::decode|ImageDecoder::Decode)$/,
    "resource loading": /^(ResourceDispatcher::OnRequestComplete|ResourceFetcher::requestResource|ResourceLoader::DidReceiveData|ThrottlingURLLoader::OnReceiveResponse)$/,
  };
  const sums = {};
  for (const k of Object.keys(kinds)) sums[k] = { main: 0, other: 0 };
  // Nested events of one kind count once: only an event not inside another of its kind on its thread.
  const open = new Map();
  const sorted = events.filter((e) => e.ph === "X" && typeof e.dur === "number").sort((a, b) => a.ts - b.ts);
  for (const e of sorted) {
    const kind = Object.keys(kinds).find((k) => kinds[k].test(e.name));
    if (!kind) continue;
    const key = e.pid + ":" + e.tid + ":" + kind;
    if ((open.get(key) || 0) > e.ts) continue;
    open.set(key, e.ts + e.dur);
    const thread = names.get(e.pid + ":" + e.tid) || "";
    sums[kind][thread === "CrRendererMain" ? "main" : "other"] += e.dur / 1000;
  }
  return Object.entries(sums).map(([k, v]) => `${k} ${v.main.toFixed(0)} ms main thread + ${v.other.toFixed(0)} ms other threads`).join("; ");
}

const browser = await launchBrowser();
const results = binaries.map(() => []);
for (let r = 0; r < runs; r++) {
  for (let b = 0; b < binaries.length; b++) {
    const traceFile = trace && r === 0 ? `${trace}.${b}.json` : null;
    const o = await measure(browser, binaries[b], traceFile);
    results[b].push(o);
    const q = o.firstRequests;
    console.log(`run ${r + 1} ${binaries[b]}: first page ${ms(o.first)}, next ${o.next.map((x) => x.toFixed(0)).join("/")} ms, ` +
      `back ${ms(o.back)}, search ${o.search.map((x) => x.toFixed(0)).join("/")} ms, reopen ${ms(o.reopen)}; ` +
      `first page: open answered at ${q.phases[0].toFixed(0)} ms, entries at ${q.phases[1].toFixed(0)} ms, first thumbnail asked at ${q.phases[2].toFixed(0)} ms; requests: ${q.count} (${q.cached} from cache, at most ${q.most} at once, ${(q.bytes / 1024).toFixed(0)} KiB, median ${q.median.toFixed(0)} ms each), entries ${(q.entries / 1024).toFixed(0)} KiB`);
    if (o.steps) console.log(`  page steps of the first page (ms): ${o.steps}`);
    if (linux) console.log(`  CPU of the first page (ms): ${o.cpuAll.toFixed(0)} (${Object.entries(o.cpu).filter(([, v]) => v >= 0.5)
      .map(([k, v]) => k + " " + v.toFixed(0)).join(", ")}); ready threads waited ${o.cpuWait.toFixed(0)} ms for a core`);
    if (traceFile) console.log(`  trace ${traceFile}: ${traceBreakdown(traceFile)}`);
  }
}
console.log(`\nmedians over ${runs} runs (search: every keystroke; next: pages 2-${NEXT_PAGES + 1})`);
for (let b = 0; b < binaries.length; b++) {
  const rs = results[b];
  console.log(`${binaries[b]}:\n  first page ${ms(median(rs.map((o) => o.first)))}   next page ${ms(median(rs.flatMap((o) => o.next)))}` +
    `   back ${ms(median(rs.map((o) => o.back)))}   search ${ms(median(rs.flatMap((o) => o.search)))}` +
    `   reopen ${ms(median(rs.map((o) => o.reopen)))}   (page's own thumbnails measure ${ms(median(rs.map((o) => o.own)))})`);
  if (linux) {
    const kinds = [...new Set(rs.flatMap((o) => Object.keys(o.cpu)))].filter((k) => median(rs.map((o) => o.cpu[k] || 0)) >= 0.5);
    console.log(`  CPU of the first page ${ms(median(rs.map((o) => o.cpuAll)))} (${kinds.map((k) => k + " " + median(rs.map((o) => o.cpu[k] || 0)).toFixed(0)).join(", ")}), ` +
      `ready threads waited ${ms(median(rs.map((o) => o.cpuWait)))} for a core`);
  }
}
await browser.close();
