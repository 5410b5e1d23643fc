# Cross build for i686-w64-mingw32 with Debian's g++-mingw-w64 packages.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(REDCLOCK_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
