#!/usr/bin/env python3
"""Prints the README's lines that build and install the Linux package: the
first indented code block under the "### Linux" heading, one command a line
(a line ending in a backslash joined with the next).

    scripts/lib/readme_build_lines.py README.md

scripts/check-fresh-debian runs these lines on a fresh system; tests/deps
checks their apt line against scripts/lib/packages.sh. Exit code 1 when the
heading or its block is not there."""

import sys


def build_lines(text):
    lines = text.split("\n")
    try:
        start = lines.index("### Linux") + 1
    except ValueError:
        return []
    block = []
    for line in lines[start:]:
        if line.startswith("#"):
            break
        if line.startswith("    ") and line.strip():
            block.append(line[4:])
        elif block and line.strip():
            break
    commands = []
    pending = ""
    for line in block:
        if line.endswith("\\"):
            pending += line[:-1]
            continue
        commands.append(pending + line)
        pending = ""
    return commands


def main():
    if len(sys.argv) != 2:
        print("usage: readme_build_lines.py README.md", file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        commands = build_lines(f.read())
    if not commands:
        print(f"{sys.argv[1]}: no code block under '### Linux'", file=sys.stderr)
        return 1
    for command in commands:
        print(command)
    return 0


if __name__ == "__main__":
    sys.exit(main())
