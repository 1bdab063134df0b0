#!/usr/bin/env python3
"""Pillow doing what the preview path does, for bench/imaging_bench.cpp.

  pillow_imaging.py DIR LEVEL

For every file DIR/<case>.<ext>: from bytes in memory, decode to RGBA, shrink to at most 220 pixels
on the longer side by nearest neighbour (the same sides as thumbnail()), and encode PNG at zlib
LEVEL. Prints "<case> <ns per decoded pixel>" per file: CPU time of the thread, best of five
timed batches (the machine may be shared).
"""
import io
import os
import sys
import time

from PIL import Image, WalImageFile


def thumb_size(w, h, bound=220):
    if w <= bound and h <= bound:
        return w, h
    scale = bound / h if h > w else bound / w
    return max(1, int(w * scale)), max(1, int(h * scale))


def pipeline(data, ext, level):
    f = io.BytesIO(data)
    im = WalImageFile.open(f) if ext == "wal" else Image.open(f)
    rgba = im.convert("RGBA")
    size = thumb_size(*rgba.size)
    if size != rgba.size:
        rgba = rgba.resize(size, Image.NEAREST)
    out = io.BytesIO()
    rgba.save(out, format="PNG", compress_level=level)
    return im.size


def main():
    folder, level = sys.argv[1], int(sys.argv[2])
    for name in sorted(os.listdir(folder)):
        case, ext = os.path.splitext(name)
        ext = ext[1:]
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        w, h = pipeline(data, ext, level)
        # Batch size: about 0.1 s per batch.
        start = time.thread_time()
        pipeline(data, ext, level)
        once = max(time.thread_time() - start, 1e-6)
        n = max(1, int(0.1 / once))
        best = None
        for _ in range(5):
            start = time.thread_time_ns()
            for _ in range(n):
                pipeline(data, ext, level)
            per = (time.thread_time_ns() - start) / n
            best = per if best is None else min(best, per)
        print("%s %.3f" % (case, best / (w * h)), flush=True)


if __name__ == "__main__":
    main()
