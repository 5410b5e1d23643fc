#!/usr/bin/env python3
"""face-render's PNG output against its BMP output: for each case the PNG,
decoded here from its chunks (CRCs, IHDR, zlib, the five row filters), holds
exactly the pixels of the BMP of the same frame.

    png_matches_bmp.py FACE_RENDER WORK_DIR
"""
import os
import struct
import subprocess
import sys
import zlib

# (width, height, date, time, ticks)
CASES = [
    (640, 480, "2005-01-07", "10:08:30", 0),   # the worked example
    (641, 479, "2026-12-31", "23:59:59", 9),   # odd width: BMP rows padded, PNG rows not
    (1, 1, "2000-02-29", "00:00:00", 0),       # a single pixel
    (97, 300, "1999-07-04", "06:30:15", 5),    # taller than wide, the label wider than the dial
    (1366, 768, "2038-01-19", "03:14:07", 3),  # a laptop screen
]


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(kind, line, prior, bpp):
    out = bytearray(line)
    for i in range(len(out)):
        left = out[i - bpp] if i >= bpp else 0
        up = prior[i]
        upleft = prior[i - bpp] if i >= bpp else 0
        if kind == 1:
            out[i] = (out[i] + left) & 255
        elif kind == 2:
            out[i] = (out[i] + up) & 255
        elif kind == 3:
            out[i] = (out[i] + (left + up) // 2) & 255
        elif kind == 4:
            out[i] = (out[i] + paeth(left, up, upleft)) & 255
        elif kind != 0:
            raise ValueError("row filter %d" % kind)
    return out


def read_png(path):
    """(width, height, rows of RGB bytes) of an 8-bit RGB non-interlaced PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    pos, header, compressed, ended = 8, None, b"", False
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad CRC in %r" % kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            ended = True
        pos += 12 + length
    if not ended or header is None:
        raise ValueError("no IHDR or IEND")
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 2, 0):
        raise ValueError("not 8-bit RGB non-interlaced: %r" % (header,))
    raw = zlib.decompress(compressed)
    stride = width * 3
    if len(raw) != height * (stride + 1):
        raise ValueError("%d bytes of rows for %d x %d" % (len(raw), width, height))
    rows, prior = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        prior = unfilter(raw[start], raw[start + 1:start + 1 + stride], prior, 3)
        rows.append(bytes(prior))
    return width, height, rows


def read_bmp(path):
    """(width, height, rows of RGB bytes, top row first) of a 24-bit BMP."""
    data = open(path, "rb").read()
    offset = struct.unpack("<I", data[10:14])[0]
    width, height = struct.unpack("<ii", data[18:26])
    if struct.unpack("<H", data[28:30])[0] != 24:
        raise ValueError("not 24 bits per pixel")
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up on file
        line = data[offset + y * stride:offset + y * stride + width * 3]
        rows.append(bytes(b for x in range(width) for b in line[x * 3:x * 3 + 3][::-1]))
    return width, height, rows


def main():
    face_render, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    failed = 0
    for width, height, date, clock, ticks in CASES:
        name = "%dx%d_%s_%s_%d" % (width, height, date, clock.replace(":", ""), ticks)
        png, bmp = os.path.join(work, name + ".png"), os.path.join(work, name + ".bmp")
        for out in (png, bmp):
            subprocess.run([face_render, str(width), str(height), date, clock, str(ticks), out],
                           check=True)
        got, want = read_png(png), read_bmp(bmp)
        red = sum(row[i:i + 3] == b"\xff\x00\x00" for row in want[2] for i in range(0, len(row), 3))
        if got[:2] != (width, height) or got != want:
            bad = [y for y in range(min(len(got[2]), len(want[2]))) if got[2][y] != want[2][y]]
            print("FAIL %s: PNG %dx%d, BMP %dx%d, differing rows %s" %
                  (name, got[0], got[1], want[0], want[1], bad[:10]))
            failed = 1
        elif width * height > 1 and red == 0:
            print("FAIL %s: no red pixel: not a clock frame" % name)
            failed = 1
        else:
            print("ok   %s (%d red pixels)" % (name, red))
    return failed


if __name__ == "__main__":
    sys.exit(main())
