#!/usr/bin/env python3
"""face-trace and args-trace: the Windows builds under Wine against the Linux builds.

    check_traces.py --wine-bin DIR --linux-bin DIR [--count N] [--seed S]

Every case runs both builds and compares standard output byte for byte and
the exit code. The worked cases also hold the Windows output to values that
follow from the geometry's and the splitting's rules by hand, so that a build
whose x87 precision or code page is wrong fails even where both builds agree.
The random cases are seeded: the same seed gives the same cases.
"""
import argparse
import concurrent.futures
import random
import subprocess
import sys

TIMEOUT = 120  # seconds per program; Wine's first start of an architecture is slow

# Face cases worked by hand: (W, H, date, time, ticks).
FACE_CASES = [
    (640, 480, "2005-01-07", "10:08:30", 0),   # 23 calls, the hands at 10:08:30
    (1024, 768, "2005-01-07", "00:00:00", 0),  # full hour: tails in column cx - 1
    (1024, 768, "2005-01-07", "00:00:59", 9),  # second hand just before 12 o'clock
    (1024, 768, "2005-01-07", "00:01:00", 0),  # back at the top of the minute
    (1024, 768, "2005-01-07", "12:00:00", 0),  # hour 12 is not reduced to 0
    (152, 112, "2005-01-07", "15:45:10", 5),   # preview size, label partly outside
    (1600, 1200, "2005-01-07", "04:34:09", 8), # tick needing the extended product
    (20, 20, "2005-01-07", "10:08:30", 0),     # R = 0: everything at the centre
    (0, 0, "2005-01-07", "10:08:30", 0),       # R = -10: boxes and ticks reversed
    (641, 482, "2004-12-31", "23:59:59", 11),  # odd sizes halve down; two-digit month and day
]

# Lines the Windows build must print for some of them, from the rules:
# (case index, line number from 1, expected line).
FACE_EXPECTED = [
    (0, 1, "Ellipse 90 10 550 470"),
    (0, 4, "MoveToEx 508 348"),   # 4 o'clock tick: inner y 108.99999999999999 truncates to 348
    (0, 26, "MoveToEx 320 481"),  # second hand tip at s = 30, f = 0
    (0, 27, "LineTo 320 240"),
    (0, 44, "TextOutA 240 360 13 32303035944E318C8E203793FA"),
    (1, 26, "MoveToEx 512 -8"),
    (2, 26, "MoveToEx 507 -7"),
    (3, 26, "MoveToEx 512 -8"),
    (6, 4, "MoveToEx 1284 880"),  # a sine rounded to double first would give 879
    (6, 5, "LineTo 1310 894"),
    (7, 1, "Ellipse 10 10 10 10"),
    (8, 1, "Ellipse 10 10 -10 -10"),
]

# Command lines worked by hand (bytes, program name first) and the line each must end
# with, from the splitting and mode rules.
ARGS_CASES = [
    (b"redclock.scr /s", b"run 1 mode 0 parent 0"),
    (b"redclock.scr /p 1234", b"run 1 mode 1 parent 1234"),
    (b"redclock.scr /P 1234 extra", b"run 1 mode 1 parent 1234"),
    (b"redclock.scr /p -1", b"run 1 mode 1 parent 4294967295"),
    (b"redclock.scr /p 4294967296", b"run 1 mode 1 parent 0"),
    (b"redclock.scr /p 98784249042", b"run 1 mode 1 parent 1234"),  # 2^32 * 23 + 1234
    (b'redclock.scr /p " 1234"', b"run 1 mode 1 parent 1234"),
    (b"redclock.scr /p 0x10", b"run 1 mode 1 parent 0"),
    (b"redclock.scr /c", b"run 0 mode 0 parent 0"),
    (b"redclock.scr / s", b"run 0 mode 0 parent 0"),
    (b'"redclock.scr"/s', b"run 1 mode 0 parent 0"),
    (b"redclock.scr/s", b"run 0 mode 0 parent 0"),
    (b'redclock.scr "/s"', b"run 1 mode 0 parent 0"),
    (b"redclock.scr \x82\x73", b"run 1 mode 0 parent 0"),  # one two-byte character, second byte 's'
    (b"redclock.scr", b"run 0 mode 0 parent 0"),
]

# The code page check: a two-byte character whose second byte is a backslash,
# then "bc" in quotes. Only with code page 932 is 0x95 a lead byte, so that
# the backslash is part of the character and the quote opens a stretch: one
# argument 95 5C 62 63. A single-byte code page would read \" as a quote.
ACP_CASE = (b'args-trace \x95\x5c"bc"', b"argc 2\narg 1 4 955C6263\nrun 0 mode 0 parent 0\n")


# Under load Wine's start-up now and then fails to launch a program at all and
# says so on stdout ("ShellExecuteEx ..."), before any of the program ran.
# That says nothing about the program, so such a start is tried again.
WINE_LAUNCH_FAILURE = b"ShellExecuteEx"
LAUNCH_TRIES = 3


def run_once(command, stdin):
    try:
        done = subprocess.run(command, input=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return (None, b"timeout")
    return (done.returncode, done.stdout)


def run(command, stdin=b""):
    result = run_once(command, stdin)
    for _ in range(LAUNCH_TRIES - 1):
        if command[0] != "wine" or result[0] == 0 or WINE_LAUNCH_FAILURE not in result[1]:
            break
        result = run_once(command, stdin)
    return result


def random_face_cases(rng, count):
    cases = []
    for _ in range(count):
        small = rng.random() < 0.2
        width = rng.randint(0, 40) if small else rng.randint(0, 2560)
        height = rng.randint(0, 40) if small else rng.randint(0, 1600)
        date = "%04d-%02d-%02d" % (rng.randint(1970, 2099), rng.randint(1, 12), rng.randint(1, 31))
        seconds = rng.choice([0, 59, rng.randint(0, 59)])
        time = "%02d:%02d:%02d" % (rng.randint(0, 23), rng.randint(0, 59), seconds)
        cases.append((width, height, date, time, rng.randint(0, 12)))
    return cases


# Bytes the splitting treats specially, and some that it does not.
ARG_ALPHABET = [b" ", b"\t", b'"', b"\\", b"s", b"S", b"p", b"P", b"c", b"/", b"-", b"+", b"x",
                b"0", b"1", b"2", b"7", b"9", b"*", b"?", b"\x81", b"\x95", b"\x9f", b"\xe0",
                b"\xfc", b"\x5c", b"\x22", b"\x40", b"\x73", b"\xa0", b"\xb1", b"\xdf", b"\x80",
                b"\xfd", b"\r", b"\n", b"\x0b", b"\x1a"]


def random_command_line(rng):
    name = rng.choice([b"redclock.scr", b'"C:\\Windows\\red clock.scr"', b'"q"', b"  x.scr"])
    body = b"".join(rng.choice(ARG_ALPHABET) for _ in range(rng.randint(0, 24)))
    return name + rng.choice([b" ", b"", b"\t"]) + body


def compare(label, linux, wine, failures):
    if linux != wine:
        failures.append("%s: linux %r / wine %r" % (label, linux, wine))
        return False
    return True


def check_face(args, cases, exe, failures):
    def one(case):
        words = [str(case[0]), str(case[1]), case[2], case[3], str(case[4])]
        return case, run([args.linux_bin + "/face-trace"] + words), run(["wine", exe] + words)

    outputs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for case, linux, wine in pool.map(one, cases):
            compare("face-trace %s" % (case,), linux, wine, failures)
            outputs.append(wine[1])
    return outputs


def check_args(args, lines, exe, failures):
    def one(line):
        return line, run([args.linux_bin + "/args-trace"], line), run(["wine", exe], line)

    outputs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for line, linux, wine in pool.map(one, lines):
            compare("args-trace %r" % line, linux, wine, failures)
            outputs.append(wine[1])
    return outputs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-bin", required=True)
    parser.add_argument("--linux-bin", required=True)
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--seed", type=int, default=5)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    failures = []

    face_exe = args.wine_bin + "/face-trace.exe"
    faces = check_face(args, FACE_CASES, face_exe, failures)
    for index, number, expected in FACE_EXPECTED:
        lines = faces[index].decode("latin-1").split("\n")
        got = lines[number - 1] if number <= len(lines) else "(missing)"
        if got != expected:
            failures.append("face-trace %s line %d: %r, expected %r"
                            % (FACE_CASES[index], number, got, expected))
    if any(len(out.split(b"\n")) != 45 for out in faces[:7]):  # 44 lines and the last LF
        failures.append("face-trace: a worked case does not print 44 lines")
    random_faces = random_face_cases(rng, args.count)
    check_face(args, random_faces, face_exe, failures)

    args_exe = args.wine_bin + "/args-trace.exe"
    worked = check_args(args, [line for line, _ in ARGS_CASES] + [ACP_CASE[0]], args_exe, failures)
    for (line, last), out in zip(ARGS_CASES, worked):
        if out.rstrip(b"\n").split(b"\n")[-1] != last:
            failures.append("args-trace %r: %r, expected last line %r" % (line, out, last))
    if worked[-1] != ACP_CASE[1]:
        failures.append("args-trace code page check %r: %r, expected %r (is the ANSI code page 932?)"
                        % (ACP_CASE[0], worked[-1], ACP_CASE[1]))
    random_lines = [random_command_line(rng) for _ in range(args.count)]
    check_args(args, random_lines, args_exe, failures)

    total = len(FACE_CASES) + len(random_faces) + len(ARGS_CASES) + 1 + len(random_lines)
    for failure in failures[:40]:
        print("FAIL", failure)
    print("traces %s: %d cases (%d face, %d command lines, seed %d), %d failures"
          % (args.wine_bin, total, len(FACE_CASES) + len(random_faces),
             len(ARGS_CASES) + 1 + len(random_lines), args.seed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
