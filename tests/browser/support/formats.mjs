// Byte builders for the texture and archive formats the viewer shows: WAL, PCX, TGA, PNG, GIF, PAK, ZIP.
import zlib from "node:zlib";

// A fixed, colourful 256-entry palette: index i is (i, 7i mod 256, 255 - i).
export function testPalette() {
  const p = Buffer.alloc(768);
  for (let i = 0; i < 256; i++) {
    p[i * 3] = i;
    p[i * 3 + 1] = (i * 7) & 255;
    p[i * 3 + 2] = 255 - i;
  }
  return p;
}

// WAL: 100-byte header, then four mip levels of palette indices. `index(x, y, level)` gives each pixel.
export function wal(name, width, height, index = (x, y, level) => (x + y * 3 + level * 40) & 255) {
  if (width % 8 || height % 8) throw new Error("WAL sides must be multiples of 8");
  const sizes = [0, 1, 2, 3].map((l) => (width >> l) * (height >> l));
  const total = 100 + sizes.reduce((a, b) => a + b, 0);
  const b = Buffer.alloc(total);
  b.write(name.slice(0, 31), 0, "latin1");
  b.writeUInt32LE(width, 32);
  b.writeUInt32LE(height, 36);
  let offset = 100;
  for (let l = 0; l < 4; l++) {
    b.writeUInt32LE(offset, 40 + l * 4);
    const w = width >> l, h = height >> l;
    for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) b[offset + y * w + x] = index(x, y, l);
    offset += sizes[l];
  }
  return b;
}

// PCX: 8 bits, one plane, run-length encoded, with the 256-colour trailer (marker 12 and the palette).
export function pcx(width, height, palette, index = (x, y) => (x * 5 + y) & 255) {
  const header = Buffer.alloc(128);
  header[0] = 10; header[1] = 5; header[2] = 1; header[3] = 8;
  header.writeUInt16LE(0, 4); header.writeUInt16LE(0, 6);
  header.writeUInt16LE(width - 1, 8); header.writeUInt16LE(height - 1, 10);
  header.writeUInt16LE(72, 12); header.writeUInt16LE(72, 14);
  header[65] = 1;
  const bytesPerLine = width + (width & 1);
  header.writeUInt16LE(bytesPerLine, 66);
  header.writeUInt16LE(1, 68);
  const data = [];
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < bytesPerLine; x++) {
      const v = x < width ? index(x, y) : 0;
      if (v >= 0xc0) data.push(0xc1);
      data.push(v);
    }
  }
  return Buffer.concat([header, Buffer.from(data), Buffer.from([12]), palette]);
}

// TGA: uncompressed true colour (type 2), 24 bits, rows from the top.
export function tga(width, height, rgb = (x, y) => [x * 16 & 255, y * 16 & 255, 128]) {
  const b = Buffer.alloc(18 + width * height * 3);
  b[2] = 2;
  b.writeUInt16LE(width, 12); b.writeUInt16LE(height, 14);
  b[16] = 24; b[17] = 0x20;
  let o = 18;
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) {
    const [r, g, bl] = rgb(x, y);
    b[o++] = bl; b[o++] = g; b[o++] = r;
  }
  return b;
}

const crcTable = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();
export function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = crcTable[(c ^ byte) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// PNG: 8-bit RGBA, filter 0 on every row.
export function png(width, height, rgba = (x, y) => [x * 8 & 255, y * 8 & 255, 200, 255]) {
  const raw = Buffer.alloc(height * (1 + width * 4));
  let o = 0;
  for (let y = 0; y < height; y++) {
    raw[o++] = 0;
    for (let x = 0; x < width; x++) for (const v of rgba(x, y)) raw[o++] = v;
  }
  const chunk = (type, data) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(td));
    return Buffer.concat([len, td, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0); ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; ihdr[9] = 6;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr), chunk("IDAT", zlib.deflateSync(raw)), chunk("IEND", Buffer.alloc(0)),
  ]);
}

// GIF: four-colour global table; LZW with a clear code after every two pixels keeps codes 3 bits wide.
export function gif(width, height, index = (x, y) => (x + y) & 3) {
  const colours = Buffer.from([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0]);
  const head = Buffer.alloc(13);
  head.write("GIF89a", 0, "latin1");
  head.writeUInt16LE(width, 6); head.writeUInt16LE(height, 8);
  head[10] = 0x80 | 0x01; // global table of 4 entries
  const desc = Buffer.alloc(10);
  desc[0] = 0x2c; desc.writeUInt16LE(width, 5); desc.writeUInt16LE(height, 7);
  const codes = [];
  let n = 0;
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) {
    if (n % 2 === 0) codes.push(4);
    codes.push(index(x, y));
    n++;
  }
  codes.push(5);
  const bytes = [];
  let acc = 0, bits = 0;
  for (const c of codes) {
    acc |= c << bits; bits += 3;
    while (bits >= 8) { bytes.push(acc & 255); acc >>= 8; bits -= 8; }
  }
  if (bits) bytes.push(acc & 255);
  const blocks = [];
  for (let i = 0; i < bytes.length; i += 255) {
    const part = bytes.slice(i, i + 255);
    blocks.push(Buffer.from([part.length, ...part]));
  }
  return Buffer.concat([head, colours, desc, Buffer.from([2]), ...blocks, Buffer.from([0, 0x3b])]);
}

// PAK: "PACK", directory offset and length, the members' data, then 64-byte directory records.
export function pak(members) {
  const parts = [Buffer.alloc(12)];
  let offset = 12;
  const dir = [];
  for (const [name, data] of members) {
    dir.push([name, offset, data.length]);
    parts.push(data);
    offset += data.length;
  }
  const table = Buffer.alloc(dir.length * 64);
  dir.forEach(([name, pos, len], i) => {
    table.write(name, i * 64, "latin1");
    table.writeUInt32LE(pos, i * 64 + 56);
    table.writeUInt32LE(len, i * 64 + 60);
  });
  parts[0].write("PACK", 0, "latin1");
  parts[0].writeUInt32LE(offset, 4);
  parts[0].writeUInt32LE(table.length, 8);
  return Buffer.concat([...parts, table]);
}

// ZIP: members stored or deflated ([name, data, deflate?]), a central directory and its end record.
export function zip(members) {
  const locals = [], centrals = [];
  let offset = 0;
  for (const [name, data, deflate] of members) {
    const nameBuf = Buffer.from(name, "utf8");
    const body = deflate ? zlib.deflateRawSync(data) : data;
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0); local.writeUInt16LE(20, 4);
    local.writeUInt16LE(deflate ? 8 : 0, 8);
    local.writeUInt32LE(crc, 14); local.writeUInt32LE(body.length, 18); local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBuf.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0); central.writeUInt16LE(20, 4); central.writeUInt16LE(20, 6);
    central.writeUInt16LE(deflate ? 8 : 0, 10);
    central.writeUInt32LE(crc, 16); central.writeUInt32LE(body.length, 20); central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBuf.length, 28); central.writeUInt32LE(offset, 42);
    locals.push(local, nameBuf, body);
    centrals.push(central, nameBuf);
    offset += 30 + nameBuf.length + body.length;
  }
  const cd = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(members.length, 8); end.writeUInt16LE(members.length, 10);
  end.writeUInt32LE(cd.length, 12); end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, cd, end]);
}
