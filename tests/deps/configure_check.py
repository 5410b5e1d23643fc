#!/usr/bin/env python3
"""Configures the project on a view of this system without the files of some
Debian packages, as if they were not installed, and checks what configure
says: that it stops and names exactly the packages its message must name, or
that it succeeds.

    configure_check.py CMAKE SOURCE WORKDIR HIDDEN EXPECTED [CACHE-ARG...]

HIDDEN: the packages whose files (dpkg-query -L) the view leaves out, space
separated, "-" for none. EXPECTED: the packages that configure's apt line
must name, "-" when configure must succeed. The view is a tree of symbolic
links to / (a folder holding none of the hidden files is one link), and
configure looks only in it: CMAKE_FIND_ROOT_PATH with every search mode
ONLY, PATH and PKG_CONFIG_LIBDIR inside it."""

import os
import re
import shutil
import subprocess
import sys

MODES = ("PROGRAM", "LIBRARY", "INCLUDE", "PACKAGE")


def package_files(package):
    """The real paths of the files and links that `package` installed."""
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                          text=True, check=True).stdout.strip()
    for name in (f"{package}:{arch}", package):
        listing = subprocess.run(["dpkg-query", "-L", name], capture_output=True, text=True)
        if listing.returncode == 0:
            break
    else:
        sys.exit(f"{package} is not installed here, so hiding it shows nothing")
    files = set()
    for path in listing.stdout.splitlines():
        if not path.startswith("/") or (os.path.isdir(path) and not os.path.islink(path)):
            continue
        # dpkg may name a file by /lib/... where /lib is a link to /usr/lib.
        real_dir = os.path.realpath(os.path.dirname(path))
        files.add(os.path.join(real_dir, os.path.basename(path)))
    return files


def copy_link(path, target):
    os.symlink(os.readlink(path), target)


def mirror(source, target, hidden):
    """`target` shows `source` without the `hidden` paths."""
    prefix = source.rstrip("/") + "/"
    if not any(path.startswith(prefix) for path in hidden):
        os.symlink(source, target)
        return
    os.mkdir(target)
    for name in sorted(os.listdir(source)):
        path = os.path.join(source, name)
        if path in hidden:
            continue
        if os.path.islink(path):
            copy_link(path, os.path.join(target, name))
        elif os.path.isdir(path):
            mirror(path, os.path.join(target, name), hidden)
        else:
            os.symlink(path, os.path.join(target, name))


def make_view(view, hidden):
    os.mkdir(view)
    mirror("/usr", os.path.join(view, "usr"), hidden)
    # Merged /usr: /bin, /lib, ... are relative links into usr/, which the
    # view keeps; a system with real folders there gets them mirrored.
    for name in ("bin", "sbin", "lib", "lib32", "lib64", "libx32"):
        path = os.path.join("/", name)
        if os.path.islink(path):
            copy_link(path, os.path.join(view, name))
        elif os.path.isdir(path):
            mirror(path, os.path.join(view, name), hidden)


def pkg_config_libdir(view):
    # pkg-config's own search path, each folder inside the view.
    search = subprocess.run(["pkg-config", "--variable", "pc_path", "pkg-config"],
                            capture_output=True, text=True, check=True).stdout.strip()
    return ":".join(view + folder for folder in search.split(":") if folder)


def named_packages(output):
    """The packages on the apt line of configure's message, or None."""
    match = re.search(r"sudo apt install ([^\n]*)", output)
    return sorted(match.group(1).split()) if match else None


def main():
    if len(sys.argv) < 6:
        print(__doc__, file=sys.stderr)
        return 2
    cmake, source, work, hidden_arg, expected_arg = sys.argv[1:6]
    cache_args = sys.argv[6:]
    hidden_packages = [] if hidden_arg == "-" else hidden_arg.split()
    expected = None if expected_arg == "-" else sorted(expected_arg.split())

    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    view = os.path.join(work, "view")
    hidden = set()
    for package in hidden_packages:
        hidden |= package_files(package)
    libdir = pkg_config_libdir(view)  # asked of the real pkg-config, before the view hides it
    make_view(view, hidden)

    env = {
        "PATH": f"{view}/usr/bin:{view}/bin",
        "HOME": work,
        "LANG": "C.UTF-8",
        "PKG_CONFIG_LIBDIR": libdir,
    }
    command = [cmake, "-S", source, "-B", os.path.join(work, "build"), "-G", "Ninja",
               f"-DCMAKE_FIND_ROOT_PATH={view}"]
    command += [f"-DCMAKE_FIND_ROOT_PATH_MODE_{mode}=ONLY" for mode in MODES]
    command += cache_args
    run = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True)
    output = run.stdout
    named = named_packages(output)

    failures = []
    if expected is None:
        if run.returncode != 0:
            failures.append(f"configure failed (exit code {run.returncode})")
        if named is not None:
            failures.append(f"configure asked for {' '.join(named)}")
    else:
        if run.returncode == 0:
            failures.append("configure succeeded")
        if named != expected:
            failures.append(f"the apt line names {named}, not {expected}")
        for package in expected:
            if not re.search(rf"^\s+{re.escape(package)}: \S", output, re.M):
                failures.append(f"no line says what {package} brings")
    if failures:
        print(output)
        print(f"hidden: {' '.join(hidden_packages) or 'nothing'} ({len(hidden)} files)")
        for failure in failures:
            print("FAIL:", failure)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print(f"hidden {' '.join(hidden_packages) or 'nothing'}: "
          + ("configured" if expected is None else f"asked for {' '.join(named)}"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
