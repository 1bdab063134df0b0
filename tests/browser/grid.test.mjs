// How the grid loads: thumbnails in view first, the rest of the page lazily, the next page fetched
// ahead once the browser is idle (paging on and back shows the right pictures), and thumbnail URLs
// that stay the same for an unchanged folder opened again and change once a file changes.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { binaryFromArgs, tempDir, launchBrowser, startServer, openPage, assertClean, run, waitFor } from "./support/harness.mjs";
import { buildBulk } from "./support/install.mjs";
import { wal, pcx, png, tga, pak, testPalette } from "./support/formats.mjs";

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

function put(root, rel, data) {
  const file = path.join(root, ...rel.split("/"));
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
}

// A library whose cards differ in every part: 120 WALs in a PAK (many results for "m", a few for
// "metal/m00"), loose WALs of another size of which three name a next frame (ANIM), other formats
// and a broken file. Answers the picture's size of each path, or null for the broken one.
function buildMixed(root) {
  const sizes = {};
  const palette = testPalette();
  put(root, "baseq2/pics/colormap.pcx", pcx(16, 16, palette));
  sizes["baseq2/pics/colormap.pcx"] = [16, 16];
  const members = [];
  for (let i = 1; i <= 120; i++) {
    const n = String(i).padStart(3, "0");
    members.push([`textures/metal/m${n}.wal`, wal(`metal/m${n}`, 64, 64, (x, y, l) => (x + y + i + l) & 255)]);
    sizes[`baseq2/pak0.pak → textures/metal/m${n}.wal`] = [64, 64];
  }
  put(root, "baseq2/pak0.pak", pak(members));
  for (let i = 1; i <= 12; i++) {
    const n = String(i).padStart(2, "0");
    const b = wal(`rock/r${n}`, 32, 16, (x, y) => (x * y + i) & 255);
    if (i <= 3) b.write(`rock/r${String(i % 3 + 1).padStart(2, "0")}`, 56, "latin1");
    put(root, `baseq2/textures/rock/r${n}.wal`, b);
    sizes[`baseq2/textures/rock/r${n}.wal`] = [32, 16];
  }
  put(root, "baseq2/textures/misc/sign.pcx", pcx(24, 8, palette));
  sizes["baseq2/textures/misc/sign.pcx"] = [24, 8];
  put(root, "baseq2/textures/misc/logo.png", png(40, 24));
  sizes["baseq2/textures/misc/logo.png"] = [40, 24];
  put(root, "baseq2/textures/misc/sky.tga", tga(24, 16));
  sizes["baseq2/textures/misc/sky.tga"] = [24, 16];
  put(root, "baseq2/textures/misc/broken.wal", Buffer.from("not a wal texture at all, too short"));
  sizes["baseq2/textures/misc/broken.wal"] = null;
  return { root, sizes };
}

// A library of 1,363 textures whose order by name is far from their order by path: names n0 to
// n1299 spread over folders out of step with them, 60 names again in other folders and three in
// another case (ties, which keep the list's order), and numbers that sort as numbers (n9 < n10).
function buildOrdered(root) {
  put(root, "baseq2/pics/colormap.pcx", pcx(16, 16, testPalette()));
  const packs = [[], []];
  for (let i = 0; i < 1300; i++) {
    const n = (i * 7919) % 1300;
    packs[i % 2].push([`textures/f${i % 9}/n${n}.wal`, wal(`f${i % 9}/n${n}`, 8, 8, () => i & 255)]);
  }
  for (let k = 0; k < 60; k++) packs[k % 2].push([`textures/dup${k % 3}/n${k * 13}.wal`, wal(`dup/n${k}`, 8, 8, () => k)]);
  packs.forEach((members, i) => put(root, `baseq2/pak${i}.pak`, pak(members)));
  for (const n of [5, 50, 500]) put(root, `baseq2/textures/case/N${n}.wal`, wal(`case/N${n}`, 8, 8, () => n & 255));
  return { root, count: 1 + 1300 + 60 + 3 };
}

// What every card of the grid shows, once the thumbnails in view have loaded or failed.
async function shownCards(page) {
  await page.waitForFunction(() => {
    const view = document.getElementById("scrollRegion").getBoundingClientRect();
    return [...document.querySelectorAll("#collection .card img")].every((i) => {
      const r = i.getBoundingClientRect();
      return !(r.bottom > view.top && r.top < view.bottom) || (i.complete && (i.naturalWidth > 0 || i.parentNode.classList.contains("failed")));
    });
  });
  return page.$$eval("#collection .card", (cs) => {
    const view = document.getElementById("scrollRegion").getBoundingClientRect();
    return cs.map((c) => {
      const img = c.querySelector(".thumb img");
      const r = img.getBoundingClientRect();
      return {
        key: c.dataset.key, title: c.title, name: c.querySelector(".name").textContent,
        place: c.querySelector(".place").textContent, src: img.getAttribute("src") || img.dataset.src || "",
        format: [...c.querySelectorAll(".badge:not(.anim)")].map((b) => b.textContent).join("|"),
        anim: c.querySelectorAll(".badge.anim").length, dims: c.querySelector(".dims").textContent,
        selected: c.classList.contains("selected"), failed: c.querySelector(".thumb").classList.contains("failed"),
        pictures: c.querySelectorAll("img").length, inView: r.bottom > view.top && r.top < view.bottom,
        complete: img.complete, width: img.naturalWidth, height: img.naturalHeight,
      };
    });
  });
}

// The entries that match a search, in name order.
function matching(entries, query) {
  const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
  const q = query.toLowerCase();
  return entries.filter((e) => e.name.toLowerCase().includes(q) || e.path.toLowerCase().includes(q))
    .sort((a, b) => collator.compare(a.name, b.name));
}

// Checks that the grid shows exactly the entries of want, in order, and that every card's texts,
// tooltip, picture, badges and selection are those of the entry it shows.
async function checkCards(page, want, { entries, sizes, selected }, label) {
  const cards = await shownCards(page);
  assert.deepEqual(cards.map((c) => c.key), want.map((e) => "local:" + e.id), `the cards of ${label}`);
  const byKey = new Map(entries.map((e) => ["local:" + e.id, e]));
  for (const c of cards) {
    const e = byKey.get(c.key);
    const size = sizes[e.path];
    const within = e.path.includes(" → ") ? e.path.split(" → ")[1] : e.path;
    const m = /^(?:[^/]+\/)?textures\/(.+)\.[^./]+$/i.exec(within);
    const what = `${label}: the card of ${e.path}`;
    assert.equal(c.title, e.path, what);
    assert.equal(c.name, m ? m[1] : e.name, what);
    assert.equal(c.place, e.kind === "loose" ? e.path.slice(0, e.path.lastIndexOf("/")) : e.source, what);
    assert.match(c.src, new RegExp("^/api/image\\?id=" + e.id + "&"), what);
    assert.equal(c.format, e.format.toUpperCase(), what);
    assert.equal(c.anim, /\/rock\/r0[123]\.wal$/.test(e.path) ? 1 : 0, what + " (ANIM badge)");
    assert.equal(c.dims, size ? size[0] + " × " + size[1] : "", what + " (dimensions)");
    assert.equal(c.selected, "local:" + e.id === selected, what + " (selection)");
    assert.equal(c.pictures, 1, what);
    if (size !== null) assert.equal(c.failed, false, what + " (not Unavailable)");
    else if (c.inView) assert.equal(c.failed, true, what + " (Unavailable)");
    if (c.inView && size) assert.deepEqual([c.width, c.height], size, what + " (its own picture)");
  }
  return cards;
}

// Types a search and reads at once, in the same task, how every card shows whether it is selected.
function typeAndReadSelection(page, query) {
  return page.evaluate((q) => {
    const field = document.getElementById("search");
    field.value = q;
    field.dispatchEvent(new Event("input", { bubbles: true }));
    return [...document.querySelectorAll("#collection .card")].map((c) => {
      const s = getComputedStyle(c);
      return { key: c.dataset.key, shadow: s.boxShadow, border: s.borderTopColor };
    });
  }, query);
}

// Types a search and checks the first page of its results.
async function typeAndCheck(page, query, ctx) {
  await page.fill("#search", query);
  const want = matching(ctx.entries, query);
  await page.waitForFunction((n) => document.getElementById("subtitle").textContent.endsWith(" · " + n + " results"), want.length);
  return checkCards(page, want.slice(0, 84), ctx, `"${query}"`);
}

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

  ["on a page's first grid every thumbnail in view is asked for while the grid is drawn, also beyond the guess", async ({ browser, bulk }) => {
    // A server with no folder open yet: the page draws its first grid when the folder is opened.
    const server = await startServer(binary, ["-no-browser", "-port", "0"]);
    const page = await openPage(browser, server.url, { viewport: { width: 1400, height: 1000 } });
    try {
      // Read in the same task as the grid is drawn: the footer's status is set right after it.
      await page.evaluate(() => {
        new MutationObserver((_, observer) => {
          if (!/^Indexed /.test(document.getElementById("footerStatus").textContent)) return;
          observer.disconnect();
          const view = document.getElementById("scrollRegion").getBoundingClientRect();
          window.__drawn = [...document.querySelectorAll("#collection .card")].map((c) => {
            const r = c.getBoundingClientRect();
            return { inView: r.bottom > view.top && r.top < view.bottom, asked: !!c.querySelector("img").getAttribute("src") };
          });
        }).observe(document.getElementById("footerStatus"), { childList: true, characterData: true, subtree: true });
      });
      await openFolder(page, bulk.root);
      const drawn = await page.evaluate(() => window.__drawn);
      const inView = drawn.filter((c) => c.inView);
      assert.ok(inView.length > 24, `more cards in view (${inView.length}) than the first guess`);
      assert.deepEqual(drawn.map((c, i) => [i, c.asked]).filter(([i, asked]) => drawn[i].inView && !asked), [], "every card in view asked for");
      assert.ok(drawn.some((c) => !c.inView && !c.asked), "cards out of view wait");
      await assertClean(page);
    } finally {
      await page.context().close();
      await server.stop();
    }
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

  ["typing: every card shows its own entry, from many results to few and back, with the selection", async ({ page, mixed }) => {
    await page.fill("#search", "");
    await page.fill("#pathInput", mixed.root);
    await page.press("#pathInput", "Enter");
    await page.waitForFunction(() => /^Indexed /.test(document.getElementById("footerStatus").textContent));
    await page.waitForFunction(() => document.getElementById("headerProgress").textContent.startsWith("Texture headers read"));
    const entries = await page.evaluate(() => fetch("/api/entries").then((r) => r.json()));
    assert.equal(entries.length, Object.keys(mixed.sizes).length);
    const ctx = { entries, sizes: mixed.sizes, selected: "" };
    // The full grid, then few results, and a card selected among them.
    await typeAndCheck(page, "", ctx);
    const rocks = await typeAndCheck(page, "rock/r0", ctx);
    assert.equal(rocks.length, 9);
    const r05 = rocks.find((c) => c.title.endsWith("/r05.wal"));
    await page.click(`#collection .card[data-key="${r05.key}"]`);
    ctx.selected = r05.key;
    assert.equal(await page.textContent("#propPath"), r05.title);
    // Going to a grid where the selected entry is on another card, that card shows the selection
    // at once and the card it was on none: neither fades as if it had been selected by a click.
    await page.mouse.move(0, 0);
    await page.waitForFunction(() => document.getAnimations().length === 0);
    const rest = await page.$$eval("#collection .card", (cs) => cs.map((c) => {
      const s = getComputedStyle(c);
      return { key: c.dataset.key, shadow: s.boxShadow, border: s.borderTopColor };
    }));
    const on = rest.find((c) => c.key === r05.key), off = rest.find((c) => c.key !== r05.key);
    assert.notEqual(on.shadow, off.shadow);
    const moved = await typeAndReadSelection(page, "o");
    const at = moved.findIndex((c) => c.key === r05.key);
    assert.ok(at >= 0 && at !== rocks.findIndex((c) => c.key === r05.key), "the selected entry is on another card");
    for (const c of moved) {
      const want = c.key === r05.key ? on : off;
      assert.deepEqual([c.shadow, c.border], [want.shadow, want.border], `the card of ${c.key} at once`);
    }
    const back = await typeAndReadSelection(page, "rock/r0");
    for (const c of back) {
      const want = c.key === r05.key ? on : off;
      assert.deepEqual([c.shadow, c.border], [want.shadow, want.border], `the card of ${c.key} at once`);
    }
    // Many results without the selected one, few, then all of them with it at another place.
    assert.equal((await typeAndCheck(page, "m", ctx)).length, 84);
    assert.equal((await typeAndCheck(page, "metal/m00", ctx)).length, 9);
    const some = await typeAndCheck(page, "o", ctx);
    assert.equal(some.filter((c) => c.selected).length, 1);
    // The broken file alone, then cards that showed it show pictures again.
    const broken = await typeAndCheck(page, "broken", ctx);
    assert.equal(broken.length, 1);
    assert.ok(broken[0].failed);
    await typeAndCheck(page, "e", ctx);
    await typeAndCheck(page, "o", ctx);
    await typeAndCheck(page, "rock/r0", ctx);
    await typeAndCheck(page, "", ctx);
    // Page 2 of the full list (the selected card among its cards) and back to a search.
    await page.click("#next");
    await page.waitForFunction(() => /^Page 2 /.test(document.getElementById("pageLabel").textContent));
    const second = await checkCards(page, matching(entries, "").slice(84, 168), ctx, "page 2");
    assert.equal(second.filter((c) => c.selected).length, 1);
    await typeAndCheck(page, "sky", ctx);
    await typeAndCheck(page, "", ctx);
    await page.fill("#search", "");
  }],

  ["the tooltip over a card says the path of the entry the card comes to show while typing", async ({ page }) => {
    const tip = () => page.evaluate(() => {
      const t = document.getElementById("stTooltip");
      return t && t.classList.contains("visible") ? t.textContent : null;
    });
    const firstTitle = () => page.$eval("#collection .card", (c) => c.title);
    await page.fill("#search", "rock/r0");
    await page.waitForFunction(() => document.getElementById("subtitle").textContent.endsWith(" · 9 results"));
    assert.ok((await firstTitle()).endsWith("/rock/r01.wal"));
    for (const [part, query, file] of [[".thumb", "rock/r05", "/rock/r05.wal"], [".name", "rock/r0", "/rock/r01.wal"]]) {
      await page.hover(`#collection .card ${part}`);
      await waitFor(async () => (await tip()) === await firstTitle(), { what: "the card's tooltip" });
      await page.fill("#search", query);
      await page.waitForFunction((f) => document.querySelector("#collection .card").title.endsWith(f), file);
      await waitFor(async () => (await tip()) === await firstTitle(), { what: `the tooltip of the card now showing ${file}` });
    }
    await page.mouse.move(0, 0);
    await page.fill("#search", "");
  }],

  ["a large library's pages are in the chosen order from the first grid on, ties in the list's order", async ({ page, ordered }) => {
    await page.fill("#search", "");
    await page.selectOption("#sort", "name");
    await page.fill("#pathInput", ordered.root);
    await page.press("#pathInput", "Enter");
    // The first grid as it is drawn, before the browser has had an idle moment.
    const firstGrid = await (await page.waitForFunction(() =>
      /^Indexed /.test(document.getElementById("footerStatus").textContent) &&
      [...document.querySelectorAll("#collection .card")].map((c) => c.dataset.key))).jsonValue();
    const entries = await page.evaluate(() => fetch("/api/entries").then((r) => r.json()));
    assert.equal(entries.length, ordered.count);
    const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
    const inOrder = (field, list = entries) => list.slice().sort((a, b) => collator.compare(a[field], b[field])).map((e) => "local:" + e.id);
    const byName = inOrder("name"), byPath = inOrder("path");
    assert.deepEqual(firstGrid, byName.slice(0, 84), "the first page by name");
    // Paging on at once, and another order with pages read in the same task as the change, so
    // before any idle moment.
    const quick = await page.evaluate(() => {
      const read = () => [...document.querySelectorAll("#collection .card")].map((c) => c.dataset.key);
      const out = {};
      document.getElementById("next").click();
      out.name2 = read();
      document.getElementById("next").click();
      out.name3 = read();
      const sort = document.getElementById("sort");
      sort.value = "path";
      sort.dispatchEvent(new Event("change", { bubbles: true }));
      out.path3 = read();
      document.getElementById("prev").click();
      out.path2 = read();
      const search = document.getElementById("search");
      search.value = "/n1";
      search.dispatchEvent(new Event("input", { bubbles: true }));
      out.searched1 = read();
      document.getElementById("next").click();
      out.searched2 = read();
      return out;
    });
    assert.deepEqual(quick.name2, byName.slice(84, 168), "page 2 by name");
    assert.deepEqual(quick.name3, byName.slice(168, 252), "page 3 by name");
    assert.deepEqual(quick.path3, byPath.slice(168, 252), "page 3 by path");
    assert.deepEqual(quick.path2, byPath.slice(84, 168), "page 2 by path");
    const searched = inOrder("path", entries.filter((e) => e.name.toLowerCase().includes("/n1") || e.path.toLowerCase().includes("/n1")));
    assert.ok(searched.length > 168, "the search has more than two pages");
    assert.deepEqual(quick.searched1, searched.slice(0, 84), "page 1 of a search by path");
    assert.deepEqual(quick.searched2, searched.slice(84, 168), "page 2 of a search by path");
    // Once idle, with the whole list sorted: the same page, and by name the first and last pages.
    const keys = () => [...document.querySelectorAll("#collection .card")].map((c) => c.dataset.key);
    await quiet(page);
    assert.deepEqual(await page.evaluate(keys), searched.slice(84, 168));
    await page.fill("#search", "");
    await page.selectOption("#sort", "name");
    assert.deepEqual(await page.evaluate(keys), byName.slice(0, 84));
    const pages = Math.ceil(entries.length / 84);
    await page.evaluate((n) => { for (let i = 1; i < n; i++) document.getElementById("next").click(); }, pages);
    assert.equal(await page.textContent("#pageLabel"), `Page ${pages} / ${pages}`);
    assert.deepEqual(await page.evaluate(keys), byName.slice((pages - 1) * 84));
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
    const mixed = buildMixed(tempDir("gridmixed"));
    const ordered = buildOrdered(tempDir("gridorder"));
    const browser = await launchBrowser();
    const server = await startServer(binary, ["-no-browser", "-port", "0"]);
    const page = await openPage(browser, server.url);
    return { bulk, small, mixed, ordered, browser, server, page };
  },
  async teardown({ bulk, small, mixed, ordered, browser, server }) {
    await browser?.close();
    await server?.stop();
    for (const d of [bulk?.root, small?.root, mixed?.root, ordered?.root]) if (d) fs.rmSync(d, { recursive: true, force: true });
  },
});
