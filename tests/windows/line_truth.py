#!/usr/bin/env python3
"""The platform's pixels for MoveToEx/LineTo, recorded with raster-probe.exe
under Wine into the truth files of tests/gdi/line_truth/, or checked against
them.

  line_truth.py --probe raster-probe.exe --write tests/gdi/line_truth
  line_truth.py --probe raster-probe.exe --check tests/gdi/line_truth

A truth file: comment lines starting with ';', a "window X0 Y0 X1 Y1" line
(exclusive ends), then for each line "# X1 Y1 X2 Y2" and one "x y" line per
pixel the platform paints inside the window. Needs a Wine session (DISPLAY,
WINEPREFIX), as scripts/test-windows sets up.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

# The probe sees DC coordinates -64 up to 447.
PROBE_WINDOW = (-64, -64, 448, 448)


def sweep():
    """From the origin to every point of a 25 x 25 square: every octant, every
    slope with a tie and without, both directions of each."""
    return [(0, 0, x, y) for y in range(-12, 13) for x in range(-12, 13) if (x, y) != (0, 0)]


def assorted():
    """Long lines inside the probe's window, lines that leave it (clipped), and
    the axis-parallel and diagonal ones, from a fixed seed."""
    rng = random.Random(11)
    cases = []
    for _ in range(150):
        cases.append(tuple(rng.randint(-60, 444) for _ in range(4)))
    for _ in range(100):
        cases.append(tuple(rng.randint(-3000, 3500) for _ in range(4)))
    for a in (-64, 0, 200, 447):
        cases += [(a, -100, a, 600), (-100, a, 600, a), (600, a, -100, a), (-90, -90, 500, 500)]
    return cases


FILES = {
    "sweep.txt": ((-16, -16, 17, 17), sweep,
                  "From (0, 0) to every point with coordinates -12..12."),
    "assorted.txt": (PROBE_WINDOW, assorted,
                     "Long, clipped, axis-parallel and diagonal lines (seed 11)."),
}


def probe(exe, cases):
    """{case: set of (x, y)} as Windows GDI paints them."""
    commands = "".join("line %d %d %d %d\n" % c for c in cases)
    # Through files: services that Wine starts on the way keep any pipe they
    # inherit open, so reading to its end would wait for them.
    with tempfile.TemporaryFile("w+") as given, tempfile.TemporaryFile("w+") as out:
        given.write(commands)
        given.seek(0)
        subprocess.run(["wine", exe, "batch"], stdin=given, stdout=out,
                       stderr=subprocess.DEVNULL, timeout=1800, check=True)
        out.seek(0)
        out = out.read()
    result = {}
    current = None
    for line in out.splitlines():
        if line.startswith("# "):
            current = tuple(int(v) for v in line[2:].split())
            result[current] = set()
        elif line.strip() and current is not None:
            x, y = (int(v) for v in line.split())
            result[current].add((x, y))
    missing = [c for c in cases if c not in result]
    if missing:
        raise RuntimeError("the probe gave no answer for %d lines, first %s" % (len(missing), missing[0]))
    return result


def inside(window, p):
    return window[0] <= p[0] < window[2] and window[1] <= p[1] < window[3]


def write(exe, directory):
    os.makedirs(directory, exist_ok=True)
    for name, (window, make, comment) in FILES.items():
        cases = make()
        pixels = probe(exe, cases)
        with open(os.path.join(directory, name), "w") as f:
            f.write("; MoveToEx(X1, Y1), LineTo(X2, Y2) with a one-pixel pen, as the platform paints it.\n")
            f.write("; %s Recorded by tests/windows/line_truth.py.\n" % comment)
            f.write("window %d %d %d %d\n" % window)
            for c in cases:
                f.write("# %d %d %d %d\n" % c)
                for x, y in sorted(pixels[c], key=lambda p: (p[1], p[0])):
                    if inside(window, (x, y)):
                        f.write("%d %d\n" % (x, y))
        print("line_truth: wrote %s (%d lines)" % (name, len(cases)))
    return 0


def read(path):
    window, cases, current = None, {}, None
    with open(path) as f:
        for line in f:
            if line.startswith(";") or not line.strip():
                continue
            if line.startswith("window "):
                window = tuple(int(v) for v in line.split()[1:])
            elif line.startswith("# "):
                current = tuple(int(v) for v in line[2:].split())
                cases[current] = set()
            else:
                x, y = (int(v) for v in line.split())
                cases[current].add((x, y))
    return window, cases


def check(exe, directory):
    bad = 0
    for name in sorted(os.listdir(directory)):
        window, stored = read(os.path.join(directory, name))
        painted = probe(exe, list(stored))
        for case, pixels in stored.items():
            now = {p for p in painted[case] if inside(window, p)}
            if now != pixels:
                bad += 1
                if bad <= 5:
                    print("line_truth: %s %s: the platform paints %d pixels, the file holds %d"
                          % (name, case, len(now), len(pixels)))
        print("line_truth: %s: %d lines checked" % (name, len(stored)))
    return 1 if bad else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--write")
    group.add_argument("--check")
    args = parser.parse_args()
    if args.write:
        return write(args.probe, args.write)
    return check(args.probe, args.check)


if __name__ == "__main__":
    sys.exit(main())
