#!/usr/bin/env python3
"""Checks that the README's build-and-install lines, scripts/lib/packages.sh,
configure's checks and the presets tell one story:

- the README's apt line for building names exactly PACKAGE_BUILD_PACKAGES;
- every package configure can ask for is in the list of its build (the
  package's, or the tests' and tools' TEST_BUILD_PACKAGES), and the two lists
  do not overlap;
- the README's workflow preset builds without the tests, and its .deb line
  installs from that preset's build folder.

    readme_check.py SOURCE"""

import json
import os
import re
import subprocess
import sys

SOURCE = sys.argv[1] if len(sys.argv) > 1 else "."
sys.path.insert(0, os.path.join(SOURCE, "scripts", "lib"))
from readme_build_lines import build_lines  # noqa: E402


def read(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        return f.read()


def package_list(name):
    script = f'. scripts/lib/packages.sh && printf "%s\\n" ${name}'
    return subprocess.run(["bash", "-c", script], cwd=SOURCE, capture_output=True, text=True,
                          check=True).stdout.split()


def needs(path):
    """The packages that redclock_need calls in `path` can name."""
    return re.findall(r'redclock_need\("\$\{\w+\}"\s+(\S+)', read(path))


def main():
    failures = []
    lines = build_lines(read("README.md"))
    apt_lines = [line.split()[3:] for line in lines if line.startswith("sudo apt install ")]
    build_apt = [words for words in apt_lines if not any(w.startswith("./") for w in words)]
    deb_apt = [words for words in apt_lines if any(w.startswith("./") for w in words)]
    package_build = package_list("PACKAGE_BUILD_PACKAGES")
    test_build = package_list("TEST_BUILD_PACKAGES")

    if len(build_apt) != 1:
        failures.append(f"the README's Linux block has {len(build_apt)} apt lines for building, not one")
    else:
        words = build_apt[0]
        if len(set(words)) != len(words):
            failures.append(f"the README's apt line repeats a package: {' '.join(words)}")
        if sorted(set(words)) != sorted(set(package_build)):
            failures.append("the README's apt line and PACKAGE_BUILD_PACKAGES differ: README only "
                            f"{sorted(set(words) - set(package_build))}, packages.sh only "
                            f"{sorted(set(package_build) - set(words))}")
    if len(set(package_build)) != len(package_build):
        failures.append("PACKAGE_BUILD_PACKAGES repeats a package")
    overlap = sorted(set(package_build) & set(test_build))
    if overlap:
        failures.append(f"in both PACKAGE_BUILD_PACKAGES and TEST_BUILD_PACKAGES: {overlap}")

    # Each file of configure's checks, and the list its packages belong in.
    for path, wanted, list_name in (
            ("cmake/linux-dependencies.cmake", package_build, "PACKAGE_BUILD_PACKAGES"),
            ("tests/CMakeLists.txt", test_build, "TEST_BUILD_PACKAGES"),
            ("tools/CMakeLists.txt", test_build, "TEST_BUILD_PACKAGES")):
        named = needs(path)
        if not named:
            failures.append(f"{path} asks for no package: its checks have moved")
        for package in named:
            if package not in wanted:
                failures.append(f"{path} asks for {package}, which is not in {list_name}")

    presets = json.loads(read("CMakePresets.json"))
    workflows = [line.split()[3] for line in lines if line.startswith("cmake --workflow --preset ")]
    if len(workflows) != 1:
        failures.append(f"the README's Linux block has {len(workflows)} workflow lines, not one")
    else:
        workflow = next((w for w in presets["workflowPresets"] if w["name"] == workflows[0]), None)
        if workflow is None:
            failures.append(f"the README's workflow preset {workflows[0]} is not in CMakePresets.json")
        else:
            configure_name = workflow["steps"][0]["name"]
            configure = next(p for p in presets["configurePresets"] if p["name"] == configure_name)
            cache = configure.get("cacheVariables", {})
            if cache.get("REDCLOCK_TESTS") != "OFF":
                failures.append(f"the {configure_name} preset builds the tests")
            build_steps = [s["name"] for s in workflow["steps"] if s["type"] == "build"]
            targets = [t for b in presets["buildPresets"] if b["name"] in build_steps
                       for t in b.get("targets", [])]
            if "package" not in targets:
                failures.append(f"the {workflows[0]} workflow does not build the package")
            folder = configure["binaryDir"].replace("${sourceDir}/", "./")
            if len(deb_apt) != 1 or not all(w.startswith(folder + "/") for w in deb_apt[0]):
                failures.append(f"the README's .deb line does not install from {folder}/: {deb_apt}")

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"README: {len(lines)} lines; apt line = PACKAGE_BUILD_PACKAGES ({len(package_build)})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
