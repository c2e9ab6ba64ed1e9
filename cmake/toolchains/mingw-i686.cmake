# Cross-compiles for i686 Windows with mingw-w64 (Debian's g++-mingw-w64-i686-posix).
set(MSLM_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
