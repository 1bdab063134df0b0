#!/usr/bin/env python3
"""Reads a ZIP with Python's zipfile (an independent reader) and reports its members as JSON.

Usage: zip_probe.py ARCHIVE OUTDIR
Every member's bytes are written to OUTDIR/<position>; PNG members are opened with Pillow when it
is installed. The raw DOS time and date and the extra fields are read from both the central
directory and each local header.
"""
import io
import json
import os
import struct
import sys
import zipfile

try:
    from PIL import Image
except ImportError:  # Pillow is optional here
    Image = None


def main():
    path, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    raw = open(path, "rb").read()
    report = {"members": [], "bad": None}
    with zipfile.ZipFile(path) as z:
        report["bad"] = z.testzip()
        for i, info in enumerate(z.infolist()):
            off = info.header_offset
            sig, _ver, flags, method, ltime, ldate = struct.unpack_from("<IHHHHH", raw, off)
            name_len, extra_len = struct.unpack_from("<HH", raw, off + 26)
            local_extra = raw[off + 30 + name_len: off + 30 + name_len + extra_len]
            data = z.read(info)
            with open(os.path.join(outdir, str(i)), "wb") as f:
                f.write(data)
            m = {
                "name": info.filename,
                "method": info.compress_type,
                "date_time": list(info.date_time),
                "central_extra": info.extra.hex(),
                "local_sig_ok": sig == 0x04034B50,
                "local_method": method,
                "local_time": ltime,
                "local_date": ldate,
                "local_extra": local_extra.hex(),
                "flag_bits": info.flag_bits,
                "size": info.file_size,
            }
            if Image is not None and info.filename.endswith(".png"):
                im = Image.open(io.BytesIO(data))
                im.load()
                m["png"] = [im.width, im.height, im.mode]
            report["members"].append(m)
    print(json.dumps(report))


if __name__ == "__main__":
    main()
