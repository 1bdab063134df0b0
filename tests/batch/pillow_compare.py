#!/usr/bin/env python3
"""Checks PNGs written by the extract command against Pillow's own reading of the original files.

Usage: pillow_compare.py COLORMAP.PCX ORIGINAL PNG [ORIGINAL PNG ...]
WAL files are read with Pillow's WalImageFile and shown through the palette of COLORMAP.PCX; other
files are opened as they are. Prints "same NAME" or "differs NAME" for every pair.
"""
import sys

from PIL import Image, WalImageFile


def main():
    palette = Image.open(sys.argv[1]).getpalette()
    args = sys.argv[2:]
    for original, png in zip(args[0::2], args[1::2]):
        if original.lower().endswith(".wal"):
            wal = WalImageFile.open(original)
            wal.load()
            # The indices of level 0 through the install's palette (not the plugin's built-in one).
            im = Image.frombytes("P", wal.size, wal.tobytes())
            im.putpalette(palette)
        else:
            im = Image.open(original)
        want = im.convert("RGB").tobytes()
        got = Image.open(png).convert("RGB").tobytes()
        print(("same " if want == got else "differs ") + original)


main()
