#!/usr/bin/env bash
# install_sdk.sh <folder>
# Builds the plugin author's SDK for Linux (the stand-ins) and for Windows
# (MinGW-w64) and installs them in <folder>/linux and <folder>/windows:
# headers, libraries, the VireoDesktop CMake package and the
# vireo-create-plugin command (sdk/CMakeLists.txt describes the contents).
# It installs the build dependencies it lacks (the run and windows groups
# of scripts/install_deps.sh), and builds in the run command's Release
# trees, build/release and build/windows-release, only what the SDK needs.
# Each step prints a line when it starts and one with its time when it is
# done; while a build runs, its progress (ninja's [done/all] count) comes
# every 30 seconds. A step that fails stops the script with one line that
# says which, and where its log is.
set -euo pipefail
source "$(dirname "$0")/step_failure.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"
(($# == 1)) || { echo "usage: install_sdk.sh <folder>" >&2; exit 2; }
prefix="$(realpath -m "$1")"
logs="$root/build/sdk-logs"
mkdir -p "$logs"

fail() { echo "install_sdk.sh: $*" >&2; exit 1; }
seconds() { date +%s; }
# Runs a step with its output in its log; says every 30 seconds how far the
# build in it got, and at the end how long the step took.
quietly() {  # <log> <what failed> <command...>
  local log="$logs/$1" what="$2" started job status=0 waited=0 progress
  shift 2
  started="$(seconds)"
  "$@" >"$log" 2>&1 &
  job=$!
  while kill -0 "$job" 2>/dev/null; do
    sleep 1
    waited=$((waited + 1))
    if ((waited % 30 == 0)); then
      progress="$(grep -oE '^\[[0-9]+/[0-9]+\]' "$log" | tail -n 1)" || true
      echo "  ... $(($(seconds) - started)) s${progress:+, $progress}"
    fi
  done
  wait "$job" || status=$?
  ((status == 0)) || fail "$what (log: $log)"
  echo "  done in $(($(seconds) - started)) s"
}

"$root/scripts/install_deps.sh" run windows || exit 1

linux_build="$root/build/release"
echo "building the Linux SDK in $linux_build (log: $logs/linux-build.log)"
quietly linux-build.log "the Linux build failed" \
  bash -c '"$1/scripts/configure_build.sh" "$2" -DCMAKE_BUILD_TYPE=Release \
             -DHOST_BUILD_TESTS=OFF &&
           cmake --build "$2" --target vireo_sdk' _ "$root" "$linux_build"
rm -rf "$prefix/linux"
echo "installing the Linux SDK in $prefix/linux"
quietly linux-install.log "installing the Linux SDK failed" \
  cmake --install "$linux_build" --component sdk --prefix "$prefix/linux"

windows_build="$root/build/windows-release"
echo "the Windows FlatBuffers library (build/windows-flatbuffers)"
# Says itself in one line what failed.
flatbuffers_prefix="$("$root/scripts/windows_flatbuffers.sh" \
  "$root/build/windows-flatbuffers")" || exit 1
echo "building the Windows SDK in $windows_build (log: $logs/windows-build.log)"
quietly windows-build.log "the Windows build failed" \
  bash -c '"$1/scripts/configure_build.sh" "$2" \
             -DCMAKE_TOOLCHAIN_FILE="$1/cmake/mingw-w64-x86_64.cmake" \
             -DCMAKE_BUILD_TYPE=Release -DHOST_BUILD_TESTS=OFF \
             -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$2/bin" \
             -DHOST_WINDOWS_WITHOUT_FLATBUFFERS=OFF \
             -DHOST_WINDOWS_PREFIX="$3" &&
           cmake --build "$2" --target vireo_sdk' _ "$root" "$windows_build" \
  "$flatbuffers_prefix"
rm -rf "$prefix/windows"
echo "installing the Windows SDK in $prefix/windows"
quietly windows-install.log "installing the Windows SDK failed" \
  cmake --install "$windows_build" --component sdk --prefix "$prefix/windows"

echo "SDK for Linux:   $prefix/linux"
echo "SDK for Windows: $prefix/windows"
echo "Start a plugin:  $prefix/linux/bin/vireo-create-plugin <name> [folder]"
