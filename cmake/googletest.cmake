# GoogleTest and GoogleMock: the installed package, or, in a cross build
# (which cannot link the build machine's libraries), built from the sources
# Debian ships in its googletest package.
find_package(GTest CONFIG QUIET)
if(NOT GTest_FOUND)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest CONFIG REQUIRED)
  endif()
  set(HOST_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
      "GoogleTest sources for cross builds")
  if(NOT EXISTS "${HOST_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No GoogleTest for this target: install Debian's "
                        "googletest or set HOST_GOOGLETEST_SOURCE_DIR")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory("${HOST_GOOGLETEST_SOURCE_DIR}"
                   "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  # GoogleTest's own CMake files define the GTest:: names as well.
  if(NOT TARGET GTest::gmock_main)
    add_library(GTest::gmock_main ALIAS gmock_main)
  endif()
  if(NOT TARGET GTest::gmock)
    add_library(GTest::gmock ALIAS gmock)
  endif()
endif()
