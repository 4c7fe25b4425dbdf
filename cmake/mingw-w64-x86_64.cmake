# Cross-compiles the host for 64-bit Windows with Debian's MinGW-w64 (the
# POSIX-threads variant, whose libstdc++ has std::thread and std::mutex).
# Test programs run under Wine through scripts/wine_exec.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers only from the MinGW tree; programs (flatc, cmake)
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
# Libraries cross-built for the tree (FlatBuffers) are installed in a prefix
# of their own.
if(HOST_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${HOST_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine_exec.sh")
