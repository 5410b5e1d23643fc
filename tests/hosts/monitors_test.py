#!/usr/bin/env python3
"""The hack in the real hosts on two monitors side by side: an Xorg server
with the dummy video driver, its outputs placed with xrandr (DUMMY0 1024 x 768
at the root's origin, primary; DUMMY1 800 x 600 right of it, bottom-aligned),
so that the two clocks differ in size, neither monitor's centre is the root's,
and a corner of the root (above DUMMY1) is on no monitor.

  xscreensaver   the daemon (as nobody, as in host_test.py) activated: one
                 hack per monitor, each in a window covering its monitor,
                 each clock laid out for its monitor; deactivate ends them.
  xsecurelock    the lock: one saver per monitor likewise; a key press
                 ends the lock and every saver.
  mate           mate-screensaver activated through its .desktop entry: one
                 clock per monitor; deactivate ends them.
  xscreensaver-resized, -left-resized, -off, -primary-off, -off-and-on,
  xsecurelock-resized, -off
                 the host running, then one output resized, moved, switched
                 off or on again (the table FOLLOW): the clocks follow the
                 outputs as the server then reports them, one per monitor,
                 and a hack that the host let go has ended.

  dial-measure   the measure of a dial from the screen's red pixels (no X
                 server): face-render's frames with hands that reach past
                 the dial's outermost lines give the fixed lines' dial.

    monitors_test.py CASE --hack PATH --face-render PATH --work DIR [--desktop FILE]

A monitor shows its clock when the screen, read back, holds the fixed red
lines of face-render's frame for the monitor's size at the monitor's origin,
and the dial measured from the screen's red pixels has the centre and radius
of that frame's dial there: one clock laid out for the whole root, over both
monitors and centred between them, fails on each. Nothing is red where no
monitor shows it.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import time

# The tests run from the build tree: no bytecode beside the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostlib as H  # noqa: E402
import host_test as T  # noqa: E402

# Xorg's dummy driver's configuration, shared with the C++ sessions
# (tests/x11/x11_session.cpp).
DUMMY_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "x11",
                            "xorg-dummy.conf")

DUMMY_DRIVER = "/usr/lib/xorg/modules/drivers/dummy_drv.so"

# The two monitors the cases start from, and the modes the changes use.
MODES = ["1024x768", "800x600", "640x480"]
SIDE_BY_SIDE = ["--output", "DUMMY0", "--mode", "1024x768", "--pos", "0x0", "--primary",
                "--output", "DUMMY1", "--mode", "800x600", "--pos", "1024x168"]

# The clean ends of a hack at its host's end cue: exit 0, or the host's
# SIGTERM raised again after the cleanup. Anything else (another status, a
# crash's signal) fails.
CLEAN_ENDS = (0, "SIGTERM")

Monitor = collections.namedtuple("Monitor", "name x y width height")


class DummyXorg:
    """Xorg with the dummy video driver on a free display (-displayfd); the
    terminal and the console's VT are left alone."""

    def __init__(self, work):
        self.work, self.display = work, None
        config = DUMMY_CONFIG
        folder = os.path.join(work, "xorg.d")
        os.makedirs(folder, exist_ok=True)
        self.read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xorg", "-config", config, "-configdir", folder,
             "-logfile", os.path.join(work, "xorg.log"), "-nolisten", "tcp", "-noreset",
             "-sharevts", "-novtswitch", "-keeptty", "-br", "-displayfd", str(write_end)],
            pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(work, "xorg.out"), "w"), start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + H.START_LIMIT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(self.read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(self.read_end)
        if not number.strip():
            self.stop()
            raise H.Failure("Xorg with the dummy driver did not start (see %s)" %
                            os.path.join(work, "xorg.log"))
        self.display = ":" + number.decode().strip()

    def xrandr(self, *words):
        done = subprocess.run(["xrandr"] + list(words), env=dict(os.environ, DISPLAY=self.display),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            raise H.Failure("xrandr %s failed: %s" % (" ".join(words), done.stdout.strip()))
        return done.stdout

    def stop(self):
        if self.process.poll() is not None:
            return
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            self.remove_leftovers()

    def remove_leftovers(self):
        """A killed server leaves its lock and socket, which a server starting
        later may take for its own; removed while the lock still names it."""
        if not self.display:
            return
        number = self.display[1:]
        lock = "/tmp/.X%s-lock" % number
        try:
            owner = int(open(lock).read().strip())
        except (OSError, ValueError):
            return
        if owner == self.process.pid:
            for path in ("/tmp/.X11-unix/X" + number, lock):
                try:
                    os.unlink(path)
                except OSError:
                    pass


def monitors(server):
    """The monitors as the server reports them now, left to right."""
    found = []
    for line in server.xrandr("--listmonitors").splitlines():
        match = re.match(r"\s*\d+: \S+ (\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+)\s+(\S+)", line)
        if match:
            width, height, x, y = (int(v) for v in match.group(1, 2, 3, 4))
            found.append(Monitor(match.group(5), x, y, width, height))
    return sorted(found, key=lambda m: (m.x, m.y))


def root_size(display):
    out = subprocess.run(["xwininfo", "-display", display, "-root"], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    return (int(re.search(r"Width:\s+(\d+)", out).group(1)),
            int(re.search(r"Height:\s+(\d+)", out).group(1)))


def start_side_by_side(work):
    server = DummyXorg(work)
    try:
        for mode in MODES:
            server.xrandr("--addmode", "DUMMY1", mode)
        server.xrandr(*SIDE_BY_SIDE)
        layout = monitors(server)
        if len(layout) != 2:
            raise H.Failure("xrandr gave %d monitors, not two side by side" % len(layout))
    except BaseException:
        server.stop()
        raise
    H.log("monitors: " + ", ".join(describe(m) for m in layout))
    return server


def describe(monitor):
    return "%s %dx%d+%d+%d" % (monitor.name, monitor.width, monitor.height, monitor.x, monitor.y)


def red_pixels(rows, area):
    """The red pixels inside the area (a Monitor), in its own coordinates."""
    red = set()
    start, end = area.x * 3, (area.x + area.width) * 3
    for y in range(area.height):
        row = rows[area.y + y]
        at = row.find(H.RED, start, end)
        while at >= 0:
            if (at - start) % 3 == 0:
                red.add(((at - start) // 3, y))
                at = row.find(H.RED, at + 3, end)
            else:
                at = row.find(H.RED, at + 1, end)
    return red


def red_off_monitors(rows, width, height, layout):
    """How many red pixels of the root lie on no monitor."""
    red = red_pixels(rows, Monitor("root", 0, 0, width, height))
    on = lambda x, y, m: m.x <= x < m.x + m.width and m.y <= y < m.y + m.height
    return sum(1 for (x, y) in red if not any(on(x, y, m) for m in layout))


def longest_runs(points, along):
    """For each line (row when along is 0, column when 1), the longest run of
    neighbouring red pixels on it."""
    lines = collections.defaultdict(list)
    for point in points:
        lines[point[1 - along]].append(point[along])
    runs = {}
    for line, places in lines.items():
        places.sort()
        best = run = 1
        for a, b in zip(places, places[1:]):
            run = run + 1 if b == a + 1 else 1
            best = max(best, run)
        runs[line] = best
    return runs


def dial_box(points):
    """The dial's box (left, top, right, bottom): the outermost rows and
    columns where the red pixels run along them for 3 or more. At its top,
    bottom and sides the circle runs along the edge for about the square root
    of its radius; a one-pixel hand that reaches past it crosses each line
    there in a single pixel, since only a hand near 12, 3, 6 or 9 o'clock
    reaches past those lines, nearly at right angles to them."""
    rows = [y for y, run in longest_runs(points, 0).items() if run >= 3]
    columns = [x for x, run in longest_runs(points, 1).items() if run >= 3]
    if not rows or not columns:
        return None
    return (min(columns), min(rows), max(columns), max(rows))


def centre_and_radius(box):
    left, top, right, bottom = box
    return (left + right) / 2, (top + bottom) / 2, (right - left) / 2, (bottom - top) / 2


class Faces:
    """face-render's fixed lines and dial per size, made once each."""

    def __init__(self, face_render, work):
        self.face_render, self.work, self.made = face_render, work, {}

    def clock(self, width, height):
        if (width, height) not in self.made:
            clock = H.Clock(self.face_render, self.work, width, height)
            clock.dial = dial_box(clock.fixed)
            self.made[(width, height)] = clock
        return self.made[(width, height)]

    def prepare(self, layout):
        """The frames a check of this layout needs, made before the cue."""
        for monitor in layout:
            self.clock(monitor.width, monitor.height)


def share_at(clock, rows, x, y):
    hits = sum(1 for (px, py) in clock.fixed
               if rows[y + py][(x + px) * 3:(x + px) * 3 + 3] == H.RED)
    return hits / len(clock.fixed)


def read_screen(display):
    """(width, height, rows) of the whole root now; None when the root
    changed size between the two reads."""
    width, height = root_size(display)
    try:
        return width, height, H.capture(display, 0, 0, width, height)
    except (H.Failure, subprocess.CalledProcessError):
        return None


def check_clocks(screen, layout, faces):
    """(None, the dials measured by monitor in root coordinates) when every
    monitor of the screen read shows its own clock, its dial where
    face-render's frame for the monitor has it; otherwise (what is wrong,
    {}). A clock laid out for the root, over both monitors, fails both."""
    width, height, rows = screen
    for monitor in layout:
        if monitor.x + monitor.width > width or monitor.y + monitor.height > height:
            return "monitor %s lies outside the %dx%d root" % (describe(monitor), width, height), {}
        share = share_at(faces.clock(monitor.width, monitor.height), rows, monitor.x, monitor.y)
        if share < H.MATCH:
            return ("monitor %s: %.0f %% of the fixed lines of its clock" %
                    (describe(monitor), share * 100)), {}
    dials = {}
    for monitor in layout:
        seen = dial_box(red_pixels(rows, monitor))
        expected = faces.clock(monitor.width, monitor.height).dial
        if seen != expected:
            return ("monitor %s: dial %s on the screen, face-render's is %s" %
                    (describe(monitor), seen, expected)), {}
        left, top, right, bottom = seen
        dials[monitor] = centre_and_radius((monitor.x + left, monitor.y + top,
                                            monitor.x + right, monitor.y + bottom))
    off = red_off_monitors(rows, width, height, layout)
    if off:
        return "%d red pixels on no monitor" % off, {}
    return None, dials


def crop(screen, monitor):
    rows = screen[2]
    return [row[monitor.x * 3:(monitor.x + monitor.width) * 3]
            for row in rows[monitor.y:monitor.y + monitor.height]]


def wait_for_clocks(server, layout, faces, since, record=0.0, limit=H.START_LIMIT):
    """Seconds from `since` until a screen read showed each monitor its
    clock, moving: its picture other than in an earlier read that showed
    its clock too (a window whose hack has gone may keep the last frame, and
    the second hand moves every tenth of a second). Frames for sizes not made
    yet take longer to make than a host takes to follow a change: the screen
    is read for `record` seconds first, and matched once they are made."""
    reads = []
    while time.monotonic() - since < record:
        at = time.monotonic() - since
        screen = read_screen(server.display)
        if screen:
            reads.append((at, screen))
    problem, first = "no screen read", {}
    while True:
        if reads:
            at, screen = reads.pop(0)
        elif time.monotonic() - since < limit:
            at, screen = time.monotonic() - since, read_screen(server.display)
            if screen is None:
                continue
        else:
            raise H.Failure(problem)
        problem, dials = check_clocks(screen, layout, faces)
        if problem is None:
            still = [m for m in layout if first.setdefault(m, crop(screen, m)) == crop(screen, m)]
            if not still:
                for monitor in layout:
                    x, y, rx, ry = dials[monitor]
                    H.log("monitor %s: its clock, dial centre (%g, %g), radius %g x %g" %
                          (describe(monitor), x, y, rx, ry))
                return at
            problem = "the clock on %s does not move" % ", ".join(describe(m) for m in still)
        if not reads:
            time.sleep(0.05)


def hacks_by_monitor(server, exe, layout, limit=H.START_LIMIT):
    """{monitor: pid}: exactly one hack per monitor, in a host window that
    covers that monitor, and no other hack on the display."""
    deadline = time.monotonic() + limit
    while True:
        pids = H.find_hacks(exe, server.display, count=len(layout), limit=limit)
        windows = {}
        for pid in pids:
            try:
                windows[pid] = H.window_geometry(server.display, H.host_window(pid))
            except (H.Failure, subprocess.CalledProcessError):
                windows[pid] = None  # ended, or its window went, meanwhile
        placed = {}
        for monitor in layout:
            on = [pid for pid, geometry in windows.items()
                  if geometry == (monitor.x, monitor.y, monitor.width, monitor.height)]
            if len(on) == 1:
                placed[monitor] = on[0]
        if len(placed) == len(layout) and len(pids) == len(layout):
            return placed
        if time.monotonic() >= deadline:
            raise H.Failure("hacks %s in windows %s for monitors %s" %
                            (pids, windows, ", ".join(describe(m) for m in layout)))
        time.sleep(0.05)


def check_ended(watch, why):
    """The hack's end as strace saw it: its status, and its epoch time."""
    status, at, signals = watch.wait()
    if status not in CLEAN_ENDS:
        raise H.Failure("hack %d ended with %s %s (signals %s)" % (watch.pid, status, why,
                                                                   ",".join(signals)))
    return status, at


def end_all(watches, why, cue):
    """Seconds from the end cue (epoch time) to the last hack's exit."""
    ends = [check_ended(watch, why)[1] for watch in watches]
    return max(ends) - cue


def run_xscreensaver(args, server, work, changes=()):
    """Activated: one clock per monitor. With changes, the outputs are
    changed while it runs, one step after the other, and the clocks follow
    each; deactivate ends every hack."""
    side = H.NobodySide()
    hack, exe = side.hack(args.hack, args.hack)
    T.write_xscreensaver_rc(side.home, hack)
    faces = Faces(args.face_render, work)
    daemon = None
    try:
        daemon = T.start_daemon(server.display, side.home, work)
        layout = monitors(server)
        faces.prepare(layout)
        began = time.monotonic()
        command = T.xscreensaver_command(server.display, side.home, "-activate")
        if command.returncode != 0:
            raise H.Failure("xscreensaver-command -activate failed: %s" % command.stderr.strip())
        placed = hacks_by_monitor(server, exe, layout)
        watches = {pid: H.ExitWatch(pid, work) for pid in placed.values()}
        first = wait_for_clocks(server, layout, faces, began)
        H.log("FIGURES xscreensaver on %d monitors: every clock shown and moving %.0f ms after "
              "activate" % (len(layout), first * 1000))
        for step, words in enumerate(changes, 1):
            layout, placed, watches = follow(server, exe, faces, (args.case, step, words),
                                             layout, placed, watches)
        cue = time.time()
        command = T.xscreensaver_command(server.display, side.home, "-deactivate")
        if command.returncode != 0:
            raise H.Failure("xscreensaver-command -deactivate failed: %s" %
                            command.stderr.strip())
        end = end_all(watches.values(), "after deactivate", cue)
        H.log("FIGURES xscreensaver on %d monitors: deactivate to the last hack's exit %.0f ms" %
              (len(watches), end * 1000))
    finally:
        H.stop(daemon)
        side.remove()


def follow(server, exe, faces, change, before, placed, watches):
    """Changes the outputs; then one clock per monitor of the new layout,
    still there once each monitor has its one hack, and the hacks of
    monitors that went have ended. The layout, its hacks and the watches of
    the hacks still running."""
    name, step, words = change
    changed = time.monotonic()
    server.xrandr(*words)
    after = monitors(server)
    if after == before:
        raise H.Failure("xrandr %s left the monitors as they were" % " ".join(words))
    H.log("%s, step %d (xrandr %s): monitors now %s" %
          (name, step, " ".join(words), ", ".join(describe(m) for m in after)))
    shown = wait_for_clocks(server, after, faces, changed, record=1.5)
    now = hacks_by_monitor(server, exe, after)
    screen = read_screen(server.display)
    problem = check_clocks(screen, after, faces)[0] if screen else "the root changed size again"
    if problem:
        raise H.Failure("after the hacks settled: " + problem)
    was = {pid: monitor for monitor, pid in placed.items()}
    for pid in set(watches) - set(now.values()):
        status = check_ended(watches.pop(pid), "when the host let it go")[0]
        H.log("the hack %d of %s ended with %s" % (pid, describe(was[pid]), status))
    for pid in set(now.values()) - set(watches):
        watches[pid] = H.ExitWatch(pid, server.work)
    kept = len(set(now.values()) & set(placed.values()))
    H.log("FIGURES %s, step %d: every clock moving on the new layout %.0f ms "
          "after xrandr; %d of %d hacks the same processes as before" %
          (name, step, shown * 1000, kept, len(after)))
    return after, now, watches


def run_xsecurelock(args, server, work, changes=()):
    """Locked: one saver per monitor, each clock laid out for its monitor.
    With changes, the outputs are changed while it is locked and the clocks
    follow each. A key press ends the lock (the module accepts at once) and
    every saver."""
    auth = os.path.join(work, "auth_ok")
    with open(auth, "w") as script:
        script.write(T.AUTH_OK)
    os.chmod(auth, 0o755)
    env = dict(os.environ, DISPLAY=server.display, XSECURELOCK_SAVER=args.hack,
               XSECURELOCK_AUTH=auth, XSECURELOCK_BLANK_TIMEOUT="-1")
    faces = Faces(args.face_render, work)
    layout = monitors(server)
    faces.prepare(layout)
    began = time.monotonic()
    lock = subprocess.Popen(["xsecurelock"], env=env,
                            stdout=open(os.path.join(work, "xsecurelock.log"), "w"),
                            stderr=subprocess.STDOUT, start_new_session=True)
    try:
        placed = hacks_by_monitor(server, args.hack, layout)
        watches = {pid: H.ExitWatch(pid, work) for pid in placed.values()}
        first = wait_for_clocks(server, layout, faces, began)
        for step, words in enumerate(changes, 1):
            layout, placed, watches = follow(server, args.hack, faces, (args.case, step, words),
                                             layout, placed, watches)
        cue = time.time()
        subprocess.run(["xdotool", "key", "space"], env=env, check=True)
        end = end_all(watches.values(), "at unlock", cue)
        try:
            lock.wait(H.END_LIMIT)
        except subprocess.TimeoutExpired:
            raise H.Failure("xsecurelock still locked after the module accepted")
        if lock.returncode != 0:
            raise H.Failure("xsecurelock ended with %d" % lock.returncode)
        H.log("FIGURES xsecurelock on %d monitors: every clock shown and moving %.0f ms after "
              "the lock started; unlock to the last saver's exit %.0f ms" %
              (len(layout), first * 1000, end * 1000))
    finally:
        H.stop(lock)


def run_mate(args, server, work):
    """mate-screensaver activated: one clock per monitor from the .desktop
    entry; deactivate ends every hack."""
    data, hacks = T.mate_layout(args.desktop, args.hack, work)
    env = T.mate_env(server, work, data)
    faces = Faces(args.face_render, work)
    layout = monitors(server)
    faces.prepare(layout)
    session = subprocess.Popen(
        H.with_hack_folder(hacks) + ["dbus-run-session", "--", "sh", "-c", T.MATE_SESSION],
        env=env, stdout=open(os.path.join(work, "session.log"), "w"),
        stderr=subprocess.STDOUT, start_new_session=True)
    try:
        T.wait_file(os.path.join(work, "ready"))
        began = time.monotonic()
        open(os.path.join(work, "go"), "w").close()
        placed = hacks_by_monitor(server, args.hack, layout)
        watches = [H.ExitWatch(pid, work) for pid in placed.values()]
        first = wait_for_clocks(server, layout, faces, began)
        cue = time.time()
        open(os.path.join(work, "stop"), "w").close()
        end = end_all(watches, "after deactivate", cue)
        H.log("FIGURES mate-screensaver on %d monitors: every clock shown and moving %.0f ms "
              "after activate; deactivate to the last hack's exit %.0f ms" %
              (len(layout), first * 1000, end * 1000))
    finally:
        open(os.path.join(work, "done"), "w").close()
        try:
            session.wait(H.END_LIMIT)
        except subprocess.TimeoutExpired:
            pass
        H.stop(session)


# The outputs changed while the host runs, step by step: the host, and the
# steps. What each screen must then show is read from the server (xrandr
# --listmonitors), not assumed.
FOLLOW = {
    # The right monitor smaller: its hack lays the clock out for 640 x 480.
    "xscreensaver-resized": ("xscreensaver", [["--output", "DUMMY1", "--mode", "640x480"]]),
    # The left monitor smaller and the right one moved along to its edge: the
    # right clock keeps its size at a new place, the left one a new size.
    "xscreensaver-left-resized": ("xscreensaver", [["--output", "DUMMY0", "--mode", "800x600",
                                                    "--output", "DUMMY1", "--pos", "800x0"]]),
    # The right monitor switched off: its hack ends, the root shrinks to the
    # left one, whose clock stays.
    "xscreensaver-off": ("xscreensaver", [["--output", "DUMMY1", "--off"]]),
    # The primary monitor, at the root's origin, switched off: one clock, on
    # the right monitor (which xrandr moves to the root's origin).
    "xscreensaver-primary-off": ("xscreensaver", [["--output", "DUMMY0", "--off"]]),
    # The right monitor switched off, then on again at its place: a clock
    # on it again.
    "xscreensaver-off-and-on": ("xscreensaver", [
        ["--output", "DUMMY1", "--off"],
        ["--output", "DUMMY1", "--mode", "800x600", "--pos", "1024x168"]]),
    # The same two under the lock, whose savers the lock starts anew.
    "xsecurelock-resized": ("xsecurelock", [["--output", "DUMMY1", "--mode", "640x480"]]),
    "xsecurelock-off": ("xsecurelock", [["--output", "DUMMY1", "--off"]]),
}

CASES = {"xscreensaver": run_xscreensaver, "xsecurelock": run_xsecurelock, "mate": run_mate}

# Frames whose hands reach past the dial's outermost rows and columns, where
# the dial is measured: the measure must find face-render's dial in each,
# wherever the hands are. (size, time, tenths)
HANDS_PAST_THE_DIAL = [
    ("1024x768", "00:00:00", "0"),  # every hand at 12: past the top row
    ("1024x768", "03:15:15", "0"),  # every hand near 3: past the right column
    ("800x600", "06:30:30", "0"),   # near 6, the second hand straight down
    ("800x600", "09:45:45", "0"),   # near 9, the second hand straight left
    ("640x480", "11:59:59", "9"),   # the second hand a tenth before 12
    ("640x480", "02:10:14", "5"),   # hour and minute off the axes, seconds by 3
    ("600x800", "12:00:30", "0"),   # upright: the dial as wide as the monitor
]


def check_dial_measure(args, work):
    """The dial measured from whole frames is the dial of the fixed lines."""
    faces = Faces(args.face_render, work)
    for size, clock, tenths in HANDS_PAST_THE_DIAL:
        width, height = (int(v) for v in size.split("x"))
        path = os.path.join(work, "frame.bmp")
        subprocess.run([args.face_render, str(width), str(height), "2005-12-27", clock, tenths,
                        path], check=True)
        seen = dial_box(H.read_bmp_red(path))
        expected = faces.clock(width, height).dial
        if seen != expected:
            raise H.Failure("%s at %s.%s: dial measured %s, the fixed lines' %s" %
                            (size, clock, tenths, seen, expected))
        H.log("%s at %s.%s: dial %s" % (size, clock, tenths, seen))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES) + sorted(FOLLOW) + ["dial-measure"])
    parser.add_argument("--hack", required=True)
    parser.add_argument("--face-render", required=True)
    parser.add_argument("--desktop")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if args.case == "dial-measure":
        try:
            check_dial_measure(args, H.work_dir(args.work, "monitors-" + args.case))
        except H.Failure as failure:
            print("FAIL %s: %s" % (args.case, failure))
            return 1
        print("PASS %s" % args.case)
        return 0
    if os.geteuid() != 0:
        print("SKIP: needs root (Xorg's dummy driver, setpriv to nobody, strace on the hack)")
        return 77
    if not os.path.exists(DUMMY_DRIVER):
        print("FAIL %s: no %s (xserver-xorg-video-dummy)" % (args.case, DUMMY_DRIVER))
        return 1
    args.hack = os.path.abspath(args.hack)
    work = H.work_dir(args.work, "monitors-" + args.case)

    def body(server):
        if args.case in FOLLOW:
            host, steps = FOLLOW[args.case]
            CASES[host](args, server, work, steps)
        else:
            CASES[args.case](args, server, work)

    return H.run_case(args.case, work, lambda: start_side_by_side(work), body)


if __name__ == "__main__":
    sys.exit(main())
