"""What the host tests share: a private Xvfb, the screen read back, the clock
recognised in a window, the hack's process found and watched from outside.

The clock is recognised by its fixed lines: face-render draws the frame for
the window's size at a few times whose hands point in different directions;
the red pixels common to all of them are the dial, the ticks and the hub,
which every frame of that size has wherever the hands are. A frame laid out
for any other size (the border counted in, the screen's size in a preview)
misses most of them.

The hack's exit status is read by strace attached to its process: the host
is its parent and reaps it, so nothing else sees the status, and a wrapper
between host and hack would change what the host's signal reaches.
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time

RED = b"\xff\x00\x00"
MATCH = 0.95          # share of the fixed red pixels that a frame must show
START_LIMIT = 20.0    # seconds: safety limits for a hung host or hack,
END_LIMIT = 10.0      # never speed requirements


class Failure(Exception):
    pass


def log(*words):
    print(*words, flush=True)


class Xvfb:
    """A private X server; -displayfd picks a free display number."""

    def __init__(self, work, size="1024x768"):
        self.read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24",
             "-nolisten", "tcp", "-br"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(work, "xvfb.log"), "w"))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + START_LIMIT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(self.read_end, 16)
            if not chunk:
                break
            number += chunk
        if not number.strip():
            raise Failure("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.width, self.height = (int(v) for v in size.split("x"))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


def capture(display, x, y, width, height):
    """The screen's pixels in that rectangle, as rows of RGB bytes."""
    data = subprocess.run(
        ["import", "-display", display, "-window", "root", "-crop",
         "%dx%d+%d+%d" % (width, height, x, y), "-depth", "8", "rgb:-"],
        check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    if len(data) != width * height * 3:
        raise Failure("screen read of %d bytes for %dx%d" % (len(data), width, height))
    return [data[row * width * 3:(row + 1) * width * 3] for row in range(height)]


def read_bmp_red(path):
    """The red pixels of a 24-bit BMP as a set of (x, y), top row 0."""
    data = open(path, "rb").read()
    offset = struct.unpack("<I", data[10:14])[0]
    width, height = struct.unpack("<ii", data[18:26])
    stride = (width * 3 + 3) & ~3
    red = set()
    for row in range(height):
        start = offset + (height - 1 - row) * stride
        line = data[start:start + width * 3]
        for x in range(width):
            if line[x * 3:x * 3 + 3] == b"\x00\x00\xff":  # blue, green, red on file
                red.add((x, row))
    return red


# Times whose hands point in different directions: only the fixed lines are
# red in all of them. A date of two-digit month and day gives the widest
# label, so that no fixed pixel lies where today's label may cover it.
FIXED_TIMES = [("2005-12-27", "03:00:00", "0"), ("2005-12-27", "09:37:45", "5"),
               ("2005-12-27", "06:18:23", "2")]


class Clock:
    """The fixed red pixels of the clock laid out for width x height."""

    def __init__(self, face_render, work, width, height):
        self.width, self.height = width, height
        common = None
        for n, (day, clock, ticks) in enumerate(FIXED_TIMES):
            path = os.path.join(work, "fixed_%dx%d_%d.bmp" % (width, height, n))
            subprocess.run([face_render, str(width), str(height), day, clock, ticks, path],
                           check=True)
            red = read_bmp_red(path)
            common = red if common is None else common & red
        if len(common) < 50:
            raise Failure("no fixed lines for %dx%d" % (width, height))
        self.fixed = common

    def share_in(self, rows):
        hits = sum(1 for (x, y) in self.fixed if rows[y][x * 3:x * 3 + 3] == RED)
        return hits / len(self.fixed)


def window_info(display, window):
    return subprocess.run(["xwininfo", "-display", display, "-id", str(window)], check=True,
                          stdout=subprocess.PIPE, text=True).stdout


def window_geometry(display, window):
    """(x, y, inside width, inside height) of a window, in root coordinates."""
    out = window_info(display, window)
    value = lambda name: int(re.search(name + r":\s+(-?\d+)", out).group(1))
    return (value("Absolute upper-left X"), value("Absolute upper-left Y"),
            value("Width"), value("Height"))


def viewable(display, window):
    """Mapped, with every ancestor mapped: on the screen unless covered."""
    return "Map State: IsViewable" in window_info(display, window)


def toplevel_of(display, window):
    """The child of the root that holds window (no window manager here)."""
    while True:
        out = subprocess.run(["xwininfo", "-display", display, "-tree", "-id", str(window)],
                             check=True, stdout=subprocess.PIPE, text=True).stdout
        root = int(re.search(r"Root window id: (0x[0-9a-f]+)", out).group(1), 16)
        parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", out).group(1), 16)
        if parent == root:
            return window
        window = parent


def wait_for_new_size(display, window, old, limit=START_LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        size = window_geometry(display, window)[2:]
        if size != old:
            return size
        time.sleep(0.02)
    raise Failure("window %s kept its size %dx%d" % (window, old[0], old[1]))


def recorded_clock(display, window, make_clock, since, record=2.0):
    """Seconds from `since` until the window showed the clock, where the
    clock's fixed lines are known only later (a size just chosen by the
    host): the screen is read for `record` seconds first, then matched."""
    x, y, width, height = window_geometry(display, window)
    reads = []
    while time.monotonic() - since < record:
        reads.append((time.monotonic() - since, capture(display, x, y, width, height)))
    clock = make_clock(width, height)
    for at, rows in reads:
        if clock.share_in(rows) >= MATCH:
            return at
    return wait_for_clock(display, window, clock, since)[0]


def wait_for_clock(display, window, clock, since, limit=START_LIMIT):
    """Seconds from `since` until the window shows the clock, and until the
    host had made the window viewable; the last share seen goes into the
    failure."""
    x, y, width, height = window_geometry(display, window)
    if (width, height) != (clock.width, clock.height):
        raise Failure("window %s is %dx%d, expected %dx%d" %
                      (window, width, height, clock.width, clock.height))
    share, shown = 0.0, None
    while time.monotonic() - since < limit:
        if shown is None and viewable(display, window):
            shown = time.monotonic() - since
        share = clock.share_in(capture(display, x, y, width, height))
        if share >= MATCH:
            return time.monotonic() - since, shown
        time.sleep(0.02)
    raise Failure("no clock for %dx%d in window %s: %.0f %% of its fixed lines" %
                  (width, height, window, share * 100))


def environ_of(pid):
    try:
        raw = open("/proc/%d/environ" % pid, "rb").read()
    except OSError:
        return {}
    pairs = (item.split(b"=", 1) for item in raw.split(b"\0") if b"=" in item)
    return {k.decode(errors="replace"): v.decode(errors="replace") for k, v in pairs}


def exe_of(pid):
    try:
        return os.path.realpath("/proc/%d/exe" % pid)
    except OSError:
        return ""


def same_display(value, display):
    """Hosts hand the display on with its screen number (":1.0")."""
    return re.sub(r"\.\d+$", "", value) == display


def find_hacks(exe, display, count=1, limit=START_LIMIT):
    """The pids of `count` processes running the program `exe` on `display`
    (other tests' hacks run on other servers at the same time). The process
    table is read at least once, however late this runs after its cue: a
    short limit asks what runs now, not how fast it gets read."""
    exe = os.path.realpath(exe)
    deadline = time.monotonic() + limit
    while True:
        found = []
        for name in os.listdir("/proc"):
            if name.isdigit() and exe_of(int(name)) == exe:
                if same_display(environ_of(int(name)).get("DISPLAY", ""), display):
                    found.append(int(name))
        if len(found) >= count:
            return sorted(found)
        if time.monotonic() >= deadline:
            raise Failure("%s did not start on %s" % (exe, display))
        time.sleep(0.01)


def parse_window_id(text):
    return int(text, 0) if text.lower().startswith("0x") else int(text)


def host_window(pid):
    """The window a host gave the hack, from its environment."""
    value = environ_of(pid).get("XSCREENSAVER_WINDOW")
    if not value:
        raise Failure("hack %d has no XSCREENSAVER_WINDOW" % pid)
    return parse_window_id(value)


class ExitWatch:
    """strace attached to the hack: its signals and its end, time-stamped."""

    def __init__(self, pid, work):
        self.pid = pid
        self.path = os.path.join(work, "strace_%d.txt" % pid)
        self.process = subprocess.Popen(
            ["strace", "-q", "-ttt", "-e", "trace=none", "-p", str(pid), "-o", self.path],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Attached once the tracee shows a tracer.
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                status = open("/proc/%d/status" % pid).read()
            except OSError:
                raise Failure("hack %d ended at once, before it could be watched" % pid)
            if not re.search(r"TracerPid:\s+0\b", status):
                return
            if self.process.poll() is not None:
                raise Failure("strace could not attach to %d (ptrace not allowed?)" % pid)
            time.sleep(0.005)
        raise Failure("strace could not attach to %d" % pid)

    def wait(self, limit=END_LIMIT):
        """(exit status or signal name, epoch time of the end, signals seen)."""
        try:
            self.process.wait(limit)
        except subprocess.TimeoutExpired:
            self.process.terminate()
            self.process.wait()
            raise Failure("hack %d still running %.0f s after its end" % (self.pid, limit))
        text = open(self.path).read()
        signals = re.findall(r"--- (SIG\w+)", text)
        ending = re.search(r"^(\d+\.\d+) --- SIG(TERM|INT|HUP|USR1) ", text, re.M)
        self.signalled = float(ending.group(1)) if ending else None
        end = re.search(r"^(\d+\.\d+) \+\+\+ (exited with (\d+)|killed by (SIG\w+))", text, re.M)
        if not end:
            raise Failure("no end of %d in strace's log:\n%s" % (self.pid, text))
        status = int(end.group(3)) if end.group(3) is not None else end.group(4)
        return status, float(end.group(1)), signals


ENDING_SIGNALS = ("SIGTERM", "SIGINT", "SIGHUP", "SIGUSR1")


def check_ended_by_signal(status, signals, when):
    """The hack ended, after its cleanup, by the first ending signal that
    reached it (the host's), so that its host's wait status names it."""
    sent = [name for name in signals if name in ENDING_SIGNALS]
    if not sent:
        raise Failure("no ending signal reached the hack %s (signals %s; it ended with %s)" %
                      (when, signals, status))
    if status != sent[0]:
        raise Failure("hack ended with %s %s, not by %s (signals %s)" %
                      (status, when, sent[0], signals))


def check_mount_namespace(why):
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if probe.returncode != 0:
        raise Failure("%s, and this machine gives no mount namespace to put the hack there: %s"
                      % (why, probe.stdout.strip()))


HACK_FOLDER = "/usr/libexec/xscreensaver"


def with_hack_folder(folder, target=HACK_FOLDER):
    """A command prefix: what follows runs in a mount namespace of its own
    where `folder` is mounted over `target` (the hosts' folders hold their
    own helpers too, so `folder` keeps links to everything else there,
    through a second mount of the real folder at folder/.real)."""
    real = os.path.join(folder, ".real")
    os.makedirs(real, exist_ok=True)
    for name in os.listdir(target):
        if not os.path.lexists(os.path.join(folder, name)):
            os.symlink(os.path.join(real, name), os.path.join(folder, name))
    return ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
            'mount --bind "$2" "$1/.real" && mount --bind "$1" "$2" && shift 2 && exec "$@"',
            "sh", folder, target]


def as_user_command(command, home):
    """The command as nobody, with its own HOME (xscreensaver refuses to run
    display modes as root)."""
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
            "env", "HOME=" + home, "PATH=/usr/local/bin:/usr/bin:/bin"] + command


def reachable_by_others(path):
    """Every folder above path lets others through (a clone under /root does not)."""
    folder = os.path.dirname(os.path.realpath(path))
    while True:
        if not os.stat(folder).st_mode & 0o001:
            return False
        if folder == "/":
            return True
        folder = os.path.dirname(folder)


class NobodySide:
    """A folder under /tmp for what nobody must reach: its HOME, and a copy
    of the hack when the hack's own folders keep others out."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="redclock-host-")
        os.chmod(self.path, 0o755)
        self.home = os.path.join(self.path, "home")
        os.makedirs(self.home)
        shutil.chown(self.home, "nobody", "nogroup")

    def hack(self, hack, exe):
        """(command, program to look for): the hack itself, or its copy."""
        if reachable_by_others(hack) or hack != exe:
            return hack, exe
        copy = os.path.join(self.path, "bin", os.path.basename(hack))
        os.makedirs(os.path.dirname(copy))
        shutil.copy2(hack, copy)
        os.chmod(os.path.dirname(copy), 0o755)
        log("the hack's folders keep nobody out; running a copy: " + copy)
        return copy, copy

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def run_case(label, work, start_server, body):
    """Runs body(server) on the server that start_server() starts, and stops
    it after; prints PASS or FAIL (with where the logs are) and returns the
    script's exit code."""
    server = None
    try:
        server = start_server()
        body(server)
    except Failure as failure:
        print("FAIL %s: %s (logs in %s)" % (label, failure, work))
        return 1
    finally:
        if server:
            server.stop()
    print("PASS %s" % label)
    return 0


def work_dir(base, name):
    path = os.path.join(base, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    os.chmod(path, 0o755)
    return path


def stop(process):
    """Ends a host process the test started (and its group, when it leads one)."""
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except (ProcessLookupError, PermissionError):
        process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def signal_note(watch, at, signals):
    if watch.signalled is None:
        return " (no ending signal; signals %s)" % ",".join(signals)
    return " (signal to exit %.0f ms; signals %s)" % ((at - watch.signalled) * 1000,
                                                     ",".join(signals))


def report(host, seen, start, end, extra=""):
    """Times from the host's cue: the hack's process seen, its window
    viewable, its clock on the screen (to within one screen read, about
    80 ms), and from the end cue to the hack's exit as strace saw it."""
    first, shown = start
    shown = "%.0f ms" % (shown * 1000) if shown is not None else "not seen"
    log("FIGURES %s: start to hack running %.0f ms, to its window viewable %s, to first clock "
        "frame %.0f ms; end to the hack's exit %.0f ms%s" %
        (host, seen * 1000, shown, first * 1000, end * 1000, extra))
