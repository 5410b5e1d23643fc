#!/usr/bin/env python3
"""The hack in the real screen-saver hosts, each case on its own Xvfb:

  xscreensaver   the xscreensaver 6 daemon, as nobody with a private HOME
                 (mode one, no fading): activate, the clock fills its window;
                 deactivate, the hack ends by the daemon's signal, started
                 once.
  preview        xscreensaver-settings: the clock in the preview at its size;
                 after the dialog grows, the same hack at the preview's new size.
  xsecurelock    the lock with an authentication module that succeeds at
                 once: the saver draws; a key press ends the lock and the
                 saver ends by the lock's signal.
  mate           mate-screensaver on a private D-Bus session bus, the hack
                 run through its .desktop entry: activate, the clock in its
                 window; deactivate, the hack ends by the host's signal.

    host_test.py CASE --hack PATH --face-render PATH --work DIR
                 [--desktop FILE] [--exe PATH]

--desktop is the .desktop entry to run in mate-screensaver, as installed
(the hack in place of /usr/libexec/xscreensaver/redclock); --exe is the
program to look for when --hack is a script that execs another. Prints one
FIGURES line per host.
"""
import argparse
import os
import subprocess
import sys
import time

# The tests run from the build tree: no bytecode beside the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostlib as H  # noqa: E402

XSCREENSAVER_RC = """\
mode:		one
selected:	0
timeout:	0:30:00
cycle:		0:00:00
lock:		False
fade:		False
unfade:		False
splash:		False
dpmsEnabled:	False
verbose:	True
programs:	{command} \\n
"""


def write_xscreensaver_rc(home, hack):
    path = os.path.join(home, ".xscreensaver")
    with open(path, "w") as rc:
        rc.write(XSCREENSAVER_RC.format(command=hack + " --root"))
    H.shutil.chown(path, "nobody", "nogroup")


# How many times the daemon is started when it ends before it answers. On a
# loaded machine that runs many X servers at once it has been seen to end
# with 1 right after its banner, before it logged any step on the display
# (xscreensaver 6 ends so when it cannot open the display), while the test's
# own server kept answering: the hack is never involved that early.
DAEMON_STARTS = 2


def start_daemon(display, home, work, prefix=()):
    """The daemon, once it answers on the display; its log is
    work/xscreensaver.log (an earlier start's, work/xscreensaver-N.log)."""
    path = os.path.join(work, "xscreensaver.log")
    ends = []
    for start in range(1, DAEMON_STARTS + 1):
        if start > 1:
            os.replace(path, os.path.join(work, "xscreensaver-%d.log" % (start - 1)))
        daemon = subprocess.Popen(
            list(prefix) + H.as_user_command(["xscreensaver", "-no-splash", "-verbose"], home),
            env=dict(os.environ, DISPLAY=display), stdout=open(path, "w"),
            stderr=subprocess.STDOUT, start_new_session=True)
        if daemon_answers(daemon, display, home):
            if ends:
                H.log("xscreensaver came up at its start %d; before: %s" % (start, "; ".join(ends)))
            return daemon
        if daemon.poll() is None:
            H.stop(daemon)
            raise H.Failure("xscreensaver did not answer on %s within %.0f s: %s" %
                            (display, H.START_LIMIT, last_line(path)))
        ends.append("ended with %s before it answered, its log ending \"%s\"" %
                    (daemon.returncode, last_line(path)))
    raise H.Failure("xscreensaver did not come up on %s: %s" % (display, "; ".join(ends)))


def daemon_answers(daemon, display, home):
    """Waits until the daemon answers a command, or ends, or the limit."""
    deadline = time.monotonic() + H.START_LIMIT
    while time.monotonic() < deadline and daemon.poll() is None:
        if xscreensaver_command(display, home, "-time").returncode == 0:
            return True
        time.sleep(0.1)
    return False


def last_line(path):
    lines = [line.strip() for line in open(path, errors="replace") if line.strip()]
    return lines[-1] if lines else "(empty)"


def xscreensaver_command(display, home, *words):
    return subprocess.run(H.as_user_command(["xscreensaver-command"] + list(words), home),
                          env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)


def run_xscreensaver(args, server, work):
    """Activate, the clock laid out for the screen; deactivate, the end by
    the daemon's signal."""
    side = H.NobodySide()
    home = side.home
    hack, exe = side.hack(args.hack, args.exe)
    prefix = ()
    if getattr(args, "by_name", False):
        # As the programs line of an installed system reads: the daemon puts
        # its hack folder first on the hacks' PATH, ahead of /usr/bin.
        hacks = os.path.join(side.path, "hacks")
        os.makedirs(hacks)
        os.symlink(hack, os.path.join(hacks, "redclock"))
        prefix = H.with_hack_folder(hacks)
        hack = "redclock"
    write_xscreensaver_rc(home, hack)
    daemon = None
    try:
        daemon = start_daemon(server.display, home, work, prefix)
        clock = H.Clock(args.face_render, work, server.width, server.height)
        began = time.monotonic()
        command = xscreensaver_command(server.display, home, "-activate")
        if command.returncode != 0:
            raise H.Failure("xscreensaver-command -activate failed: %s" % command.stderr.strip())
        (pid,) = H.find_hacks(exe, server.display)
        seen = time.monotonic() - began
        watch = H.ExitWatch(pid, work)
        window = H.host_window(pid)
        if prefix:
            # /usr/bin/redclock, the Windows-style program, must come second.
            path = H.environ_of(pid).get("PATH", "")
            if not path.startswith("/usr/libexec/xscreensaver:"):
                raise H.Failure("the hack's PATH does not start with the hack folder: " + path)
        first = H.wait_for_clock(server.display, window, clock, began)
        # Still the one process a while later: the host did not restart it.
        time.sleep(1.0)
        if H.find_hacks(exe, server.display, limit=0.1) != [pid]:
            raise H.Failure("the hack %d is not the one process running it" % pid)
        ended = time.time()
        command = xscreensaver_command(server.display, home, "-deactivate")
        if command.returncode != 0:
            raise H.Failure("xscreensaver-command -deactivate failed: %s" % command.stderr.strip())
        status, at, signals = watch.wait()
        H.check_ended_by_signal(status, signals, "after deactivate")
        forks = open(os.path.join(work, "xscreensaver.log")).read().count('forked "' + hack)
        if forks != 1:
            raise H.Failure("xscreensaver started the hack %d times" % forks)
        H.report("xscreensaver", seen, first, at - ended, H.signal_note(watch, at, signals))
    finally:
        H.stop(daemon)
        side.remove()


def run_preview(args, server, work):
    """xscreensaver-settings previews the selected hack inside its dialog."""
    side = H.NobodySide()
    home = side.home
    hack, exe = side.hack(args.hack, args.exe)
    write_xscreensaver_rc(home, hack)
    daemon = settings = None
    try:
        daemon = start_daemon(server.display, home, work)
        began = time.monotonic()
        env = dict(os.environ, DISPLAY=server.display, NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        settings = subprocess.Popen(H.as_user_command(["xscreensaver-settings"], home), env=env,
                                    stdout=open(os.path.join(work, "settings.log"), "w"),
                                    stderr=subprocess.STDOUT, start_new_session=True)
        (pid,) = H.find_hacks(exe, server.display)
        seen = time.monotonic() - began
        watch = H.ExitWatch(pid, work)
        window = H.host_window(pid)
        _, _, width, height = H.window_geometry(server.display, window)
        if (width, height) == (server.width, server.height):
            raise H.Failure("the preview is the screen's size")
        clock = H.Clock(args.face_render, work, width, height)
        first = H.wait_for_clock(server.display, window, clock, began)
        # A larger dialog, a larger preview: the same hack lays the clock out
        # for the new size.
        dialog = H.toplevel_of(server.display, window)
        _, _, dialog_width, dialog_height = H.window_geometry(server.display, dialog)
        resized = time.monotonic()
        subprocess.run(["xdotool", "windowsize", str(dialog), str(dialog_width + 200),
                        str(dialog_height + 150)], env=env, check=True)
        new_size = H.wait_for_new_size(server.display, window, (width, height))
        sized = time.monotonic()
        followed = H.recorded_clock(server.display, window,
                                    lambda w, h: H.Clock(args.face_render, work, w, h), sized)
        if H.find_hacks(exe, server.display, limit=0.1) != [pid]:
            raise H.Failure("the preview's hack was not the same process after the resize")
        ended = time.time()
        H.stop(settings)
        status, at, signals = watch.wait()
        H.check_ended_by_signal(status, signals, "when the preview closed")
        H.report("xscreensaver-settings preview %dx%d" % (width, height), seen, first, at - ended,
                 H.signal_note(watch, at, signals))
        H.log("FIGURES xscreensaver-settings preview resized to %dx%d: the dialog resized the "
              "preview after %.0f ms; the clock at the new size %.0f ms after that" %
              (new_size[0], new_size[1], (sized - resized) * 1000, followed * 1000))
    finally:
        H.stop(settings)
        H.stop(daemon)
        side.remove()


AUTH_OK = "#!/bin/sh\n# Accepts at once: the lock ends at the first key press.\nexit 0\n"


def run_xsecurelock(args, server, work):
    """Locked: the saver draws in each of the lock's saver windows; a key
    press starts the authentication module, which succeeds, and the saver
    ends by the lock's signal."""
    auth = os.path.join(work, "auth_ok")
    with open(auth, "w") as script:
        script.write(AUTH_OK)
    os.chmod(auth, 0o755)
    env = dict(os.environ, DISPLAY=server.display, XSECURELOCK_SAVER=args.hack,
               XSECURELOCK_AUTH=auth, XSECURELOCK_BLANK_TIMEOUT="-1")
    prefix = list(getattr(args, "prefix", []))
    began = time.monotonic()
    lock = subprocess.Popen(prefix + ["xsecurelock"], env=env,
                            stdout=open(os.path.join(work, "xsecurelock.log"), "w"),
                            stderr=subprocess.STDOUT, start_new_session=True)
    try:
        (pid,) = H.find_hacks(args.exe, server.display)
        seen = time.monotonic() - began
        watch = H.ExitWatch(pid, work)
        window = H.host_window(pid)
        _, _, width, height = H.window_geometry(server.display, window)
        clock = H.Clock(args.face_render, work, width, height)
        first = H.wait_for_clock(server.display, window, clock, began)
        ended = time.time()
        subprocess.run(["xdotool", "key", "space"], env=env, check=True)
        status, at, signals = watch.wait()
        try:
            lock.wait(H.END_LIMIT)
        except subprocess.TimeoutExpired:
            raise H.Failure("xsecurelock still locked after the module accepted")
        if lock.returncode != 0:
            raise H.Failure("xsecurelock ended with %d" % lock.returncode)
        H.check_ended_by_signal(status, signals, "at unlock")
        H.report("xsecurelock %dx%d" % (width, height), seen, first, at - ended,
                 H.signal_note(watch, at, signals))
    finally:
        H.stop(lock)


def mate_layout(desktop, hack, work):
    """The .desktop entry, unchanged, where mate-screensaver's menu looks
    (applications/screensavers under a data dir), and a folder to stand in
    for /usr/libexec/xscreensaver with the hack under its installed name.
    mate-screensaver runs a theme's Exec only from its known hack folders,
    so the test mounts that folder over the real one in a mount namespace
    of its own."""
    data = os.path.join(work, "share")
    folder = os.path.join(data, "applications", "screensavers")
    os.makedirs(folder)
    H.shutil.copy(desktop, os.path.join(folder, "redclock.desktop"))
    hacks = os.path.join(work, "hacks")
    os.makedirs(hacks)
    os.symlink(hack, os.path.join(hacks, "redclock"))
    return data, hacks


MATE_SESSION = """\
set -e
gsettings set org.mate.screensaver mode single
gsettings set org.mate.screensaver themes "['screensavers-redclock']"
gsettings set org.mate.screensaver lock-enabled false
gsettings set org.mate.screensaver idle-activation-enabled false
mate-screensaver --no-daemon --debug > "$WORK/mate-screensaver.log" 2>&1 &
for i in $(seq 100); do
    mate-screensaver-command --query >/dev/null 2>&1 && break
    sleep 0.1
done
echo ready > "$WORK/ready"
# The test drives it through files: activate, then deactivate.
while [ ! -e "$WORK/go" ]; do sleep 0.02; done
mate-screensaver-command --activate
while [ ! -e "$WORK/stop" ]; do sleep 0.02; done
mate-screensaver-command --deactivate
while [ ! -e "$WORK/done" ]; do sleep 0.05; done
mate-screensaver-command --exit || true
"""


def wait_file(path, limit=H.START_LIMIT):
    deadline = time.monotonic() + limit
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise H.Failure("no %s" % os.path.basename(path))
        time.sleep(0.02)


def mate_env(server, work, data):
    """The environment of a MATE session on the server, its home in work and
    the themes of `data` (mate_layout) on its data path; checks first that
    the hack folder can be mounted where mate-screensaver looks."""
    H.check_mount_namespace("mate-screensaver runs themes only from its known hack folders")
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    return dict(os.environ, DISPLAY=server.display, HOME=home, WORK=work,
                XDG_CONFIG_HOME=os.path.join(home, ".config"),
                XDG_DATA_DIRS=data + ":/usr/local/share:/usr/share",
                XDG_CURRENT_DESKTOP="MATE", NO_AT_BRIDGE="1")


def run_mate(args, server, work):
    """mate-screensaver runs the theme from the .desktop entry in its window."""
    data, hacks = mate_layout(args.desktop, args.hack, work)
    env = mate_env(server, work, data)
    session = subprocess.Popen(H.with_hack_folder(hacks) + ["dbus-run-session", "--", "sh", "-c", MATE_SESSION],
                               env=env,
                               stdout=open(os.path.join(work, "session.log"), "w"),
                               stderr=subprocess.STDOUT, start_new_session=True)
    try:
        wait_file(os.path.join(work, "ready"))
        began = time.monotonic()
        open(os.path.join(work, "go"), "w").close()
        (pid,) = H.find_hacks(args.exe, server.display)
        seen = time.monotonic() - began
        watch = H.ExitWatch(pid, work)
        window = H.host_window(pid)
        clock = H.Clock(args.face_render, work, server.width, server.height)
        first = H.wait_for_clock(server.display, window, clock, began)
        ended = time.time()
        open(os.path.join(work, "stop"), "w").close()
        status, at, signals = watch.wait()
        open(os.path.join(work, "done"), "w").close()
        H.check_ended_by_signal(status, signals, "after deactivate")
        H.report("mate-screensaver", seen, first, at - ended, H.signal_note(watch, at, signals))
    finally:
        open(os.path.join(work, "done"), "w").close()
        try:
            session.wait(H.END_LIMIT)
        except subprocess.TimeoutExpired:
            pass
        H.stop(session)


# Room for the settings dialog to grow.
SCREENS = {"preview": "1600x1200"}

CASES = {"xscreensaver": run_xscreensaver, "preview": run_preview,
         "xsecurelock": run_xsecurelock, "mate": run_mate}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--hack", required=True)
    parser.add_argument("--exe")
    parser.add_argument("--face-render", required=True)
    parser.add_argument("--desktop")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("SKIP: needs root (setpriv to nobody, a mount namespace, strace on the hack)")
        return 77
    args.hack = os.path.abspath(args.hack)
    args.exe = args.exe or args.hack
    work = H.work_dir(args.work, args.case)
    return H.run_case(args.case, work, lambda: H.Xvfb(work, SCREENS.get(args.case, "1024x768")),
                      lambda server: CASES[args.case](args, server, work))


if __name__ == "__main__":
    sys.exit(main())
