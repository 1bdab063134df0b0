// The viewer's online tab against a loopback HTTPS archive: listing, breadcrumbs, the folder list and
// its 700-folder cap, the newest of two listings, error replies, remote previews and downloads.
import assert from "node:assert/strict";
import fs from "node:fs";
import { binaryFromArgs, tempDir, launchBrowser, startServer, openPage, assertClean, run, waitFor } from "./support/harness.mjs";
import { startArchive, indexPage } from "./support/archive.mjs";
import { testPalette, wal, pcx, png } from "./support/formats.mjs";

const binary = binaryFromArgs();
const text = (page, id) => page.textContent("#" + id);
const cardNames = (page) => page.$$eval("#collection .card .name", (els) => els.map((e) => e.textContent));
const folderNames = (page) => page.$$eval("#folderList button", (els) => els.map((e) => e.textContent));
const crumbs = (page) => page.$$eval("#crumbs button", (els) => els.map((e) => e.textContent));
const RED = "rgb(241, 139, 155)";

const rock = wal("e1u1/rock", 32, 32);
const big = [];
for (let i = 0; i < 1000; i++) big.push(`dir${String(i).padStart(4, "0")}/`);

function routes() {
  return {
    "textures/": { body: indexPage("textures", ["e1u1/", "big/", "slow/", "gone/", "proxied/", "top.wal", "readme.txt"]) },
    "textures/e1u1/": { body: indexPage("e1u1", ["rock.wal", "sky.png", "b9.wal", "b10.wal", "inner/"]) },
    "textures/e1u1/rock.wal": { body: rock, type: "application/octet-stream" },
    "textures/e1u1/sky.png": { body: png(20, 10), type: "image/png" },
    "textures/e1u1/b9.wal": { body: wal("e1u1/b9", 16, 16), type: "application/octet-stream" },
    "textures/e1u1/b10.wal": { body: wal("e1u1/b10", 16, 16), type: "application/octet-stream" },
    "textures/top.wal": { body: wal("top", 32, 16), type: "application/octet-stream" },
    "textures/big/": { body: indexPage("big", big) },
    "textures/slow/": { body: indexPage("slow", ["slowfile.wal"]), delay: 1500 },
    "pics/colormap.pcx": { body: pcx(16, 16, testPalette()), type: "application/octet-stream" },
  };
}

async function waitStatus(page, pattern) {
  await page.waitForFunction((src) => new RegExp(src).test(document.getElementById("footerStatus").textContent), pattern.source);
}

async function home(page) {
  await page.click("#homeRemote");
  await waitStatus(page, /^6 items in textures\/$/);
}

const cases = [
  ["the first switch to the online tab lists textures/", async ({ page }) => {
    await page.fill("#search", "something");
    await page.click("#remoteTab");
    await waitStatus(page, /^6 items in textures\/$/);
    assert.equal(await page.inputValue("#search"), "");
    assert.equal(await text(page, "mainTitle"), "TastySpleen textures");
    assert.equal(await page.isVisible("#remoteSide"), true);
    assert.equal(await page.isVisible("#localSide"), false);
    assert.equal(await page.getAttribute("#remoteTab", "aria-selected"), "true");
    assert.deepEqual(await crumbs(page), ["textures"]);
    assert.deepEqual(await folderNames(page), ["big/", "e1u1/", "gone/", "proxied/", "slow/"]);
    assert.equal(await text(page, "folderCount"), "5 folders · 1 textures");
    assert.deepEqual(await cardNames(page), ["top.wal"]);
    assert.equal(await text(page, "subtitle"), "textures/ · 1 textures");
    assert.equal(await page.textContent("#collection .card .sub"), "textures/");
    assert.equal(await page.textContent("#collection .card .badge"), "WAL");
    const src = await page.getAttribute("#collection .card img", "src");
    assert.equal(src, "/api/remote-image?path=textures%2Ftop.wal&mip=0&thumb=1");
    await page.waitForFunction(() => document.querySelector("#collection .card img").naturalWidth > 0);
    assert.equal(await page.$eval("#collection .card img", (i) => i.naturalWidth), 32);
  }],

  ["folders, breadcrumbs, a remote texture in the inspector and its downloads", async ({ page }) => {
    await page.click("#folderList button:text-is('e1u1/')");
    await waitStatus(page, /^5 items in textures\/e1u1\/$/);
    assert.deepEqual(await crumbs(page), ["textures", " / e1u1"]);
    assert.deepEqual(await folderNames(page), ["inner/"]);
    assert.deepEqual(await cardNames(page), ["b9.wal", "b10.wal", "rock.wal", "sky.png"]);
    await page.click('#collection .card[title="textures/e1u1/rock.wal"]');
    await page.waitForFunction(() => document.getElementById("propDims").textContent === "32 × 32");
    assert.equal(await text(page, "propSource"), "TastySpleen archive");
    assert.equal(await text(page, "propSize"), "—");
    assert.equal(await text(page, "propPath"), "textures/e1u1/rock.wal");
    assert.equal(await page.getAttribute("#savePNG", "href"), "/api/remote-export?path=textures%2Fe1u1%2Frock.wal&as=png");
    assert.equal(await page.getAttribute("#saveOriginal", "href"), "/api/remote-export?path=textures%2Fe1u1%2Frock.wal&as=original");
    const original = await page.evaluate(async () => [...new Uint8Array(await (await fetch(document.getElementById("saveOriginal").href)).arrayBuffer())]);
    assert.deepEqual(Buffer.from(original), rock);
    // The preview is drawn with the archive's palette: texture pixel (x, 0) is index x.
    const px = await page.$eval("#bigImg", (img) => {
      const c = document.createElement("canvas");
      c.width = img.naturalWidth; c.height = img.naturalHeight;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      return [...g.getImageData(7, 0, 1, 1).data];
    });
    const pal = testPalette();
    assert.deepEqual(px, [pal[21], pal[22], pal[23], 255]);
    await page.click("#crumbs button:text-is('textures')");
    await waitStatus(page, /^6 items in textures\/$/);
    assert.equal(await page.isVisible("#selected"), false, "a folder change clears the selection");
  }],

  ["in remote mode the local filters are ignored and size order keeps the listing order", async ({ page }) => {
    await page.click("#folderList button:text-is('e1u1/')");
    await waitStatus(page, /^5 items in textures\/e1u1\/$/);
    await page.$eval("#formatFilter", (s) => { s.value = "png"; s.dispatchEvent(new Event("change")); });
    await page.$eval("#sourceFilter", (s) => { s.value = "pak"; s.dispatchEvent(new Event("change")); });
    assert.deepEqual(await cardNames(page), ["b9.wal", "b10.wal", "rock.wal", "sky.png"]);
    await page.selectOption("#sort", "size");
    // The archive lists names in character order: b10.wal before b9.wal.
    assert.deepEqual(await cardNames(page), ["b10.wal", "b9.wal", "rock.wal", "sky.png"]);
    await page.selectOption("#sort", "name");
    for (const id of ["formatFilter", "sourceFilter"]) {
      await page.$eval("#" + id, (s) => { s.value = "all"; s.dispatchEvent(new Event("change")); });
    }
  }],

  ["a folder of 1000 subfolders lists 700 and a note; the filter narrows it", async ({ page }) => {
    await home(page);
    await page.click("#folderList button:text-is('big/')");
    await waitStatus(page, /^1000 items in textures\/big\/$/);
    assert.equal((await folderNames(page)).length, 700);
    assert.equal(await page.textContent("#folderList > :last-child"), "Showing first 700 folders. Refine filter.");
    assert.equal(await text(page, "folderCount"), "1000 folders · 0 textures");
    assert.match(await text(page, "collection"), /No textures to display\s*This folder contains 1000 subfolders\. Choose one from the sidebar to view its textures\./);
    assert.equal(await page.isVisible("#pager"), false);
    await page.fill("#folderSearch", " DIR09 ");
    const names = await folderNames(page);
    assert.equal(names.length, 100);
    assert.ok(names.every((n) => n.startsWith("dir09")));
    assert.equal(await page.$$eval("#folderList .hint", (h) => h.length), 0);
    assert.equal(await text(page, "folderCount"), "100 folders · 0 textures");
    await page.fill("#folderSearch", "");
  }],

  ["of two quick listings only the newest is shown", async ({ page, archive }) => {
    await home(page);
    await page.click("#folderList button:text-is('slow/')");
    await page.waitForFunction(() => document.getElementById("footerStatus").textContent === "Loading textures/slow/");
    assert.equal(await page.$$eval("#folderList .loading-bar", (b) => b.length), 1);
    assert.match(await text(page, "collection"), /Loading online directory\.\.\.\s*Fetching the TastySpleen directory listing\./);
    await page.click("#crumbs button:text-is('textures')");
    await waitFor(() => archive.hits.some((h) => h.path === "textures/slow/" && h.done), { what: "the slow listing" });
    // The newest listing shown (a loaded machine may take a while to draw it), and still shown a
    // while after the older answer came in.
    await waitStatus(page, /^6 items in textures\/$/);
    await page.waitForTimeout(300);
    const slow = archive.hits.filter((h) => h.path === "textures/slow/").pop();
    const fast = archive.hits.filter((h) => h.path === "textures/").pop();
    assert.ok(slow.done > fast.done, "the older listing was answered last");
    assert.equal(await text(page, "footerStatus"), "6 items in textures/");
    assert.deepEqual(await crumbs(page), ["textures"]);
    assert.deepEqual(await cardNames(page), ["top.wal"]);
  }],

  ["a failing archive leaves both placeholders and a red status", async ({ page }) => {
    await home(page);
    await page.click("#folderList button:text-is('gone/')");
    await waitStatus(page, /remote HTTP 404/);
    assert.equal(await text(page, "footerStatus"), "remote HTTP 404");
    assert.equal(await page.$eval("#footerStatus", (e) => getComputedStyle(e).color), RED);
    assert.equal(await text(page, "folderList"), "Could not load online directory");
    assert.match(await text(page, "collection"), /Online library unavailable\s*remote HTTP 404/);
  }],

  ["an error page is shown as its text, at most 250 characters; an empty one as HTTP and the code", async ({ page }) => {
    const html = "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head>\n<body><h1>Bad Gateway</h1>" +
      "<p>" + "The proxy server could not reach the archive. ".repeat(12) + "</p></body></html>\n";
    for (const [body, check] of [
      [html, (s) => { assert.ok(s.startsWith("502 Bad Gateway")); assert.ok(!/[<>]/.test(s)); assert.equal(s.length, 250); }],
      ["  \n", (s) => assert.equal(s, "HTTP 502")],
    ]) {
      await page.route("**/api/remote-list?path=textures%2Fproxied%2F", (r) => r.fulfill({ status: 502, contentType: "text/html", body }));
      await home(page);
      await page.click("#folderList button:text-is('proxied/')");
      await page.waitForFunction(() => document.getElementById("footerStatus").classList.contains("error"));
      check(await text(page, "footerStatus"));
      await page.unroute("**/api/remote-list?path=textures%2Fproxied%2F");
    }
  }],

  ["items without a format take it from the path; malformed items are dropped", async ({ page }) => {
    const items = [
      { name: "Floor.PCX", path: "textures/odd/Floor.PCX", directory: false },
      { name: "plain", path: "textures/odd/plain", directory: false },
      { name: "spaced.tga", path: "textures/odd/spaced.tga", directory: false, format: "  TGA " },
      { name: 7, path: "textures/odd/number.wal", directory: false },
      { name: "nopath.wal", directory: false },
      "not a record",
    ];
    await page.route("**/api/remote-list?path=textures%2Fodd%2F", (r) => r.fulfill({ json: { path: "textures/odd/", items } }));
    // Reached the way a user does: a folder of the home listing.
    await page.route("**/api/remote-list?path=textures%2F", (r) => r.fulfill({ json: { path: "textures/",
      items: [{ name: "odd/", path: "textures/odd/", directory: true }] } }));
    await page.click("#homeRemote");
    await page.click("#folderList button[title='textures/odd/']");
    await page.unroute("**/api/remote-list?path=textures%2F");
    await waitStatus(page, /^3 items in textures\/odd\/$/);
    const badges = await page.$$eval("#collection .card", (cs) => cs.map((c) => [c.querySelector(".name").textContent, c.querySelector(".badge").textContent]));
    assert.deepEqual(badges, [["Floor.PCX", "PCX"], ["plain", "UNKNOWN"], ["spaced.tga", "TGA"]]);
    await page.unroute("**/api/remote-list?path=textures%2Fodd%2F");
  }],

  ["switching tabs keeps both lists and asks the archive nothing", async ({ page, archive }) => {
    await home(page);
    const listings = () => archive.hits.filter((h) => h.path.endsWith("/")).length;
    const before = listings();
    await page.click("#localTab");
    assert.equal(await text(page, "mainTitle"), "Local texture library");
    assert.match(await text(page, "collection"), /Choose a Quake II directory to scan loose files and game archives\./);
    await page.click("#remoteTab");
    assert.deepEqual(await cardNames(page), ["top.wal"]);
    assert.deepEqual(await folderNames(page), ["big/", "e1u1/", "gone/", "proxied/", "slow/"]);
    await page.waitForTimeout(200);
    assert.equal(listings(), before);
  }],

  ["no policy violations or script errors", async ({ page }) => {
    await assertClean(page);
  }],
];

await run("online viewer", cases, {
  async setup() {
    const dir = tempDir("archive");
    const archive = await startArchive(dir, routes());
    const browser = await launchBrowser();
    const server = await startServer(binary, ["-no-browser", "-port", "0", "-remote-base", archive.base, "-remote-ca", archive.caFile]);
    const page = await openPage(browser, server.url);
    return { dir, archive, browser, server, page };
  },
  async teardown({ dir, archive, browser, server }) {
    await browser?.close();
    await server?.stop();
    await archive?.close();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  },
});
