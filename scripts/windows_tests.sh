#!/usr/bin/env bash
# windows_tests.sh [build-dir] [linux-build-dir]
# Builds the Windows tree (MinGW-w64, with a Windows FlatBuffers library
# cross-built from Debian's sources) and checks it under Wine, in a fresh
# Wine prefix and on a virtual X display of its own:
#   - every test, at 96 DPI; the tests labelled "dpi" again at 144 DPI;
#   - a copy of the plugin test without one plugin DLL must not start;
#   - the program as it ships: the installed bundle's tavrin_app.exe runs
#     the default session beside the Linux build's (scripts/windows_session.sh,
#     which builds tavrin_app, heartbeat_dump and title_bar_session in
#     [linux-build-dir], default build/test);
#   - a picture of tavrin_app.exe's window on Wine's virtual desktop
#     (scripts/check_host_window_picture.sh);
#   - tavrin_app's setup program (the target tavrin_app_installer) installed,
#     run, upgraded, refused, repaired and uninstalled in a Wine prefix of
#     its own (scripts/installer_tests.sh).
# WINDOWS_TEST_FILTER (a ctest -R pattern) narrows the run while working:
# the session runs when it matches "tavrin_app_session", the picture when
# it matches "host_window_picture", the setup program's when it matches
# "tavrin_app_installer".
set -euo pipefail
source "$(dirname "$0")/step_failure.sh"
source "$(dirname "$0")/compiler_cache.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/windows}")"
linux_build="$(realpath -m "${2:-$root/build/test}")"
jobs="$(nproc)"

# The Windows FlatBuffers library, cross-built from Debian's sources and
# kept beside the tree. HOST_WINDOWS_WITHOUT_FLATBUFFERS=1 builds the
# reduced tree instead (no app core beyond logging, no Nimbus Core plugin,
# no tavrin_app.exe); nothing falls back to it on its own.
if [[ "${HOST_WINDOWS_WITHOUT_FLATBUFFERS:-0}" == 1 ]]; then
  echo "HOST_WINDOWS_WITHOUT_FLATBUFFERS=1: the reduced Windows tree"
  reduced=1
  flatbuffers_options=(-DHOST_WINDOWS_WITHOUT_FLATBUFFERS=ON)
else
  reduced=0
  flatbuffers_prefix="$("$root/scripts/windows_flatbuffers.sh" \
    "$(dirname "$build")/windows-flatbuffers")"
  flatbuffers_options=(-DHOST_WINDOWS_WITHOUT_FLATBUFFERS=OFF
                       -DHOST_WINDOWS_PREFIX="$flatbuffers_prefix")
fi
# Configured on every run, so that a change of the setting above reaches
# an existing tree.
# Line tables only for debug information: enough for Wine's backtraces,
# at a fraction of the compile and link time of full debug information.
mapfile -t cache_options < <(compiler_cache_options "$root")
cmake -S "$root" -B "$build" -G Ninja "${cache_options[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$build/bin" \
  "${flatbuffers_options[@]}" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
# The marker tells the test command that the tree is built, so that the
# plugin SDK's tests, which need only the tree, can start beside what
# follows here.
rm -f "$build/tree-built"
cmake --build "$build" -j "$jobs"
touch "$build/tree-built"

source "$root/scripts/wine_environment.sh"
wine=wine64
run_dir="$build/wine-run"
rm -rf "$run_dir"
start_wine_environment "$run_dir"

echo "--- tests under Wine at 96 DPI"
# WINDOWS_TEST_FILTER (a ctest -R pattern) narrows both runs while working.
filter=(${WINDOWS_TEST_FILTER:+-R "$WINDOWS_TEST_FILTER"})
# A test that times out is run once more: on a loaded machine, a test
# program under Wine has been seen to pass all its tests and then not end
# (Wine's process exit), which no run on an idle machine showed. The output
# keeps both runs, so a test that hangs for real still fails, and is seen.
HOST_TEST_EXPECTED_DPI=96 \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -L unit \
  --repeat after-timeout:2 \
  --no-tests=ignore "${filter[@]}"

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

# Whether a step outside ctest runs under WINDOWS_TEST_FILTER.
selected() {
  [[ -z "${WINDOWS_TEST_FILTER:-}" || "$1" =~ $WINDOWS_TEST_FILTER ]]
}

echo "--- the program as it ships: its session under Wine beside Linux"
bundle="$run_dir/session/bundle"
if ((reduced)); then
  echo "the reduced tree has no tavrin_app.exe"
elif selected tavrin_app_session; then
  # The test command builds the same tree in its other lane; the lock
  # beside the tree takes turns with it.
  mkdir -p "$(dirname "$linux_build")"
  (
    flock 9
    "$root/scripts/configure_build.sh" "$linux_build" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$linux_build" -j "$jobs" --target tavrin_app \
      heartbeat_dump title_bar_session
  ) 9>"$linux_build.lock"
  "$root/scripts/windows_session.sh" "$build" "$linux_build" \
    "$run_dir/session"
else
  echo "left out by WINDOWS_TEST_FILTER"
fi

echo "--- tests labelled dpi under Wine at 144 DPI"
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
  /d 144 /f >/dev/null 2>&1
wineserver -w
HOST_TEST_EXPECTED_DPI=144 \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -L dpi \
  --repeat after-timeout:2 \
  --no-tests=ignore "${filter[@]}"

echo "--- a picture of tavrin_app.exe at 96 DPI"
if ((reduced)); then
  echo "the reduced tree has no tavrin_app.exe"
elif selected host_window_picture; then
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d 96 /f >/dev/null 2>&1
  wineserver -w
  if [[ ! -f "$bundle/tavrin_app.exe" ]]; then
    cmake --install "$build" --prefix "$bundle" >/dev/null
  fi
  "$root/scripts/check_host_window_picture.sh" "$bundle" "$run_dir/picture"
else
  echo "left out by WINDOWS_TEST_FILTER"
fi

echo "--- tavrin_app's setup program under Wine"
if ((reduced)); then
  echo "the reduced tree has no tavrin_app.exe"
elif selected tavrin_app_installer; then
  cmake --build "$build" --target tavrin_app_installer >"$run_dir/installer-build.log" 2>&1 ||
    { tail -n 20 "$run_dir/installer-build.log"; echo "the setup program's build failed (log: $run_dir/installer-build.log)"; exit 1; }
  "$root/scripts/installer_tests.sh" "$build/sdk/installer/tavrin_app_installer" \
    "$run_dir/installer"
else
  echo "left out by WINDOWS_TEST_FILTER"
fi
