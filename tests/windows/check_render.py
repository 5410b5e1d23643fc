#!/usr/bin/env python3
"""face-render: the platform's GDI (Windows builds under Wine) against our layer.

    check_render.py --wine32-bin DIR --wine64-bin DIR --linux-bin DIR --out DIR
                    [--count N] [--seed S]

Renders each case with the three builds and compares the pictures with
bmp_compare: the 32- and 64-bit Windows builds against each other, and the
Linux build (the layer, "lin") against the 64-bit Windows one ("w64"); each
differing pixel is listed as (x,y) followed by the two colours in that order. Outside the date
label's box every pixel must match; the counts inside and outside are printed
per case. The pictures stay in --out for a look at the differences.
"""
import argparse
import os
import random
import subprocess
import sys

import bmp_compare

TIMEOUT = 120

# (W, H, date, time, ticks)
CASES = [
    (640, 480, "2005-01-07", "10:08:30", 0),   # the hands at 10:08:30, a 13-byte label
    (1024, 768, "2005-01-07", "00:00:00", 0),  # full hour, second hand above the window
    (1024, 768, "2005-01-07", "00:00:59", 9),  # second hand left of 12
    (1024, 768, "2005-01-07", "00:01:00", 0),
    (1024, 768, "2005-01-07", "12:00:00", 0),  # hour hand tip in column cx - 1
    (152, 112, "2005-01-07", "15:45:10", 5),   # preview size, label cut at the left edge
    (1600, 1200, "2005-01-07", "04:34:09", 8),
    (20, 20, "2005-01-07", "10:08:30", 0),     # R = 0: a one-point dial box, empty segments
    (21, 25, "2004-12-31", "23:59:59", 11),    # R = 0, odd sizes
    (9, 7, "2005-01-07", "10:08:30", 0),       # negative R: dial box reversed
    (1, 1, "2005-01-07", "06:30:15", 3),       # one pixel
]


def random_cases(rng, count):
    cases = []
    for _ in range(count):
        width = rng.choice([rng.randint(20, 200), rng.randint(200, 1280)])
        height = rng.choice([rng.randint(20, 200), rng.randint(200, 1024)])
        date = "%04d-%02d-%02d" % (rng.randint(1990, 2099), rng.randint(1, 12), rng.randint(1, 28))
        time = "%02d:%02d:%02d" % (rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))
        cases.append((width, height, date, time, rng.randint(0, 10)))
    return cases


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# Under load Wine's start-up now and then fails to launch a program at all
# ("ShellExecuteEx ..." on stdout); such a start is tried again.
WINE_LAUNCH_FAILURE = b"ShellExecuteEx"
LAUNCH_TRIES = 3


def render(command, words, out):
    for _ in range(LAUNCH_TRIES):
        try:
            done = subprocess.run(command + words + [out[1]], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return "timeout"
        launch_failed = command[0] == "wine" and WINE_LAUNCH_FAILURE in done.stdout
        if done.returncode == 0 or not launch_failed:
            break
    if done.returncode != 0 or not os.path.exists(out[0]):
        return "exit %d %s" % (done.returncode, done.stderr.decode("utf-8", "replace").strip())
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine32-bin", required=True)
    parser.add_argument("--wine64-bin", required=True)
    parser.add_argument("--linux-bin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--count", type=int, default=12)
    parser.add_argument("--seed", type=int, default=5)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    linux_render = os.path.join(args.linux_bin, "face-render")
    have_linux = os.access(linux_render, os.X_OK)

    cases = CASES + random_cases(random.Random(args.seed), args.count)
    failures = []
    for number, case in enumerate(cases):
        words = [str(case[0]), str(case[1]), case[2], case[3], str(case[4])]
        name = os.path.join(args.out, "%02d-%dx%d" % (number, case[0], case[1]))
        files = {}
        builds = [("w32", ["wine", args.wine32_bin + "/face-render.exe"], True),
                  ("w64", ["wine", args.wine64_bin + "/face-render.exe"], True),
                  ("lin", [linux_render], False)]
        for tag, command, windows in builds:
            if tag == "lin" and not have_linux:
                continue
            path = "%s-%s.bmp" % (name, tag)
            if os.path.exists(path):
                os.remove(path)
            error = render(command, words, (path, windows_path(path) if windows else path))
            if error:
                failures.append("%s %s: face-render %s" % (tag, " ".join(words), error))
            else:
                files[tag] = path
        line = " ".join(words)
        for a, b in (("w32", "w64"), ("lin", "w64")):
            if a not in files or b not in files:
                continue
            inside, outside, box, pixels = bmp_compare.compare(files[a], files[b])
            print("%-40s %s/%s inside %6d outside %6d box %s" % (line, a, b, inside, outside, box))
            if outside:
                shown = pixels if len(pixels) <= 60 else pixels[:60]
                failures.append("%s %s/%s: %d pixels differ outside the label box "
                                "(x,y)%s/%s: %s%s"
                                % (line, a, b, outside, a, b,
                                   " ".join("(%d,%d)%02X%02X%02X/%02X%02X%02X" % ((x, y) + pa + pb)
                                            for x, y, pa, pb in shown),
                                   " ..." if len(pixels) > len(shown) else ""))
    if not have_linux:
        failures.append("no Linux face-render at %s: the layer's half of the comparison is missing"
                        % linux_render)
    for failure in failures:
        print("FAIL", failure)
    print("render: %d cases, %d failures" % (len(cases), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
