#!/usr/bin/env python3
"""How the hack's end reads in a host's own log, on its own Xvfb:

  xscreensaver-cycle   the xscreensaver 6 daemon, as nobody with a private
                       HOME: activate, the clock on the screen; cycle, so
                       that the daemon's graphics process ends the hack and
                       outlives it: its verbose log says the hack exited
                       normally with SIGTERM (the daemon's signal), as
                       strace saw it end; the next hack draws and ends the
                       same way at deactivate.

    hack_end_test.py CASE --hack PATH --face-render PATH --work DIR
"""
import argparse
import os
import re
import sys
import time

# The tests run from the build tree: no bytecode beside the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host_test as T  # noqa: E402
import hostlib as H  # noqa: E402


def logged_end(log_path, pid, limit=H.END_LIMIT):
    """The daemon's words for the end of the hack `pid` (the rest of its
    "child pid N (...)" line)."""
    pattern = re.compile(r"child pid %d \([^)]*\) (.*)$" % pid)
    deadline = time.monotonic() + limit
    while True:
        for line in open(log_path, errors="replace"):
            found = pattern.search(line.strip())
            if found:
                return found.group(1)
        if time.monotonic() >= deadline:
            raise H.Failure("xscreensaver's log names no end of the hack %d" % pid)
        time.sleep(0.05)


def command(server, home, cue):
    done = T.xscreensaver_command(server.display, home, cue)
    if done.returncode != 0:
        raise H.Failure("xscreensaver-command %s failed: %s" % (cue, done.stderr.strip()))


def run_xscreensaver_cycle(args, server, work):
    side = H.NobodySide()
    hack, exe = side.hack(args.hack, args.hack)
    T.write_xscreensaver_rc(side.home, hack)
    daemon = None
    try:
        daemon = T.start_daemon(server.display, side.home, work)
        clock = H.Clock(args.face_render, work, server.width, server.height)
        command(server, side.home, "-activate")
        began = time.monotonic()
        for cue in ("-cycle", "-deactivate"):
            (pid,) = H.find_hacks(exe, server.display)
            watch = H.ExitWatch(pid, work)
            H.wait_for_clock(server.display, H.host_window(pid), clock, began)
            command(server, side.home, cue)
            status, _, signals = watch.wait()
            H.check_ended_by_signal(status, signals, "at " + cue)
            if cue == "-cycle":
                # The graphics process outlives this hack and says how it ended.
                said = logged_end(os.path.join(work, "xscreensaver.log"), pid)
                if said != "exited normally with %s" % status:
                    raise H.Failure("xscreensaver's log says the hack %s (strace: %s)" %
                                    (said, status))
                H.log("xscreensaver's log: the hack %d %s" % (pid, said))
                began = time.monotonic()
    finally:
        H.stop(daemon)
        side.remove()


CASES = {"xscreensaver-cycle": run_xscreensaver_cycle}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--hack", required=True)
    parser.add_argument("--face-render", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("SKIP: needs root (setpriv to nobody, strace on the hack)")
        return 77
    args.hack = os.path.abspath(args.hack)
    work = H.work_dir(args.work, args.case)
    return H.run_case(args.case, work, lambda: H.Xvfb(work),
                      lambda server: CASES[args.case](args, server, work))


if __name__ == "__main__":
    sys.exit(main())
