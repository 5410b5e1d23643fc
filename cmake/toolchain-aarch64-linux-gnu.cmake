# Cross build for Debian arm64 (aarch64-linux-gnu) with Debian's
# g++-aarch64-linux-gnu and the :arm64 development packages (multiarch, so
# headers in /usr/include and libraries in /usr/lib/aarch64-linux-gnu).
# Executables built here, the tests among them, run under qemu-user, named
# explicitly since binfmt_misc may not be registered (containers, CI).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(REDCLOCK_CROSS_TRIPLE aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${REDCLOCK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${REDCLOCK_CROSS_TRIPLE}-g++)

# pkg-config reads the arm64 .pc files only, and the packages' paths as they
# are (multiarch needs no sysroot prefix).
set(ENV{PKG_CONFIG_LIBDIR}
    "/usr/lib/${REDCLOCK_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(CMAKE_LIBRARY_ARCHITECTURE ${REDCLOCK_CROSS_TRIPLE})
# Programs run at build time (wayland-scanner, nm) are the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The emulated programs load the arm64 loader and libraries of libc6:arm64
# and the other :arm64 packages, at the paths a Debian arm64 system has them.
# No -L prefix: under qemu 7.2 a prefix makes a forked child hang before its
# first instruction (death tests, every fork and exec of the end-to-end tests).
find_program(REDCLOCK_QEMU_AARCH64 qemu-aarch64-static)
if(REDCLOCK_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${REDCLOCK_QEMU_AARCH64})
endif()
# The .deb's architecture: CPack would ask dpkg, which answers the build machine's.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
