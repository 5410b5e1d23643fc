#!/usr/bin/env python3
"""Pixel comparison of two clock frames, with the date label's box set apart.

    bmp_compare.py A.bmp B.bmp [--list N]

Reads two uncompressed 24- or 32-bit BMPs of the same size and counts the
pixels that differ inside and outside the label's box; exit code 1 when any
pixel outside the box differs (or the files can't be compared), else 0.

The label's box. The face writes the label with its top-left corner at
(cx - 80, cy + cy / 2), cx = W / 2 and cy = H / 2 in integers; the text is
drawn in the DC's default font, black on an opaque white box, and the two
systems' fonts differ, so the box's size is taken from the pictures: in each
picture, the bounding box of the pixels that are neither black nor the frame
red within 320 x 48 pixels right of and below that corner (no label is wider
or taller than that in any system font). The compared box is the union of
the two pictures' boxes, clipped to the picture. Everything else is lines on
black, and every pixel of it must match.
"""
import struct
import sys

BLACK = (0, 0, 0)
RED = (255, 0, 0)
LABEL_REACH = (320, 48)


def read_bmp(path):
    """(width, height, pixels): pixels[y][x] = (r, g, b), row 0 at the top."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError("%s: not a BMP" % path)
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits not in (24, 32) or compression not in (0, 3):
        raise ValueError("%s: %d bits, compression %d not read" % (path, bits, compression))
    top_down = height < 0
    height = abs(height)
    step = bits // 8
    row_bytes = (width * step + 3) & ~3
    pixels = []
    for y in range(height):
        source_row = y if top_down else height - 1 - y
        start = offset + source_row * row_bytes
        row = data[start:start + width * step]
        pixels.append([(row[x * step + 2], row[x * step + 1], row[x * step])
                       for x in range(width)])
    return width, height, pixels


def label_origin(width, height):
    cx = width // 2
    cy = height // 2
    return cx - 80, cy + cy // 2


def label_box(pixels, width, height):
    """Bounding box (left, top, right, bottom; right and bottom exclusive) of the
    label's pixels in one picture, or None where none shows."""
    lx, ly = label_origin(width, height)
    box = None
    for y in range(max(ly, 0), min(ly + LABEL_REACH[1], height)):
        row = pixels[y]
        for x in range(max(lx, 0), min(lx + LABEL_REACH[0], width)):
            if row[x] != BLACK and row[x] != RED:
                if box is None:
                    box = [x, y, x + 1, y + 1]
                else:
                    box = [min(box[0], x), min(box[1], y), max(box[2], x + 1), max(box[3], y + 1)]
    return box


def union(a, b):
    if a is None:
        return b
    if b is None:
        return a
    return [min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3])]


def compare(path_a, path_b):
    """(inside, outside, box, differing pixels outside as (x, y, a, b))."""
    wa, ha, a = read_bmp(path_a)
    wb, hb, b = read_bmp(path_b)
    if (wa, ha) != (wb, hb):
        raise ValueError("sizes differ: %dx%d and %dx%d" % (wa, ha, wb, hb))
    box = union(label_box(a, wa, ha), label_box(b, wb, hb))
    inside = 0
    outside = []
    for y in range(ha):
        ra, rb = a[y], b[y]
        if ra == rb:
            continue
        for x in range(wa):
            if ra[x] != rb[x]:
                if box and box[0] <= x < box[2] and box[1] <= y < box[3]:
                    inside += 1
                else:
                    outside.append((x, y, ra[x], rb[x]))
    return inside, len(outside), box, outside


def main(argv):
    listed = 40
    if len(argv) >= 5 and argv[3] == "--list":
        listed = int(argv[4])
    elif len(argv) != 3:
        print(__doc__.strip().split("\n")[2].strip(), file=sys.stderr)
        return 2
    try:
        inside, outside, box, pixels = compare(argv[1], argv[2])
    except (OSError, ValueError) as error:
        print("bmp_compare: %s" % error)
        return 1
    print("inside %d outside %d box %s" % (inside, outside, box))
    for x, y, pa, pb in pixels[:listed]:
        print("  (%d, %d): %02X%02X%02X vs %02X%02X%02X" % ((x, y) + pa + pb))
    return 1 if outside else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
