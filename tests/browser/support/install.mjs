// Fake Quake II installations on disk, built from the format builders.
import fs from "node:fs";
import path from "node:path";
import { testPalette, wal, pcx, tga, png, gif, pak, zip } from "./formats.mjs";

function put(root, rel, data) {
  const file = path.join(root, ...rel.split("/"));
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
  return data.length;
}

// The main fixture: loose files of every format, a PAK, a PKZ and a broken texture.
// Returns what the tests need to know about it, worked out from the files written here.
export function buildInstall(root, { jpeg }) {
  const palette = testPalette();
  const files = {};
  const loose = (rel, data) => { files[rel] = { size: put(root, rel, data), kind: "loose", data }; };
  loose("baseq2/pics/colormap.pcx", pcx(16, 16, palette));
  loose("baseq2/textures/e1u1/texture2.wal", wal("e1u1/texture2", 32, 32));
  loose("baseq2/textures/e1u1/Texture3.wal", wal("e1u1/texture3", 32, 16));
  loose("baseq2/textures/e1u1/téxture5.wal", wal("e1u1/texture5", 16, 16));
  loose("baseq2/textures/e1u1/texture10.wal", wal("e1u1/texture10", 64, 64));
  loose("baseq2/textures/misc/broken.wal", Buffer.from("not a wal texture at all, too short"));
  loose("baseq2/textures/misc/photo.jpg", jpeg);
  loose("baseq2/textures/misc/shot.jpeg", jpeg);
  loose("baseq2/textures/misc/anim.gif", gif(8, 6));
  loose("baseq2/textures/misc/sky.tga", tga(24, 12));
  loose("baseq2/textures/misc/logo.png", png(40, 20));
  loose("baseq2/textures/misc/banner.pcx", pcx(20, 10, palette));
  loose("baseq2/textures/misc/notes.txt", Buffer.from("not indexed"));
  const pakMembers = [
    ["textures/e2u1/wall1.wal", wal("e2u1/wall1", 64, 32)],
    ["textures/e2u1/wall2.wal", wal("e2u1/wall2", 16, 32)],
    ["pics/tag.pcx", pcx(8, 8, palette)],
    ["maps/readme.cfg", Buffer.from("bind x y")],
  ];
  put(root, "baseq2/pak0.pak", pak(pakMembers));
  const zipMembers = [
    ["textures/zipped/crate.wal", wal("zipped/crate", 32, 32), true],
    ["textures/zipped/crate.png", png(10, 30), false],
  ];
  put(root, "mymod/pak1.pkz", zip(zipMembers));
  for (const [name, data] of pakMembers) {
    if (!/\.(wal|pcx)$/.test(name)) continue;
    files["baseq2/pak0.pak → " + name] = { size: data.length, kind: "pak", data };
  }
  for (const [name, data] of zipMembers) files["mymod/pak1.pkz → " + name] = { size: data.length, kind: "zip", data };
  return { root, files, count: Object.keys(files).filter((p) => !p.endsWith(".txt")).length };
}

// 84 WAL textures in a PAK and one more as a loose file: one page by source filter, two pages in all.
export function buildGrid(root) {
  const members = [];
  for (let i = 1; i <= 84; i++) {
    const n = String(i).padStart(3, "0");
    members.push([`textures/grid/g${n}.wal`, wal(`grid/g${n}`, 16, 16, () => i)]);
  }
  put(root, "pak0.pak", pak(members));
  put(root, "textures/grid/g085.wal", wal("grid/g085", 16, 16, () => 85));
  return { root, count: 85 };
}

// `count` 64 × 64 WAL textures spread over PAK archives of 500 members, with the game palette.
export function buildBulk(root, count) {
  const palette = testPalette();
  put(root, "baseq2/pics/colormap.pcx", pcx(16, 16, palette));
  for (let start = 0, n = 0; start < count; start += 500, n++) {
    const members = [];
    for (let i = start; i < Math.min(count, start + 500); i++) {
      members.push([`textures/bulk${n}/t${String(i).padStart(4, "0")}.wal`, wal(`bulk${n}/t${i}`, 64, 64, (x, y, l) => (x * y + i + l) & 255)]);
    }
    put(root, `baseq2/pak${n}.pak`, pak(members));
  }
  return { root, count: count + 1 };
}
