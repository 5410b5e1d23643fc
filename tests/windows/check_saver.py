#!/usr/bin/env python3
"""redclock.scr under Wine on the 1024 x 768 X server of $DISPLAY.

    check_saver.py --scr PATH --host PATH --name-probe PATH [--install FILE] --work DIR

name: string 1 of its resources, the name the Screen Saver list shows, as
    scr-name.exe (the --name-probe) reads it: "Red Clock", and the name that
    the zip's INSTALL.txt (--install) says to pick there.

/s: the clock shows (red on the dial circle of radius 374 around (512, 384),
    the date label's white box at (432, 576)), the run goes on until a mouse
    movement of one pixel and then ends with exit code 0.
/c: exit code 0 at once, and no window of the saver appears meanwhile.
/p: inside a window of the helper program: a visible child of class "scr"
    with the saver's title covers the helper's window and answers paint
    requests; destroying the helper's window ends the run with exit code 0.
Timeouts are generous safety nets only.
"""
import argparse
import math
import os
import re
import subprocess
import sys
import time

TITLE_HEX = "837E835D838C834A83938365"  # the window title in Shift-JIS
CENTRE = (512, 384)
RADIUS = 374


def screenshot():
    """(width, height, bytes of RGB rows) of the X root window."""
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          timeout=60).stdout
    # P6 <width> <height> <maxval> and one whitespace byte before the pixels.
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        start = position
        while not data[position:position + 1].isspace():
            position += 1
        fields.append(data[start:position])
    if fields[0] != b"P6":
        raise ValueError("screenshot is not a PPM")
    return int(fields[1]), int(fields[2]), data[position + 1:]


def pixel(shot, x, y):
    width, _, data = shot
    offset = (y * width + x) * 3
    return tuple(data[offset:offset + 3])


def dial_coverage(shot):
    """Share of 720 points around the dial circle with a red pixel within a
    pixel of it."""
    hits = 0
    for step in range(720):
        angle = step * math.pi / 360
        x = CENTRE[0] + RADIUS * math.cos(angle)
        y = CENTRE[1] + RADIUS * math.sin(angle)
        near = [(int(round(x)) + dx, int(round(y)) + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
        if any(pixel(shot, px, py) == (255, 0, 0) for px, py in near if 0 <= px < 1024 and 0 <= py < 768):
            hits += 1
    return hits / 720.0


def label_seen(shot):
    """White box pixels just right of and below the label's corner (432, 576)."""
    white = sum(1 for x in range(432, 462) for y in range(576, 590)
                if pixel(shot, x, y) == (255, 255, 255))
    return white > 100


def wait_exit(process, seconds):
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        return None


def saver_windows():
    """X windows of the saver's process bigger than one pixel (Wine's helper
    windows are 1 x 1)."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=60).stdout.decode("utf-8", "replace")
    found = []
    for line in tree.splitlines():
        if '"redclock.scr"' in line and " 1x1+" not in line:
            found.append(line.strip())
    return found


def check_full_screen(args, failures):
    subprocess.run(["xdotool", "mousemove", "600", "500"], timeout=60)
    process = subprocess.Popen(["wine", args.scr, "/s"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    shot = None
    coverage = 0.0
    deadline = time.time() + 60
    while time.time() < deadline and process.poll() is None:
        time.sleep(0.5)
        shot = screenshot()
        coverage = dial_coverage(shot)
        if coverage > 0.95 and label_seen(shot):
            break
    if process.poll() is not None:
        failures.append("/s ended by itself with exit code %s" % process.returncode)
        return
    if coverage <= 0.95:
        failures.append("/s: dial seen at %.1f%% of the circle only" % (coverage * 100))
    if shot and not label_seen(shot):
        failures.append("/s: no white label box at (432, 576)")
    # The window the /c check looks for: the full-screen one is of that kind.
    windows = saver_windows()
    if not any(" 1024x768+0+0 " in line for line in windows):
        failures.append("/s: no 1024 x 768 window of the saver at (0, 0) among %s" % windows)
    # Still running without input a second later.
    time.sleep(1.0)
    if process.poll() is not None:
        failures.append("/s ended without input, exit code %s" % process.returncode)
        return
    subprocess.run(["xdotool", "mousemove_relative", "1", "0"], timeout=60)
    code = wait_exit(process, 30)
    if code is None:
        failures.append("/s still running 30 s after a mouse movement")
        process.kill()
        process.wait()
    elif code != 0:
        failures.append("/s: exit code %d after the mouse movement" % code)
    print("  /s: dial %.1f%% of the circle, label box %s, exit code %s after a one-pixel movement"
          % (coverage * 100, "seen" if shot and label_seen(shot) else "missing", code))


def check_configure(args, failures):
    process = subprocess.Popen(["wine", args.scr, "/c"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    windows = []
    deadline = time.time() + 60
    while process.poll() is None and time.time() < deadline:
        windows += saver_windows()
        time.sleep(0.05)
    code = wait_exit(process, 1)
    if code is None:
        failures.append("/c still running after 60 s")
        process.kill()
        process.wait()
    elif code != 0:
        failures.append("/c: exit code %d" % code)
    if windows:
        failures.append("/c showed a window: %s" % windows[0])
    print("  /c: exit code %s, %d windows seen" % (code, len(windows)))


def check_preview(args, failures):
    stop = os.path.join(args.work, "preview-stop")
    if os.path.exists(stop):
        os.remove(stop)
    host = subprocess.Popen(["wine", args.host, "Z:" + stop.replace("/", "\\")],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    handle = host.stdout.readline().decode("ascii", "replace").strip()
    if not handle.isdigit():
        failures.append("/p: the helper printed no handle (%r)" % handle)
        host.kill()
        host.wait()
        return
    saver = subprocess.Popen(["wine", args.scr, "/p", handle], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    time.sleep(5)
    if saver.poll() is not None:
        failures.append("/p ended while its parent lived, exit code %s" % saver.returncode)
    # Wine shows no pixels of a child window that another process draws, so
    # the screen is only looked at, not held to anything.
    shot = screenshot()
    red = sum(1 for x in range(100, 300) for y in range(100, 250) if pixel(shot, x, y) == (255, 0, 0))
    open(stop, "w").close()
    report = [line.rstrip("\r") for line in host.stdout.read().decode("ascii", "replace").split("\n")]
    host_code = wait_exit(host, 60)
    saver_code = wait_exit(saver, 30)
    child = next((line for line in report if line.startswith("child ")), "child none")
    painted = next((line for line in report if line.startswith("painted ")), "painted 0")
    expected_child = "child scr 0 0 200 150 visible 1 style "
    if not child.startswith(expected_child) or not child.endswith(" title " + TITLE_HEX):
        failures.append("/p: %r, expected %r...%r" % (child, expected_child, " title " + TITLE_HEX))
    else:
        style = int(child.split()[9], 16)
        if style & 0x40000000 == 0 or style & 0x80000000:
            failures.append("/p: child style %08X is not WS_CHILD" % style)
    if not painted.startswith("painted 1"):
        failures.append("/p: the child did not answer a paint request (%s)" % painted)
    if host_code != 0:
        failures.append("/p: the helper ended with %s" % host_code)
    if saver_code is None:
        failures.append("/p still running 30 s after its parent was destroyed")
        saver.kill()
        saver.wait()
    elif saver_code != 0:
        failures.append("/p: exit code %d after its parent was destroyed" % saver_code)
    print("  /p %s: %s; %s; %d red pixels on screen in the parent; exit code %s"
          % (handle, child, painted, red, saver_code))


# What the Screen Saver settings list shows for the saver.
LIST_NAME = "Red Clock"


def check_name(args, failures):
    result = subprocess.run(["wine", args.name_probe, args.scr], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=120)
    name = result.stdout.decode("utf-8", "replace").strip()
    if result.returncode != 0:
        failures.append("name: scr-name exit code %d: %s" %
                        (result.returncode, result.stderr.decode(errors="replace").strip()))
    elif name != LIST_NAME:
        failures.append("name: string 1 is %r, expected %r" % (name, LIST_NAME))
    print("  name: string 1 is %r" % name)
    if args.install:
        text = open(args.install, encoding="utf-8").read()
        picks = re.findall(r'pick "([^"]+)"', text)
        if not picks or any(pick != name for pick in picks):
            failures.append("name: INSTALL.txt says to pick %s, the list shows %r" % (picks, name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scr", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--name-probe", required=True)
    parser.add_argument("--install")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    failures = []
    print("saver %s" % args.scr)
    check_name(args, failures)
    check_configure(args, failures)
    check_full_screen(args, failures)
    check_preview(args, failures)
    for failure in failures:
        print("FAIL", failure)
    print("saver %s: %d failures" % (args.scr, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
