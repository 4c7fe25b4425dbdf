#!/usr/bin/env bash
# run_installer.sh  (bash scripts/run.sh --installer)
# tavrin_app's Windows setup program: builds the Windows tree in Release
# (build/windows-release, as run.sh --windows does, with the Windows
# FlatBuffers library of scripts/windows_flatbuffers.sh), makes the setup
# program from its bundle with makensis (the target tavrin_app_installer),
# and prints its path. Run the setup program on Windows, or under Wine:
#   wine64 <setup.exe>        (/S installs silently, /D=<folder> chooses
#                              the folder, /DESKTOPSHORTCUT adds one)
set -euo pipefail
source "$(dirname "$0")/step_failure.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/windows-release"
logs="$build/logs"
mkdir -p "$logs"

fail() { echo "run.sh --installer: $*" >&2; exit 1; }

# Names in one line what it could not install (makensis comes with nsis).
"$root/scripts/install_deps.sh" run windows || exit 1
flatbuffers_prefix="$("$root/scripts/windows_flatbuffers.sh" \
  "$root/build/windows-flatbuffers")" || exit 1
echo "building tavrin_app.exe (Release, $build) and its setup program"
(
  flock 9
  "$root/scripts/configure_build.sh" "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DHOST_BUILD_TESTS=OFF \
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$build/bin" \
    -DHOST_WINDOWS_WITHOUT_FLATBUFFERS=OFF \
    -DHOST_WINDOWS_PREFIX="$flatbuffers_prefix" &&
    cmake --build "$build" --target tavrin_app_installer
) 9>"$build.lock" >"$logs/installer-build.log" 2>&1 ||
  fail "the setup program's build failed (log: $logs/installer-build.log)"
setup="$(ls "$build"/sdk/installer/tavrin_app-*-setup.exe 2>/dev/null |
  head -n 1)"
[[ -f "$setup" ]] || fail "the build made no setup program (log: $logs/installer-build.log)"
echo "setup program ($(du -k "$setup" | cut -f1) KiB): $setup"
