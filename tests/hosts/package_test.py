#!/usr/bin/env python3
"""The .deb as a user gets it (build it first: the package target).

  files          its control fields and file list, the xscreensaver XML, the
                 .desktop entry (desktop-file-validate), the manual page, the
                 stripped programs built for the package's architecture, the
                 copyright file (machine-readable, the project's LICENSE), one
                 maintainer address throughout,
                 lintian without errors
  xscreensaver   unpacked into a scratch root (dpkg-deb -x): the daemon runs
  xsecurelock    the unpacked hack, xsecurelock its saver_redclock link by name,
  mate           mate-screensaver its .desktop entry
  by-name        the daemon with the programs line "redclock --root", the
                 unpacked hack folder mounted over /usr/libexec/xscreensaver

    package_test.py CASE --deb PATH --face-render PATH --work DIR [--emulator COMMAND]

--emulator runs a package of another architecture: the hosts start a script
that execs COMMAND with the unpacked hack, as binfmt_misc would.
"""
import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

# The tests run from the build tree: no bytecode beside the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host_test  # noqa: E402
import hostlib as H  # noqa: E402

HACK = "usr/libexec/xscreensaver/redclock"
LICENSE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "LICENSE")

# Every entry of the package: path, type (d, -, l) and mode, or link target.
FILES = {
    "usr/": ("d", "rwxr-xr-x"),
    "usr/bin/": ("d", "rwxr-xr-x"),
    "usr/bin/redclock": ("-", "rwxr-xr-x"),
    "usr/libexec/": ("d", "rwxr-xr-x"),
    "usr/libexec/xscreensaver/": ("d", "rwxr-xr-x"),
    HACK: ("-", "rwxr-xr-x"),                                   # the program itself
    "usr/libexec/xsecurelock/": ("d", "rwxr-xr-x"),
    "usr/libexec/xsecurelock/saver_redclock": ("l", "../xscreensaver/redclock"),
    "usr/share/": ("d", "rwxr-xr-x"),
    "usr/share/applications/": ("d", "rwxr-xr-x"),
    "usr/share/applications/screensavers/": ("d", "rwxr-xr-x"),
    "usr/share/applications/screensavers/redclock.desktop": ("-", "rw-r--r--"),
    "usr/share/doc/": ("d", "rwxr-xr-x"),
    "usr/share/doc/redclock/": ("d", "rwxr-xr-x"),
    "usr/share/doc/redclock/changelog.gz": ("-", "rw-r--r--"),
    "usr/share/doc/redclock/copyright": ("-", "rw-r--r--"),
    "usr/share/man/": ("d", "rwxr-xr-x"),
    "usr/share/man/man6/": ("d", "rwxr-xr-x"),
    "usr/share/man/man6/redclock.6x.gz": ("-", "rw-r--r--"),
    "usr/share/xscreensaver/": ("d", "rwxr-xr-x"),
    "usr/share/xscreensaver/config/": ("d", "rwxr-xr-x"),
    "usr/share/xscreensaver/config/redclock.xml": ("-", "rw-r--r--"),
}

# The name a person reads in the hosts' lists.
LIST_NAME = "Red Clock"

DESKTOP = {
    "Name": LIST_NAME,
    "Type": "Application",
    "Exec": "/usr/libexec/xscreensaver/redclock --root",
    "TryExec": "/usr/libexec/xscreensaver/redclock",
    "Categories": "Screensaver;",
}


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          **kwargs)


def check_control(deb, problems):
    field = lambda name: run(["dpkg-deb", "-f", deb, name]).stdout.strip()
    depends = [d.strip().split(" ")[0] for d in field("Depends").split(",")]
    for needed in ("fonts-ipafont-gothic", "libc6", "libx11-6", "libfreetype6",
                   "libfontconfig1"):
        if needed not in depends:
            problems.append("Depends lacks %s: %s" % (needed, field("Depends")))
    if field("Suggests") != "xscreensaver | xsecurelock | mate-screensaver":
        problems.append("Suggests is %r" % field("Suggests"))
    if field("Package") != "redclock":
        problems.append("Package is %r" % field("Package"))
    name = os.path.basename(deb)
    expected = "redclock_%s_%s.deb" % (field("Version"), field("Architecture"))
    if name != expected:
        problems.append("file name %s, expected %s" % (name, expected))


def paragraphs(text):
    """The fields of each paragraph of a deb822 text: continuation lines
    joined to their field with their newlines, as written."""
    result = []
    for block in re.split(r"\n\s*\n", text.strip("\n")):
        fields, name = {}, None
        for line in block.split("\n"):
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + line
            elif ":" in line:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        result.append(fields)
    return result


def licence_text(value):
    """A License field's text: its first line (the name) dropped, one leading
    space off each line, a lone "." an empty line."""
    lines = [line[1:] if line.startswith(" ") else line for line in value.split("\n")[1:]]
    return "\n".join("" if line == "." else line for line in lines)


def check_copyright(root, problems):
    """Debian's machine-readable form: a header, Files: * under one licence,
    that licence's text in a paragraph of its own, which is the project's
    LICENSE from its permission on, and the same holder as LICENSE names."""
    text = open(os.path.join(root, "usr/share/doc/redclock/copyright")).read()
    header, *rest = paragraphs(text)
    if header.get("Format") != \
            "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/":
        problems.append("copyright Format %r" % header.get("Format"))
    if header.get("Upstream-Name") != "redclock":
        problems.append("copyright Upstream-Name %r" % header.get("Upstream-Name"))
    files = [p for p in rest if p.get("Files") == "*"]
    texts = {p["License"].split("\n")[0]: licence_text(p["License"])
             for p in rest if "License" in p and "Files" not in p}
    if len(files) != 1:
        problems.append("copyright has %d Files: * paragraphs" % len(files))
        return
    name = files[0].get("License", "").split("\n")[0]
    if name not in texts or not texts[name].strip():
        problems.append("copyright: no text for the licence %r" % name)
        return
    project = open(LICENSE).read()
    permission = project[project.index("Permission is hereby granted"):].strip()
    if texts[name].strip() != permission:
        problems.append("copyright: the %s text is not LICENSE's" % name)
    holder = re.search(r"^Copyright \(c\) (.+)$", project, re.M).group(1)
    if files[0].get("Copyright") != holder:
        problems.append("copyright: Copyright %r, LICENSE %r" % (files[0].get("Copyright"), holder))
    return header.get("Upstream-Contact")


def check_maintainer(deb, root, contact, problems):
    """One project address: the Maintainer field, the changelog's trailer and
    the copyright file's contact, with a name and not a committer's."""
    maintainer = run(["dpkg-deb", "-f", deb, "Maintainer"]).stdout.strip()
    if not re.fullmatch(r"[^<>@]+ <[^<>@\s]+@[\w.-]+\.[a-z]+>", maintainer):
        problems.append("Maintainer %r is not a name and an address" % maintainer)
    with gzip.open(os.path.join(root, "usr/share/doc/redclock/changelog.gz"), "rt") as log:
        trailer = re.search(r"^ -- (.+?)  ", log.read(), re.M)
    if not trailer or trailer.group(1) != maintainer:
        problems.append("changelog signed by %r, Maintainer %r" %
                        (trailer and trailer.group(1), maintainer))
    if contact != maintainer:
        problems.append("copyright Upstream-Contact %r, Maintainer %r" % (contact, maintainer))
    try:  # where the sources are a git clone
        committer = run(["git", "-C", os.path.dirname(LICENSE), "log", "-1",
                         "--format=%ae"]).stdout.strip()
    except OSError:
        committer = ""
    if committer and committer in maintainer:
        problems.append("Maintainer %r is the committer's address" % maintainer)


def check_file_list(deb, problems):
    listing = run(["dpkg-deb", "-c", deb]).stdout.splitlines()
    found = {}
    for line in listing:
        words = line.split()
        mode, owner, path = words[0], words[1], words[5]
        path = path[2:] if path.startswith("./") else path
        if path == "":
            continue
        if owner != "root/root":
            problems.append("%s owned by %s" % (path, owner))
        if mode[0] == "l":
            found[path] = ("l", words[7])
        else:
            found[path] = (mode[0], mode[1:])
    for path in sorted(set(FILES) | set(found)):
        if found.get(path) != FILES.get(path):
            problems.append("%s: in the package %s, expected %s" %
                            (path, found.get(path), FILES.get(path)))


def check_xml(root, problems):
    tree = ElementTree.parse(os.path.join(root, "usr/share/xscreensaver/config/redclock.xml"))
    saver = tree.getroot()
    if saver.tag != "screensaver" or saver.get("name") != "redclock" or \
            saver.get("_label") != LIST_NAME:
        problems.append("XML root %s %s" % (saver.tag, saver.attrib))
    children = [child.tag for child in saver]
    if children != ["command", "_description"]:
        problems.append("XML elements %s, expected command and _description only" % children)
    command = saver.find("command")
    if command is None or command.attrib != {"arg": "--root"}:
        problems.append("XML command %s" % (command.attrib if command is not None else None))
    description = saver.find("_description")
    if description is None or len((description.text or "").split()) < 10:
        problems.append("XML description missing or too short")


def check_desktop(root, problems):
    path = os.path.join(root, "usr/share/applications/screensavers/redclock.desktop")
    result = run(["desktop-file-validate", path])
    # Hints are advice (Screensaver is no main menu category, by design).
    errors = [line for line in (result.stdout + result.stderr).splitlines()
              if " error: " in line or " warning: " in line]
    if result.returncode != 0 or errors:
        problems.append("desktop-file-validate: %s" % (errors or result.returncode))
    entry = dict(line.split("=", 1) for line in open(path).read().splitlines() if "=" in line)
    for key, value in DESKTOP.items():
        if entry.get(key) != value:
            problems.append("desktop %s=%r, expected %r" % (key, entry.get(key), value))
    for key in ("Name", "Comment"):
        if not entry.get(key):
            problems.append("desktop entry without %s" % key)


def check_gzip_n(path, problems):
    """gzip -9n: no file name and no time stamp in the header, best compression."""
    head = open(path, "rb").read(10)
    flags, mtime, extra = head[3], head[4:8], head[8]
    if flags & 0x08 or mtime != b"\0\0\0\0" or extra != 2:
        problems.append("%s: not gzip -9n (flags %d, mtime %s, xfl %d)" %
                        (path, flags, mtime.hex(), extra))


def check_manual(root, problems):
    path = os.path.join(root, "usr/share/man/man6/redclock.6x.gz")
    check_gzip_n(path, problems)
    check_gzip_n(os.path.join(root, "usr/share/doc/redclock/changelog.gz"), problems)
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    result = run(["man", "--warnings", "-E", "UTF-8", "-l", path], env=env)
    if result.returncode != 0 or result.stderr.strip():
        problems.append("man: %s" % result.stderr.strip())
    text = result.stdout
    for needed in ("-root", "-window-id", "-window", "-display", "-help", "/s", "/p",
                   "EXIT STATUS", "FILES", "XSCREENSAVER_WINDOW", "saver_redclock"):
        if needed not in text:
            problems.append("the manual page does not mention %s" % needed)
    with gzip.open(os.path.join(root, "usr/share/doc/redclock/changelog.gz"), "rt") as log:
        first = log.readline()
    if not re.match(r"redclock \([\w.+~-]+\) \w+; urgency=\w+", first):
        problems.append("changelog starts %r" % first)


# What file(1) says of a program built for a Debian architecture.
MACHINES = {
    "amd64": "x86-64",
    "arm64": "ARM aarch64",
    "i386": "Intel 80386",
}


def check_programs(deb, root, problems):
    architecture = run(["dpkg-deb", "-f", deb, "Architecture"]).stdout.strip()
    machine = MACHINES.get(architecture)
    if machine is None:
        problems.append("no machine known for the architecture %r" % architecture)
    for program in ("usr/bin/redclock", HACK):
        path = os.path.join(root, program)
        kind = run(["file", "-b", path]).stdout
        if "ELF" not in kind or "not stripped" in kind or "stripped" not in kind:
            problems.append("%s: %s" % (program, kind.strip()))
        if machine and machine not in kind:
            problems.append("%s: %s, in a package for %s" % (program, kind.strip(), architecture))
    if os.path.realpath(os.path.join(root, "usr/libexec/xsecurelock/saver_redclock")) != \
            os.path.realpath(os.path.join(root, HACK)):
        problems.append("saver_redclock does not lead to the hack")


def check_lintian(deb, problems):
    result = run(["lintian", "--tag-display-limit", "0", "--display-info", deb])
    lines = [line for line in result.stdout.splitlines() if re.match(r"[EWIP]: ", line)]
    for line in lines:
        H.log("lintian: " + line)
    errors = [line for line in lines if line.startswith("E: ")]
    if errors:
        problems.append("lintian errors: %s" % errors)
    # Whatever its level, nothing about the contact or the copyright file.
    about = [line for line in lines
             if re.match(r"\w: redclock: \S*(contact|mail|phrase|copyright|dep5|licen[cs]e)", line)]
    if about:
        problems.append("lintian on the maintainer or the copyright: %s" % about)
    if result.returncode not in (0, 1) or (result.returncode == 1 and not errors):
        problems.append("lintian failed: %s" % result.stderr.strip())


def unpack(deb, work):
    root = os.path.join(work, "root")
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    os.chmod(work, 0o755)
    return root


def run_files(args, work):
    root = unpack(args.deb, work)
    problems = []
    for check in (lambda: check_control(args.deb, problems),
                  lambda: check_file_list(args.deb, problems),
                  lambda: check_xml(root, problems), lambda: check_desktop(root, problems),
                  lambda: check_manual(root, problems),
                  lambda: check_programs(args.deb, root, problems),
                  lambda: check_maintainer(args.deb, root, check_copyright(root, problems),
                                           problems),
                  lambda: check_lintian(args.deb, problems)):
        check()
    if problems:
        raise H.Failure("\n  " + "\n  ".join(problems))


def emulated(hack, emulator, work):
    """(script that runs hack under the emulator, the program to look for)."""
    words = emulator.split()
    script = os.path.join(work, "emulated", os.path.basename(hack))
    os.makedirs(os.path.dirname(script))
    # qemu-user's -0: argv[0] is the name the host started the script by.
    name = ' -0 "$0"' if os.path.basename(words[0]).startswith("qemu-") else ""
    with open(script, "w") as out:
        out.write('#!/bin/sh\nexec %s%s %s "$@"\n' % (" ".join(words), name, hack))
    os.chmod(script, 0o755)
    os.chmod(os.path.dirname(script), 0o755)
    return script, shutil.which(words[0])


def run_host(args, work):
    """One host on the unpacked package, through host_test's own case."""
    root = unpack(args.deb, work)
    hack = exe = os.path.join(root, HACK)
    if args.emulator:
        hack, exe = emulated(hack, args.emulator, work)
    hosted = argparse.Namespace(face_render=args.face_render, hack=hack, exe=exe,
                                desktop=os.path.join(
                                    root, "usr/share/applications/screensavers/redclock.desktop"))
    hosted.by_name = args.case == "by-name"
    if hosted.by_name:
        H.check_mount_namespace("the programs line names the hack as the hosts' folder holds it")
    if args.case == "xsecurelock":
        # As XSECURELOCK_SAVER=saver_redclock finds it: by its name in the
        # helper folder, the unpacked one mounted over xsecurelock's own.
        H.check_mount_namespace("xsecurelock runs savers by name only from its helper folder")
        helpers = os.path.join(work, "xsecurelock-helpers")
        os.makedirs(helpers)
        # Under an emulator the name leads to the script in place of the link.
        saver = hack if args.emulator else os.path.join(root,
                                                        "usr/libexec/xsecurelock/saver_redclock")
        os.symlink(saver, os.path.join(helpers, "saver_redclock"))
        hosted.prefix = H.with_hack_folder(helpers, "/usr/libexec/xsecurelock")
        hosted.hack = "saver_redclock"
    server = H.Xvfb(work)
    try:
        host_test.CASES["xscreensaver" if hosted.by_name else args.case](hosted, server, work)
    finally:
        server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["files", "xscreensaver", "xsecurelock", "mate", "by-name"])
    parser.add_argument("--deb", required=True)
    parser.add_argument("--face-render", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--emulator")
    args = parser.parse_args()
    if args.case != "files" and os.geteuid() != 0:
        print("SKIP: needs root (setpriv to nobody, a mount namespace, strace on the hack)")
        return 77
    if not os.path.exists(args.deb):
        print("FAIL %s: no %s: build the package target first "
              "(cmake --build --preset default --target package)" % (args.case, args.deb))
        return 1
    work = H.work_dir(args.work, "package_" + args.case)
    try:
        (run_files if args.case == "files" else run_host)(args, work)
    except H.Failure as failure:
        print("FAIL package %s: %s (logs in %s)" % (args.case, failure, work))
        return 1
    print("PASS package %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
