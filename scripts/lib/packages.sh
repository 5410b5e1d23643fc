# Sourced by the scripts: installs missing Debian packages.
#
# ensure_packages PKG...   installs those of PKG that are missing, with
# apt-get as root or through sudo; otherwise prints the exact apt-get line and
# exits 1. Architecture-qualified names (wine32:i386) are fine: their
# architecture is added to dpkg's first where it is missing.

missing_packages() {
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            printf '%s\n' "$pkg"
        fi
    done
}

ensure_packages() {
    local missing
    missing=$(missing_packages "$@" | tr '\n' ' ')
    [ -z "${missing// /}" ] && return 0
    local arch archs=""
    for arch in $(printf '%s\n' $missing | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u); do
        if [ "$arch" != "$(dpkg --print-architecture)" ] &&
            ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
            archs="${archs}dpkg --add-architecture $arch && "
        fi
    done
    local line="${archs}apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing"
    if [ "$(id -u)" -eq 0 ]; then
        echo "installing: $missing" >&2
        sh -c "$line" >&2
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        echo "installing through sudo: $missing" >&2
        sudo sh -c "$line" >&2
    else
        echo "missing packages; as root run:" >&2
        echo "  $line" >&2
        exit 1
    fi
}

# What the programs and the .deb are built with (the release preset): the
# README's apt line for building the package is exactly this list
# (tests/deps checks it), and cmake/linux-dependencies.cmake names the same
# packages when one is missing.
PACKAGE_BUILD_PACKAGES="cmake ninja-build g++ pkg-config libfreetype-dev libfontconfig-dev
 libx11-dev libxext-dev libxrandr-dev libwayland-dev libwayland-bin wayland-protocols
 libxkbcommon-dev dpkg-dev file"

# What the default preset adds: the tests (GoogleTest, benchmark; Xfixes for
# the cursor checks, Xdamage for the first-frame probe, the date's font for
# the pictures) and the tools (libpng for face-render).
TEST_BUILD_PACKAGES="libgtest-dev libgmock-dev libpng-dev libbenchmark-dev libxfixes-dev
 libxdamage-dev fonts-ipafont-gothic"

# The packages every build with the tests needs.
BUILD_PACKAGES="$PACKAGE_BUILD_PACKAGES $TEST_BUILD_PACKAGES"

# What the X11 end-to-end tests run besides Xvfb: Xorg with the dummy video
# driver and xrandr, for a primary output that is not at the root's origin
# (and the host tests, for two monitors side by side).
OUTPUT_PACKAGES="xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils"

# What the X11 end-to-end tests watch the requests through: xtrace, a proxy
# display that writes down every request.
TRACE_PACKAGES="xtrace"

# What the host tests run: the hosts themselves, the tools that drive and
# watch them, and the tools that check the package.
HOST_PACKAGES="python3 xvfb xdotool imagemagick x11-utils xscreensaver xsecurelock
 mate-screensaver dbus-daemon dbus-x11 dconf-gsettings-backend dconf-service libglib2.0-bin
 strace util-linux dpkg-dev file lintian desktop-file-utils man-db"

# The Wayland peers the saver is tried and tested on: headless sway (with
# swayidle to start it) and weston, grim for sway's screen, wtype for keys.
WAYLAND_PACKAGES="sway swayidle grim wtype weston"

# What scripts/check-fresh-debian builds its fresh Debian with.
FRESH_DEBIAN_PACKAGES="debootstrap"

# The arm64 cross build (the arm64 preset) on an amd64 machine: Debian's
# aarch64 cross compiler, qemu-user to run what it builds, and the arm64
# builds of the libraries (multiarch, after dpkg --add-architecture arm64):
# the development packages to build and link against, the run-time ones for
# the emulated programs, libfaketime for the frozen clock of the tests.
ARM64_PACKAGES="g++-aarch64-linux-gnu qemu-user-static libc6:arm64 libstdc++6:arm64
 libgtest-dev:arm64 libgmock-dev:arm64 libfreetype-dev:arm64 libfontconfig-dev:arm64
 libx11-dev:arm64 libxext-dev:arm64 libxrandr-dev:arm64 libxfixes-dev:arm64 libpng-dev:arm64
 libbenchmark-dev:arm64 libxdamage-dev:arm64 libwayland-dev:arm64 libxkbcommon-dev:arm64
 libfaketime:arm64"
