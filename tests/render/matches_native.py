#!/usr/bin/env python3
"""A cross build's face-trace and face-render (under the emulator) against
the build machine's own build of the same tree: the drawing calls byte for
byte, and the pictures' pixels. The face's geometry is computed in long
double, which is the x87 80-bit format on the build machine and 128-bit on
aarch64; the rounding rules make both give the same calls.

    matches_native.py --trace PATH --render PATH --native-bin DIR [--count N] [--seed S]

--trace and --render are the cross build's face-trace and face-render as a
test starts them (a script that runs the program under the emulator);
DIR holds the native build's. Exits 77 when the native build is missing
(build the default preset first).
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile

TIMEOUT = 120  # seconds per program: a safety limit for a hung emulator

# Faces worked through the rules that depend on rounding (W, H, date, time, ticks).
TRACE_CASES = [
    (640, 480, "2005-01-07", "10:08:30", 0),    # the hands at 10:08:30
    (1024, 768, "2005-01-07", "00:00:00", 0),   # full hour: tails in column cx - 1
    (1024, 768, "2005-01-07", "00:00:59", 9),   # second hand just before 12 o'clock
    (1600, 1200, "2005-01-07", "04:34:09", 8),  # a tick that needs the extended product
    (1920, 1080, "2026-12-20", "21:37:45", 3),  # the common screen
    (3840, 2160, "2038-01-19", "03:14:07", 11), # 4K, past 32-bit time_t
    (152, 112, "2005-01-07", "15:45:10", 5),    # preview size, label partly outside
    (20, 20, "2005-01-07", "10:08:30", 0),      # R = 0: everything at the centre
    (0, 0, "2005-01-07", "10:08:30", 0),        # R = -10: boxes and ticks reversed
    (641, 482, "2004-12-31", "23:59:59", 11),   # odd sizes halve down
]

# Pictures: every pixel of face-render's BMP (W, H, date, time, ticks).
PICTURE_CASES = [
    (1024, 768, "2005-01-07", "10:08:30", 0),   # the README's size
    (1920, 1080, "2026-12-20", "21:37:45", 3),  # a full HD board's screen
    (741, 416, "2004-12-31", "23:59:59", 11),   # an odd preview size
]


def random_cases(rng, count):
    cases = []
    for _ in range(count):
        small = rng.random() < 0.2
        width = rng.randint(0, 40) if small else rng.randint(0, 3840)
        height = rng.randint(0, 40) if small else rng.randint(0, 2160)
        date = "%04d-%02d-%02d" % (rng.randint(1970, 2099), rng.randint(1, 12), rng.randint(1, 28))
        seconds = rng.choice([0, 59, rng.randint(0, 59)])
        time = "%02d:%02d:%02d" % (rng.randint(0, 23), rng.randint(0, 59), seconds)
        cases.append((width, height, date, time, rng.randint(0, 12)))
    return cases


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=TIMEOUT)
    return result.returncode, result.stdout, result.stderr


def words(case):
    return [str(case[0]), str(case[1]), case[2], case[3], str(case[4])]


def check_traces(args, cases, failures):
    def one(case):
        return (case, run([args.trace] + words(case)),
                run([os.path.join(args.native_bin, "face-trace")] + words(case)))

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for case, cross, native in pool.map(one, cases):
            if native[0] != 0 or not native[1]:
                failures.append("native face-trace %s: exit %d, %r" % (case, native[0], native[2]))
            elif cross[:2] != native[:2]:
                failures.append("face-trace %s: exit %d / native %d, first differing line %r / %r"
                                % ((case, cross[0], native[0]) + first_difference(cross[1],
                                                                                 native[1])))


def first_difference(a, b):
    for x, y in zip(a.split(b"\n"), b.split(b"\n")):
        if x != y:
            return x, y
    return a[-40:], b[-40:]


def bmp_pixels(path):
    data = open(path, "rb").read()
    offset = int.from_bytes(data[10:14], "little")
    return data[:offset][18:26], data[offset:]


def check_pictures(args, cases, work, failures):
    for case in cases:
        pictures = []
        for side, program in (("cross", args.render),
                              ("native", os.path.join(args.native_bin, "face-render"))):
            path = os.path.join(work, "%s_%dx%d.bmp" % (side, case[0], case[1]))
            code, _, err = run([program] + words(case) + [path])
            if code != 0:
                failures.append("%s face-render %s: exit %d, %r" % (side, case, code, err))
                break
            pictures.append(bmp_pixels(path))
        if len(pictures) != 2:
            continue
        (cross_size, cross), (native_size, native) = pictures
        lit = len(native) - native.count(0)
        if cross_size != native_size or len(cross) != len(native) or lit == 0:
            failures.append("face-render %s: size %r / native %r, %d bytes lit natively"
                            % (case, cross_size, native_size, lit))
            continue
        differing = sum(1 for a, b in zip(cross, native) if a != b)
        if differing:
            failures.append("face-render %s: %d bytes of the pixels differ" % (case, differing))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trace", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--native-bin", required=True)
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--seed", type=int, default=22)
    args = parser.parse_args()
    for tool in ("face-trace", "face-render"):
        if not os.access(os.path.join(args.native_bin, tool), os.X_OK):
            print("SKIP: no native %s in %s (cmake --build --preset default first)"
                  % (tool, args.native_bin))
            return 77
    failures = []
    cases = TRACE_CASES + random_cases(random.Random(args.seed), args.count)
    check_traces(args, cases, failures)
    with tempfile.TemporaryDirectory() as work:
        check_pictures(args, PICTURE_CASES, work, failures)
    for failure in failures[:40]:
        print("FAIL", failure)
    print("%d face-trace cases (seed %d), %d pictures: %d failures"
          % (len(cases), args.seed, len(PICTURE_CASES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
