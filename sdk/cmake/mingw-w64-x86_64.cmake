# Builds plugins and apps for 64-bit Windows against the Windows SDK that
# holds this file (share/vireo/ of the SDK), with Debian's MinGW-w64 (the
# POSIX-threads variant, whose libstdc++ has std::thread and std::mutex):
#
#   cmake -S <project> -B <build> --toolchain <sdk>/share/vireo/mingw-w64-x86_64.cmake
#
# find_package(VireoDesktop) finds this SDK without CMAKE_PREFIX_PATH, and
# test programs run under Wine through the SDK's bin/vireo-wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The SDK, wherever its folder is now.
get_filename_component(VIREO_WINDOWS_SDK "${CMAKE_CURRENT_LIST_DIR}/../.."
                       ABSOLUTE)

# Libraries, headers and packages only from the MinGW tree and the SDK;
# programs (cmake, the compilers' helpers) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${VIREO_WINDOWS_SDK}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR "${VIREO_WINDOWS_SDK}/bin/vireo-wine;run")
