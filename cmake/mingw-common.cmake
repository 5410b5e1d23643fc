# The part both MinGW-w64 toolchain files share, for the triple
# REDCLOCK_MINGW_TRIPLE that the including file sets (Debian's g++-mingw-w64
# packages).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${REDCLOCK_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${REDCLOCK_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${REDCLOCK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${REDCLOCK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained file: no libgcc, libstdc++ or winpthread DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
