#!/usr/bin/env bash
# windows_tests.sh [build-dir]
# Builds the Windows tree (MinGW-w64, every target that does not need the
# FlatBuffers library) and runs its tests under Wine, in a fresh Wine prefix
# and on a virtual X display of its own. The tests labelled "dpi" run a
# second time with the prefix's DPI set to 144.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/windows}")"
jobs="$(nproc)"

"$root/scripts/configure_build.sh" "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$build/bin"
cmake --build "$build" -j "$jobs"

# Debian keeps wine64 and wineserver out of PATH.
export PATH="$PATH:/usr/lib/wine"
wine=wine64

run_dir="$build/wine-run"
rm -rf "$run_dir"
mkdir -p "$run_dir"
export WINEPREFIX="$run_dir/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or Gecko installers

# A display of our own, 1920x1080: Wine keeps windows within the screen.
display_number=$((90 + RANDOM % 100))
while [[ -e "/tmp/.X11-unix/X$display_number" ]]; do
  display_number=$((display_number + 1))
done
export DISPLAY=":$display_number"
Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >"$run_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" >/dev/null 2>&1 || true
}
trap cleanup EXIT
for _ in $(seq 50); do
  [[ -e "/tmp/.X11-unix/X$display_number" ]] && break
  sleep 0.1
done

"$wine" wineboot --init >"$run_dir/wineboot.log" 2>&1
wineserver -w

echo "--- tests under Wine at 96 DPI"
# WINDOWS_TEST_FILTER (a ctest -R pattern) narrows both runs while working.
filter=(${WINDOWS_TEST_FILTER:+-R "$WINDOWS_TEST_FILTER"})
HOST_TEST_EXPECTED_DPI=96 \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -L unit \
  "${filter[@]}"

echo "--- a missing plugin library stops the process before it starts"
# The plugin test imports the eleven plugin libraries at load time, as the
# application does; a copy of it without one of them must not start, and
# the loader must name the library.
missing="$run_dir/missing-plugin"
mkdir -p "$missing"
cp "$build/bin/platform_plugins_plugin_standin_test.exe" "$build"/bin/*.dll \
  "$missing/"
rm "$missing/window_manager_plugin.dll"
if WINEDEBUG=err+module "$root/scripts/wine_exec.sh" \
    "$missing/platform_plugins_plugin_standin_test.exe" \
    >"$missing/output.log" 2>&1; then
  echo "the plugin test started without window_manager_plugin.dll"
  exit 1
fi
if ! grep -q "window_manager_plugin.dll" "$missing/output.log"; then
  cat "$missing/output.log"
  echo "the loader did not name the missing window_manager_plugin.dll"
  exit 1
fi
echo "refused to start; the loader named window_manager_plugin.dll"

echo "--- tests labelled dpi under Wine at 144 DPI"
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
  /d 144 /f >/dev/null 2>&1
wineserver -w
HOST_TEST_EXPECTED_DPI=144 \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -L dpi \
  --no-tests=ignore "${filter[@]}"

echo "--- a picture of the host window at 96 DPI"
# Runs with the tests it belongs to: unless WINDOWS_TEST_FILTER leaves out
# app_shell_host_window_picture.
if [[ -z "${WINDOWS_TEST_FILTER:-}" ||
      "app_shell_host_window_picture" =~ $WINDOWS_TEST_FILTER ]]; then
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d 96 /f >/dev/null 2>&1
  wineserver -w
  "$root/scripts/check_host_window_picture.sh" "$build" "$run_dir/picture"
else
  echo "left out by WINDOWS_TEST_FILTER"
fi
