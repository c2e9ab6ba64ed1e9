# Cross-compiles for x86_64 Windows with mingw-w64 (Debian's g++-mingw-w64-x86-64-posix).
set(MSLM_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
