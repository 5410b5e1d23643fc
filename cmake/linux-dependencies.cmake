# What the Linux programs and their .deb are built with, each beside the
# Debian package that installs it. Configure stops with one message naming
# every missing package, since without several of them the build would still
# succeed, only weaker: no MIT-SHM frames, one screen where RandR has several
# outputs, a .deb whose Depends lacks the shared libraries (CPack leaves them
# out without dpkg-shlibdeps). REDCLOCK_WAYLAND=OFF leaves the Wayland backend
# out, and its packages with it, only when asked.
#
# Sets: PkgConfig::FREETYPE, PkgConfig::FONTCONFIG, the X11 targets of
# FindX11, and with Wayland PkgConfig::WAYLAND_CLIENT, PkgConfig::XKBCOMMON,
# WAYLAND_SCANNER and WAYLAND_PROTOCOLS_DIR; redclock_need and
# redclock_stop_if_missing for the subfolders' own needs (tests, tools).
# scripts/lib/packages.sh (PACKAGE_BUILD_PACKAGES) lists the same packages.

option(REDCLOCK_WAYLAND "Build redclock's Wayland backend" ON)

set(redclock_missing "")

# Adds `package` (and what it brings) to the missing list when `found` is false.
function(redclock_need found package what)
  if(NOT found)
    list(APPEND redclock_missing "${package}|${what}")
    set(redclock_missing "${redclock_missing}" PARENT_SCOPE)
  endif()
endfunction()

find_package(PkgConfig QUIET)
redclock_need("${PKG_CONFIG_FOUND}" pkg-config "pkg-config, which finds the libraries below")
if(PKG_CONFIG_FOUND)
  pkg_check_modules(FREETYPE IMPORTED_TARGET freetype2)
  redclock_need("${FREETYPE_FOUND}" libfreetype-dev "FreeType (the date's glyphs)")
  pkg_check_modules(FONTCONFIG IMPORTED_TARGET fontconfig)
  redclock_need("${FONTCONFIG_FOUND}" libfontconfig-dev "fontconfig (the date's font)")
endif()

find_package(X11 QUIET)
redclock_need("${X11_FOUND}" libx11-dev "Xlib")
redclock_need("${X11_Xext_FOUND}" libxext-dev "libXext (MIT-SHM frames)")
redclock_need("${X11_Xrandr_FOUND}" libxrandr-dev "libXrandr (the monitors' outputs)")

if(REDCLOCK_WAYLAND)
  set(wayland_off "(or configure with -DREDCLOCK_WAYLAND=OFF)")
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(WAYLAND_CLIENT IMPORTED_TARGET wayland-client)
    redclock_need("${WAYLAND_CLIENT_FOUND}" libwayland-dev "libwayland-client ${wayland_off}")
    pkg_check_modules(XKBCOMMON IMPORTED_TARGET xkbcommon)
    redclock_need("${XKBCOMMON_FOUND}" libxkbcommon-dev "xkbcommon (Wayland keys) ${wayland_off}")
    pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
    if(NOT EXISTS "${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml")
      set(WAYLAND_PROTOCOLS_DIR "")
    endif()
    redclock_need("${WAYLAND_PROTOCOLS_DIR}" wayland-protocols "xdg-shell.xml ${wayland_off}")
  endif()
  # The scanner runs on the build machine, also when cross-compiling.
  find_program(WAYLAND_SCANNER wayland-scanner)
  redclock_need("${WAYLAND_SCANNER}" libwayland-bin "wayland-scanner ${wayland_off}")
endif()

# What CPack's DEB generator runs on the build machine: `file` to tell the
# ELF files, dpkg-shlibdeps for the Depends they need.
find_program(REDCLOCK_FILE_PROGRAM file)
redclock_need("${REDCLOCK_FILE_PROGRAM}" file "file (CPack finds the .deb's programs with it)")
find_program(REDCLOCK_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
redclock_need("${REDCLOCK_SHLIBDEPS_PROGRAM}" dpkg-dev "dpkg-shlibdeps (the .deb's Depends)")

# Stops configure when redclock_need found anything missing, with the lines
# and the apt line that installs it all.
function(redclock_stop_if_missing)
  if(NOT redclock_missing)
    return()
  endif()
  set(lines "")
  set(packages "")
  foreach(entry IN LISTS redclock_missing)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 package)
    list(GET parts 1 what)
    string(APPEND lines "  ${package}: ${what}\n")
    list(APPEND packages ${package})
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(JOIN packages " " packages)
  message(FATAL_ERROR "Missing build dependencies; these Debian packages install them:\n"
                      "${lines}"
                      "Install them with:\n"
                      "  sudo apt install ${packages}\n")
endfunction()
redclock_stop_if_missing()
