#!/usr/bin/env python3
"""Fixtures of the batch command benchmark (bench/batch_peer.sh), made with Pillow.

  batch_fixtures.py install DIR N [REAL]
                                    a Quake II folder of N WAL textures: three quarters in
                                    baseq2/pak0.pak, the rest in baseq2/pak1.pak and loose files,
                                    sizes 64 x 64, 128 x 128 and 128 x 64 of noise (hard to compress)
                                    with a made-up palette in baseq2/pics/colormap.pcx; with REAL (a
                                    folder of real game files: colormap.pcx, *.wal, *.pak) the real
                                    textures and palette are used over and over instead
  batch_fixtures.py pngs DIR N      N different 256 x 256 RGB PNG pictures (gradients and noise)
  batch_fixtures.py palette PCX PNG the PCX's palette entries 0..254 as a 255 x 1 PNG (for -remap)
"""
import os
import struct
import sys

from PIL import Image, ImageChops

SIZES = [(64, 64), (128, 128), (128, 64), (64, 64)]


def wal_bytes(name, w, h, seed):
    header = bytearray(100)
    header[0:len(name)] = name.encode()
    struct.pack_into("<II", header, 32, w, h)
    offset = 100
    levels = []
    for m in range(4):
        struct.pack_into("<I", header, 40 + 4 * m, offset)
        lw, lh = w >> m, h >> m
        img = Image.effect_noise((lw, lh), 40 + seed % 30).point(lambda v, s=seed: (v + s * 7) & 255)
        levels.append(img.tobytes())
        offset += lw * lh
    return bytes(header) + b"".join(levels)


def pak_bytes(members):
    body = bytearray()
    records = bytearray()
    for name, data in members:
        records += name.encode().ljust(56, b"\0") + struct.pack("<II", 12 + len(body), len(data))
        body += data
    return b"PACK" + struct.pack("<II", 12 + len(body), len(records)) + bytes(body) + bytes(records)


def real_textures(real):
    out = []
    for name in sorted(os.listdir(real)):
        data = open(os.path.join(real, name), "rb").read()
        if name.lower().endswith(".wal"):
            out.append(data)
        elif name.lower().endswith(".pak"):
            offset, length = struct.unpack_from("<II", data, 4)
            for at in range(offset, offset + length, 64):
                member = data[at:at + 56].split(b"\0")[0].decode()
                pos, size = struct.unpack_from("<II", data, at + 56)
                if member.lower().endswith(".wal"):
                    out.append(data[pos:pos + size])
    return out


def install(root, n, real=None):
    os.makedirs(os.path.join(root, "baseq2", "pics"), exist_ok=True)
    colormap = os.path.join(root, "baseq2", "pics", "colormap.pcx")
    if real:
        open(colormap, "wb").write(open(os.path.join(real, "colormap.pcx"), "rb").read())
        reals = real_textures(real)
    else:
        pal = Image.new("P", (16, 16))
        pal.putpalette([(i * 7 + c * 85) & 255 for i in range(256) for c in range(3)])
        pal.putdata(list(range(256)))
        pal.save(colormap)
    # A few dozen different bodies per size, reused: decoding costs the same whatever the pixels.
    bodies = {}
    def texture(i):
        if real:
            return reals[i % len(reals)]
        w, h = SIZES[i % len(SIZES)]
        key = (w, h, i % 48)
        if key not in bodies:
            bodies[key] = wal_bytes("bench/t", w, h, i % 48)
        return bodies[key]
    first = n * 3 // 4
    second = (n - first) // 2
    paks = [("pak0.pak", range(0, first)), ("pak1.pak", range(first, first + second))]
    for pak, ids in paks:
        members = [("textures/set%d/t%05d.wal" % (i // 500, i), texture(i)) for i in ids]
        with open(os.path.join(root, "baseq2", pak), "wb") as f:
            f.write(pak_bytes(members))
    for i in range(first + second, n):
        path = os.path.join(root, "baseq2", "textures", "loose%d" % (i // 500), "t%05d.wal" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(texture(i))


def pngs(root, n):
    os.makedirs(root, exist_ok=True)
    base = Image.linear_gradient("L").resize((256, 256))
    for i in range(n):
        r = base.rotate(i * 7 % 360)
        g = Image.radial_gradient("L").resize((256, 256)).rotate(i * 13 % 360)
        b = ImageChops.add(base.transpose(Image.Transpose.ROTATE_90), Image.effect_noise((256, 256), 20 + i % 40), 2)
        Image.merge("RGB", (r, g, b)).save(os.path.join(root, "p%04d.png" % i))


def palette_png(pcx, png):
    colours = Image.open(pcx).getpalette()[: 255 * 3]
    im = Image.new("RGB", (255, 1))
    im.putdata([tuple(colours[3 * i: 3 * i + 3]) for i in range(255)])
    im.save(png)


if __name__ == "__main__":
    if sys.argv[1] == "install":
        install(sys.argv[2], int(sys.argv[3]), sys.argv[4] if len(sys.argv) > 4 else None)
    elif sys.argv[1] == "pngs":
        pngs(sys.argv[2], int(sys.argv[3]))
    else:
        palette_png(sys.argv[2], sys.argv[3])
