# Shared part of the mingw-w64 toolchain files; the including file sets MSLM_MINGW_ARCH.
#
# GCC's posix thread model: std::thread and std::mutex exist (the win32 model of GCC 12 has
# neither), and with -static its runtime (libgcc, libstdc++, winpthread) is linked in, so the
# binaries need no DLL beyond the system's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MSLM_MINGW_ARCH})

set(MSLM_MINGW_TRIPLE ${MSLM_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER   ${MSLM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MSLM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${MSLM_MINGW_TRIPLE}-windres)

# Libraries and packages come from the mingw sysroot and from the prefix that holds the
# cross-built dependencies (MSLM_WINDOWS_DEPS, set by scripts/test-windows); never from the
# build machine's own /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${MSLM_MINGW_TRIPLE})
if(MSLM_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${MSLM_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(OPENSSL_USE_STATIC_LIBS TRUE)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
