#!/usr/bin/env python3
"""Pillow as a reference for the imaging tests.

  decode FILE...   writes FILE.rgba for each file Pillow reads: "W H\n" then W*H*4 bytes of RGBA
                   (first frame; 16-bit grey keeps its high byte, as 16-bit colour does in Pillow)
  pngsuite DIR     writes PNGs of every colour type, bit depth, interlace and transparency, each with
                   NAME.want: the RGBA the writer meant ("W H\n" then the bytes)
  jpeg DIR         writes JPEGs made by Pillow (colour, grey, progressive, odd sizes)
  gif DIR          writes GIFs made by Pillow (transparency, interlace, several frames)
"""
import os
import struct
import sys
import zlib

from PIL import Image


def rgba_of(path):
    im = Image.open(path)
    im.seek(0)
    if im.mode in ("I", "I;16", "I;16B"):
        values = list(im.getdata())
        trns = im.info.get("transparency")
        out = bytearray()
        for v in values:
            g = (v >> 8) & 255
            out += bytes((g, g, g, 0 if trns is not None and v == trns else 255))
        return im.size, bytes(out)
    return im.size, im.convert("RGBA").tobytes()


def write_rgba(path, size, data):
    with open(path, "wb") as f:
        f.write(b"%d %d\n" % size)
        f.write(data)


def decode(paths):
    for path in paths:
        try:
            size, data = rgba_of(path)
        except Exception:
            continue
        write_rgba(path + ".rgba", size, data)


# --- a small PNG writer, so that every colour type and depth can be made ---

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def pack_row(samples, depth):
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp):
    out, prev = bytearray(), None
    for n, row in enumerate(rows):
        kind = n % 5
        prior = prev if prev is not None else bytes(len(row))
        line = bytearray()
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
            line.append((x - pred) & 255)
        out.append(kind)
        out += line
        prev = row
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png_bytes(w, h, ct, depth, pixels, interlace, plte=None, trns=None):
    """pixels[y][x] is a tuple of samples at the file's depth."""
    bpp = max(1, CHANNELS[ct] * depth // 8)
    raw = b""
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        rows = []
        for y in range(y0, h, dy):
            samples = [s for x in range(x0, w, dx) for s in pixels[y][x]]
            if samples:
                rows.append(pack_row(samples, depth))
        if rows:
            raw += filter_rows(rows, bpp)
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ct, 0, 0, 1 if interlace else 0))
    if plte is not None:
        data += chunk(b"PLTE", bytes(v for rgb in plte for v in rgb))
    if trns is not None:
        data += chunk(b"tRNS", trns)
    # Two IDAT chunks, as streaming writers make.
    z = zlib.compress(raw, 6)
    data += chunk(b"IDAT", z[: len(z) // 2]) + chunk(b"IDAT", z[len(z) // 2:])
    return data + chunk(b"IEND", b"")


def pngsuite(folder):
    w, h = 13, 11
    for interlace in (0, 1):
        for ct, depths in ((0, (1, 2, 4, 8, 16)), (2, (8, 16)), (3, (1, 2, 4, 8)), (4, (8, 16)), (6, (8, 16))):
            for depth in depths:
                for with_trns in ((False, True) if ct in (0, 2, 3) else (False,)):
                    top = (1 << depth) - 1
                    pixels, want = [], bytearray()
                    plte, trns = None, None
                    if ct == 3:
                        count = 1 << depth
                        plte = [((i * 37) & 255, (i * 91 + 10) & 255, (255 - i * 13) & 255) for i in range(count)]
                        alphas = [(i * 53) & 255 for i in range(count)]
                        if with_trns:
                            trns = bytes(alphas[: max(1, count // 2)])
                    key = None
                    for y in range(h):
                        row = []
                        for x in range(w):
                            v = [(x * 29 + y * 71 + c * 101) * (top // 255 + 1) % (top + 1) for c in range(CHANNELS[ct])]
                            if depth < 8 and ct == 0:
                                v = [(x + 2 * y) % (top + 1)]
                            if ct == 3:
                                v = [(x + 3 * y) % (1 << depth)]
                            row.append(tuple(v))
                        pixels.append(row)
                    if with_trns and ct in (0, 2):
                        key = pixels[2][3]
                        trns = b"".join(struct.pack(">H", s) for s in key)
                    for y in range(h):
                        for x in range(w):
                            v = pixels[y][x]
                            if ct == 3:
                                r, g, b = plte[v[0]]
                                a = trns[v[0]] if trns is not None and v[0] < len(trns) else 255
                                want += bytes((r, g, b, a))
                                continue

                            def to8(s):
                                if depth == 16:
                                    return s >> 8
                                return s * 255 // top

                            if ct in (0, 4):
                                g = to8(v[0])
                                a = to8(v[1]) if ct == 4 else 255
                                rgba = (g, g, g, a)
                            else:
                                rgba = tuple(to8(s) for s in v[:3]) + ((to8(v[3]),) if ct == 6 else (255,))
                            if key is not None and v == key:
                                rgba = rgba[:3] + (0,)
                            want += bytes(rgba)
                    name = "ct%d_d%d_i%d%s" % (ct, depth, interlace, "_trns" if with_trns else "")
                    with open(os.path.join(folder, name + ".png"), "wb") as f:
                        f.write(png_bytes(w, h, ct, depth, pixels, interlace, plte, trns))
                    write_rgba(os.path.join(folder, name + ".want"), (w, h), bytes(want))


def gradient(w, h):
    im = Image.new("RGB", (w, h))
    im.putdata([((x * 255) // max(1, w - 1), (y * 255) // max(1, h - 1), (x * y) & 255) for y in range(h) for x in range(w)])
    return im


def jpeg(folder):
    gradient(37, 23).save(os.path.join(folder, "colour.jpg"), quality=90)
    gradient(64, 48).save(os.path.join(folder, "colour420.jpg"), quality=75, subsampling=2)
    gradient(40, 30).save(os.path.join(folder, "progressive.jpg"), quality=85, progressive=True)
    gradient(33, 17).convert("L").save(os.path.join(folder, "grey.jpg"), quality=90)


def gif(folder):
    base = gradient(30, 20).convert("P", palette=Image.ADAPTIVE, colors=64)
    base.save(os.path.join(folder, "plain.gif"))
    base.save(os.path.join(folder, "interlaced.gif"), interlace=True)
    base.save(os.path.join(folder, "transparent.gif"), transparency=base.getpixel((0, 0)))
    second = gradient(30, 20).transpose(Image.FLIP_LEFT_RIGHT).convert("P", palette=Image.ADAPTIVE, colors=32)
    base.save(os.path.join(folder, "animated.gif"), save_all=True, append_images=[second], duration=100, loop=0)


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    {"decode": decode, "pngsuite": lambda a: pngsuite(a[0]), "jpeg": lambda a: jpeg(a[0]), "gif": lambda a: gif(a[0])}[command](args)
