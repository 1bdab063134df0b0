// A Quake II installation of 3,200 textures for the grid benchmark, built in code: 2,000 WALs of
// 16 to 256 pixels a side with their mip levels in four PAK archives, and 1,200 more textures as
// loose WALs, PCX, TGA, PNG and JPEG files in folders and a pk3 archive, with pics/colormap.pcx
// (the real one from ../shared/fixtures/quake2 when present, else a generated palette).
// usage: node bench/grid_install.mjs <folder>   (builds it unless it is already there)
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { testPalette, wal, pcx, tga, png, pak, zip } from "../tests/browser/support/formats.mjs";
import { launchBrowser } from "../tests/browser/support/harness.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const REAL_COLORMAP = path.join(HERE, "../../shared/fixtures/quake2/colormap.pcx");
const STAMP = ".vantorel-grid-install-4";

export const PAK_WALS = 2000;
const PAK_MEMBERS = 500;
const LOOSE_WALS = 500;
const LOOSE_PCX = 150;
const LOOSE_TGA = 150;
const LOOSE_PNG = 150;
const LOOSE_JPEG = 100;
const PK3_MEMBERS = 150;
export const TEXTURES = PAK_WALS + LOOSE_WALS + LOOSE_PCX + LOOSE_TGA + LOOSE_PNG + LOOSE_JPEG + PK3_MEMBERS + 1;

// Sides of the game's textures, by how often they occur.
const WAL_SIZES = [
  [64, 64], [64, 64], [64, 64], [128, 128], [128, 128], [128, 128], [256, 256], [256, 256],
  [128, 64], [64, 128], [256, 128], [128, 256], [32, 32], [64, 32], [32, 128], [16, 64],
  [256, 64], [64, 256], [96, 32], [128, 32],
];
const WORDS = ["floor", "wall", "ceil", "trim", "door", "sky", "metal", "rock", "crate", "light",
  "pipe", "grate", "tech", "support", "lava", "water", "slime", "brick", "panel", "step"];
const UNITS = ["e1u1", "e1u2", "e1u3", "e2u1", "e2u2", "e2u3", "e3u1", "e3u2", "e3u3", "city", "bunker", "space"];

// A small deterministic generator, so that every build is the same.
function random(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13; s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5; s >>>= 0;
    return s;
  };
}

// Texture-like indices: a band of the palette, blocks and noise, different for every texture.
function indices(seed) {
  const r = random(seed * 2654435761);
  const band = (r() % 14) * 16;
  const block = 4 << (r() % 4);
  const noise = new Uint8Array(4096);
  for (let i = 0; i < noise.length; i++) noise[i] = r() & 15;
  return (x, y, level) => {
    const s = 1 << level;
    const bx = Math.floor((x * s) / block), by = Math.floor((y * s) / block);
    const v = ((bx * 7 + by * 3) & 7) + noise[(x * 31 + y * 17) & 4095] / 2;
    return band + Math.min(15, Math.floor(v));
  };
}

const nameOf = (i) => `${WORDS[i % WORDS.length]}${Math.floor(i / WORDS.length)}_${1 + i % 7}`;
const unitOf = (i) => UNITS[(i * 5 + (i >> 3)) % UNITS.length];

function put(root, rel, data) {
  const file = path.join(root, ...rel.split("/"));
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
}

function walMember(i) {
  const [w, h] = WAL_SIZES[(i * 7 + (i >> 2)) % WAL_SIZES.length];
  const name = `${unitOf(i)}/${nameOf(i)}`;
  return [`textures/${name}.wal`, wal(name, w, h, indices(i))];
}

function rgbOf(seed, alpha) {
  const f = indices(seed);
  const r = random(seed);
  const [cr, cg, cb] = [r() & 255, r() & 255, r() & 255];
  // True-colour pictures: the pattern plus a little per-pixel grain, so they hold thousands of colours.
  return (x, y) => {
    const v = f(x, y, 0) & 15;
    const grain = ((x * 73856093) ^ (y * 19349663) ^ seed) >>> 0;
    const px = [(cr + v * 9 + (grain & 7)) & 255, (cg + v * 5 + ((grain >> 3) & 7)) & 255, (cb + v * 3 + ((grain >> 6) & 7)) & 255];
    return alpha ? [...px, (x + y) % 5 === 0 ? 0 : 255] : px;
  };
}

// JPEG files, encoded by the browser (there is no JPEG encoder in Node).
async function jpegs(count) {
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext()).newPage();
    const data = await page.evaluate((n) => {
      const out = [];
      for (let i = 0; i < n; i++) {
        const side = [128, 256, 192, 320][i % 4];
        const c = document.createElement("canvas");
        c.width = side; c.height = i % 3 === 0 ? side / 2 : side;
        const g = c.getContext("2d");
        g.fillStyle = `hsl(${(i * 37) % 360} 40% 35%)`;
        g.fillRect(0, 0, c.width, c.height);
        for (let k = 0; k < 60; k++) {
          g.fillStyle = `hsl(${(i * 37 + k * 11) % 360} 30% ${20 + (k * 7) % 50}%)`;
          g.fillRect((k * 53 + i) % c.width, (k * 29 + i * 3) % c.height, 8 + k % 24, 8 + (k * 3) % 24);
        }
        out.push(c.toDataURL("image/jpeg", 0.9).split(",")[1]);
      }
      return out;
    }, count);
    return data.map((b) => Buffer.from(b, "base64"));
  } finally {
    await browser.close();
  }
}

// Builds the installation in root (unless a finished one is there) and answers what it holds.
export async function buildGridInstall(root) {
  const info = { root, count: TEXTURES };
  if (fs.existsSync(path.join(root, STAMP))) return info;
  fs.rmSync(root, { recursive: true, force: true });
  const palette = testPalette();
  put(root, "baseq2/pics/colormap.pcx", fs.existsSync(REAL_COLORMAP) ? fs.readFileSync(REAL_COLORMAP) : pcx(64, 64, palette));
  for (let start = 0, n = 0; start < PAK_WALS; start += PAK_MEMBERS, n++) {
    const members = [];
    for (let i = start; i < Math.min(PAK_WALS, start + PAK_MEMBERS); i++) members.push(walMember(i));
    put(root, `baseq2/pak${n}.pak`, pak(members));
  }
  let i = PAK_WALS;
  for (let k = 0; k < LOOSE_WALS; k++, i++) {
    const [member, data] = walMember(i);
    put(root, `baseq2/${member}`, data);
  }
  const side = (k, sides) => sides[k % sides.length];
  for (let k = 0; k < LOOSE_PCX; k++, i++) {
    const w = side(k, [64, 128, 320, 96]), h = side(k, [64, 128, 200, 32]);
    const f = indices(i);
    put(root, `baseq2/pics/${nameOf(i)}.pcx`, pcx(w, h, palette, (x, y) => f(x, y, 0)));
  }
  for (let k = 0; k < LOOSE_TGA; k++, i++) {
    const w = side(k, [64, 128, 256, 512]), h = side(k, [64, 128, 256, 256]);
    put(root, `baseq2/env/${unitOf(i)}_${nameOf(i)}.tga`, tga(w, h, rgbOf(i, false)));
  }
  for (let k = 0; k < LOOSE_PNG; k++, i++) {
    const w = side(k, [64, 128, 256, 32]), h = side(k, [64, 128, 256, 128]);
    put(root, `mymod/textures/${unitOf(i)}/${nameOf(i)}.png`, png(w, h, rgbOf(i, true)));
  }
  const photos = await jpegs(LOOSE_JPEG);
  for (let k = 0; k < LOOSE_JPEG; k++, i++) put(root, `mymod/textures/photo/${nameOf(i)}.jpg`, photos[k]);
  const members = [];
  for (let k = 0; k < PK3_MEMBERS; k++, i++) {
    if (k % 3 === 2) {
      const rgb = rgbOf(i, false);
      members.push([`textures/hd/${nameOf(i)}.png`, png(128, 128, (x, y) => [...rgb(x, y), 255]), true]);
    } else {
      const [member, data] = walMember(i);
      members.push([member.replace("textures/", "textures/pk3/"), data, k % 2 === 0]);
    }
  }
  put(root, "mymod/pak9.pk3", zip(members));
  fs.writeFileSync(path.join(root, STAMP), "built\n");
  return info;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = process.argv[2];
  if (!root) {
    console.error("usage: node bench/grid_install.mjs <folder>");
    process.exit(2);
  }
  const t0 = Date.now();
  const info = await buildGridInstall(path.resolve(root));
  console.log(`${info.root}: ${info.count} textures (${Date.now() - t0} ms)`);
}
