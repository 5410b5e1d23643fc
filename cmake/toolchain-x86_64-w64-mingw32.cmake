# Cross build for x86_64-w64-mingw32 with Debian's g++-mingw-w64 packages.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(REDCLOCK_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
