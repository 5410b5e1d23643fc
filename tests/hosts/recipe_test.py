#!/usr/bin/env python3
"""The README's ~/.xscreensaver lines, run as written, for a user of the
xscreensaver 6 daemon (as nobody with a private HOME, on its own Xvfb):

  new-user       no ~/.xscreensaver: the README's shell line that writes one
  settings-file  a ~/.xscreensaver that xscreensaver-settings wrote after a
                 change (one click on Blank After's +), and the README's
                 programs entry put on a line of its own below "programs:"

Then, in both: the daemon runs the file's first hack (xscreensaver-command
-select 1) and the clock fills the screen; xscreensaver-settings, opened
meanwhile, shows the running hack by the entry's name, "Red Clock", in its
title as in its list; deactivated, the hack ends with 0. The hack is found
by its name on the hosts' PATH: a folder holding it is mounted over
/usr/libexec/xscreensaver. The manual page must show the same two lines.

    recipe_test.py CASE --hack PATH --face-render PATH --readme FILE
                   --manual FILE --work DIR
"""
import argparse
import os
import re
import subprocess
import sys
import time

# The tests run from the build tree: no bytecode beside the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host_test  # noqa: E402
import hostlib as H  # noqa: E402

# The name a person picks in xscreensaver-settings.
LIST_NAME = "Red Clock"


def code_lines(path):
    """The README's code lines: indented four spaces past their text."""
    lines = []
    for line in open(path).read().splitlines():
        if re.match(r"( {4}| {6})\S", line) and not re.match(r" *[-*] ", line):
            lines.append(line.strip())
    return lines


def recipe(readme):
    """(the shell line that writes a new ~/.xscreensaver, the programs
    entry to paste): exactly one of each among the README's code lines."""
    lines = code_lines(readme)
    writes = [line for line in lines if "~/.xscreensaver" in line and "programs:" in line]
    entries = [line for line in lines if line.startswith('"') and line.endswith("\\n\\")]
    if len(writes) != 1 or len(entries) != 1:
        raise H.Failure("the README should hold one line that writes ~/.xscreensaver and one "
                        "programs entry; found %s and %s" % (writes, entries))
    return writes[0], entries[0]


def check_manual(manual, lines):
    """The manual page shows the same lines, as man prints them."""
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="200")
    text = subprocess.run(["man", "-E", "UTF-8", "-l", manual], env=env, check=True,
                          stdout=subprocess.PIPE, text=True).stdout
    shown = {" ".join(line.split()) for line in text.splitlines()}
    missing = [line for line in lines if " ".join(line.split()) not in shown]
    if missing:
        raise H.Failure("the manual page does not show %s" % missing)


def as_nobody(command, home, display):
    return subprocess.run(H.as_user_command(["sh", "-c", command], home),
                          env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)


def start_settings(display, home, work, prefix, name):
    env = dict(os.environ, DISPLAY=display, NO_AT_BRIDGE="1", GDK_BACKEND="x11")
    return subprocess.Popen(
        list(prefix) + H.as_user_command(["xscreensaver-settings", "--debug"], home), env=env,
        stdout=open(os.path.join(work, name), "w"), stderr=subprocess.STDOUT,
        start_new_session=True)


def settings_title(display, want=None, limit=H.START_LIMIT):
    """(dialog, name): the hack xscreensaver-settings shows. Its dialog is
    titled "XScreenSaver: NAME Settings" with the name its list gives the
    selected hack; with `want`, the last name seen when `want` never is."""
    deadline = time.monotonic() + limit
    seen = None
    while time.monotonic() < deadline:
        tree = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"],
                              stdout=subprocess.PIPE, text=True).stdout
        for found in re.finditer(
                r'^\s+(0x[0-9a-f]+) "XScreenSaver: (.*) Settings": .* (\d+)x(\d+)\+', tree, re.M):
            if int(found.group(3)) > 1:
                seen = int(found.group(1), 16), found.group(2)
        if seen and (want is None or seen[1] == want):
            return seen
        time.sleep(0.1)
    if seen:
        return seen
    raise H.Failure("no xscreensaver-settings dialog on %s" % display)


def wait_for(path, text, limit=H.START_LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if os.path.exists(path) and text in open(path, errors="replace").read():
            return
        time.sleep(0.05)
    raise H.Failure("no %r in %s" % (text, os.path.basename(path)))


def settings_file(server, home, work, prefix):
    """A ~/.xscreensaver as xscreensaver-settings writes it after a change:
    Blank After one minute longer, by its + button."""
    settings = start_settings(server.display, home, work, prefix, "settings-write.log")
    try:
        dialog, _ = settings_title(server.display)
        log = os.path.join(work, "settings-write.log")
        deadline = time.monotonic() + H.START_LIMIT
        while True:
            # The + beside Blank After, in the dialog as it opens at its own
            # size; again while the dialog may still be laying itself out.
            subprocess.run(["xdotool", "mousemove", "--window", str(dialog), "270", "504",
                            "click", "1"], env=dict(os.environ, DISPLAY=server.display),
                           check=True)
            try:
                wait_for(log, "wrote ", limit=1.0)
                break
            except H.Failure:
                if time.monotonic() > deadline:
                    raise
    finally:
        H.stop(settings)
    path = os.path.join(home, ".xscreensaver")
    if not os.path.exists(path) or not re.search(r"^programs:", open(path).read(), re.M):
        raise H.Failure("xscreensaver-settings wrote no programs list into ~/.xscreensaver")


def paste_entry(home, entry):
    """The entry on a line of its own right below the programs: line."""
    path = os.path.join(home, ".xscreensaver")
    lines = open(path).read().split("\n")
    at = next(i for i, line in enumerate(lines) if line.startswith("programs:"))
    lines.insert(at + 1, entry)
    with open(path, "w") as rc:
        rc.write("\n".join(lines))


def run_recipe(args, server, work):
    write, entry = recipe(args.readme)
    check_manual(args.manual, [write, entry])
    label = re.match(r'"([^"]*)"', entry).group(1)
    if label != LIST_NAME:
        raise H.Failure("the README's entry names the hack %r" % label)
    H.check_mount_namespace("the programs entry names the hack as the hosts' folder holds it")
    side = H.NobodySide()
    daemon = settings = None
    try:
        home = side.home
        hack, exe = side.hack(args.hack, args.hack)
        hacks = os.path.join(side.path, "hacks")
        os.makedirs(hacks)
        os.symlink(hack, os.path.join(hacks, "redclock"))
        # The user's session runs the daemon before the file is there.
        daemon = host_test.start_daemon(server.display, home, work, H.with_hack_folder(hacks))
        if args.case == "new-user":
            result = as_nobody(write, home, server.display)
            if result.returncode != 0:
                raise H.Failure("the README's line failed: %s" % result.stdout.strip())
        else:
            settings_file(server, home, work, H.with_hack_folder(hacks))
            paste_entry(home, entry)
        H.log("~/.xscreensaver's programs list begins: %s" % re.findall(
            r"^programs:.*\n.*", open(os.path.join(home, ".xscreensaver")).read(), re.M))
        clock = H.Clock(args.face_render, work, server.width, server.height)
        began = time.monotonic()
        # The file's own entries come first in the daemon's list, the
        # system's hacks after them.
        command = host_test.xscreensaver_command(server.display, home, "-select", "1")
        if command.returncode != 0:
            raise H.Failure("xscreensaver-command -select 1 failed: %s" % command.stderr.strip())
        (pid,) = H.find_hacks(exe, server.display)
        seen = time.monotonic() - began
        watch = H.ExitWatch(pid, work)
        first = H.wait_for_clock(server.display, H.host_window(pid), clock, began)
        settings = start_settings(server.display, home, work, H.with_hack_folder(hacks),
                                  "settings.log")
        _, shown = settings_title(server.display, LIST_NAME)
        if shown != LIST_NAME:
            raise H.Failure("xscreensaver-settings lists the running hack as %r" % shown)
        H.stop(settings)
        ended = time.time()
        command = host_test.xscreensaver_command(server.display, home, "-deactivate")
        if command.returncode != 0:
            raise H.Failure("xscreensaver-command -deactivate failed: %s" % command.stderr.strip())
        status, at, signals = watch.wait()
        H.check_ended_by_signal(status, signals, "after deactivate")
        H.report("xscreensaver from the README's %s" % args.case, seen, first, at - ended,
                 H.signal_note(watch, at, signals))
    finally:
        H.stop(settings)
        H.stop(daemon)
        side.remove()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["new-user", "settings-file"])
    parser.add_argument("--hack", required=True)
    parser.add_argument("--face-render", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--manual", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("SKIP: needs root (setpriv to nobody, a mount namespace, strace on the hack)")
        return 77
    args.hack = os.path.abspath(args.hack)
    work = H.work_dir(args.work, "recipe_" + args.case)
    return H.run_case("recipe " + args.case, work, lambda: H.Xvfb(work),
                      lambda server: run_recipe(args, server, work))


if __name__ == "__main__":
    sys.exit(main())
