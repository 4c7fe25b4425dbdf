#!/usr/bin/env bash
# sdk_tests.sh <linux-build-tree> <windows-build-tree>
# The plugin author's kit, as a plugin author meets it, from two build trees
# the test command has built (the normal tree and the Windows tree):
#   - installs the SDK of each (cmake --install --component sdk) in
#     build/sdk/linux and build/sdk/windows, and lists their files with
#     their sizes in build/sdk/files.txt;
#   - find_package with a version the SDK is not must fail with CMake's
#     own message;
#   - makes a plugin with the installed vireo-create-plugin in a folder
#     outside the source tree (under ${TMPDIR:-/tmp}), and builds it and
#     runs its tests, untouched: on Linux (where scenarios with a wrong
#     result, a misspelt step and no end must fail), on Linux again with
#     AddressSanitizer and UndefinedBehaviorSanitizer, and with the Windows
#     SDK and its toolchain file, the tests under Wine, whose transcripts
#     must have the [script] and [plugin] lines of the Linux ones;
#   - builds an app with the built-in Nimbus Core plugin on both platforms
#     and runs its scenario (sdk/tests/nimbus_core_app);
#   - moves the Linux SDK to another folder and builds and tests the plugin
#     against it there, then moves it back.
# Prints how long each part took. A failure stops the script with one line
# naming what failed and where its log is (the plugin's folder is kept
# then).
set -euo pipefail
source "$(dirname "$0")/step_failure.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"
(($# == 2)) || {
  echo "usage: sdk_tests.sh <linux-build-tree> <windows-build-tree>" >&2
  exit 2
}
linux_tree="$(realpath -m "$1")"
windows_tree="$(realpath -m "$2")"
out="$root/build/sdk"
linux_sdk="$out/linux"
windows_sdk="$out/windows"
logs="$out/logs"
toolchain="$windows_sdk/share/vireo/mingw-w64-x86_64.cmake"
rm -rf "$out"
mkdir -p "$logs"
work="$(mktemp -d "${TMPDIR:-/tmp}/vireo-sdk-tests.XXXXXX")"
plugin="$work/hello_plugin"
# The Wine prefix of the Windows tests, shared by the two projects.
wine_state="$work/wine"

fail() {
  echo "SDK tests: $* (plugin folder kept: $work)" >&2
  exit 1
}
# Runs one step with its output in its log; on failure shows the log's end
# and stops with one line.
step() {  # <log> <what> <command...>
  local log="$logs/$1" what="$2"
  shift 2
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "$what (log: $log)"
  fi
}
seconds_since() { echo $(($(date +%s%N) / 1000000 - $1)); }
now() { echo $(($(date +%s%N) / 1000000)); }
show_time() {  # <label> <milliseconds>
  printf '%-58s %6.1f s\n' "$1" "$(echo "$2" | awk '{ print $1 / 1000 }')"
}
started="$(now)"

# A project's configure, build and tests, in one step.
build_and_test() {  # <source> <build> [cmake options...]
  local source="$1" build="$2"
  shift 2
  cmake -S "$source" -B "$build" -G Ninja "$@" &&
    cmake --build "$build" &&
    ctest --test-dir "$build" --output-on-failure
}

echo "--- installing the SDKs"
t="$(now)"
step install-linux.log "installing the Linux SDK from $linux_tree" \
  cmake --install "$linux_tree" --component sdk --prefix "$linux_sdk"
step install-windows.log "installing the Windows SDK from $windows_tree" \
  cmake --install "$windows_tree" --component sdk --prefix "$windows_sdk"
(cd "$out" && find linux windows -type f -printf '%s\t%p\n' |
   LC_ALL=C sort -k2) >"$out/files.txt"
show_time "both SDKs installed" "$(seconds_since "$t")"
for sdk in linux windows; do
  awk -v sdk="$sdk/" 'index($2, sdk) == 1 { n++; s += $1 }
    END { printf "  %s: %d files, %.1f MB\n", sdk, n, s / 1e6 }' \
    "$out/files.txt"
done
echo "  listing: $out/files.txt"

echo "--- find_package with a version the SDK is not"
mkdir -p "$work/wrong_version"
cat >"$work/wrong_version/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(wrong_version LANGUAGES CXX)
find_package(VireoDesktop 99.0 CONFIG REQUIRED)
EOF
if cmake -S "$work/wrong_version" -B "$work/wrong_version/build" \
    -DCMAKE_PREFIX_PATH="$linux_sdk" >"$logs/wrong-version.log" 2>&1; then
  fail "find_package(VireoDesktop 99.0) was accepted"
fi
tr -s ' \n' ' ' <"$logs/wrong-version.log" |
  grep -q 'compatible with requested version "99.0"' ||
  fail "find_package(VireoDesktop 99.0) failed without CMake's version" \
       "message (log: $logs/wrong-version.log)"
echo "refused with CMake's version message"

echo "--- a plugin from the template, on Linux"
t="$(now)"
step create.log "vireo-create-plugin" \
  "$linux_sdk/bin/vireo-create-plugin" hello_plugin "$plugin"
created="$(seconds_since "$t")"
# The Windows build and its tests under Wine run beside the Linux steps
# below, since much of their time is Wine starting; they are waited for,
# and shown, after them.
t="$(now)"
(
  step windows.log "the plugin's build and tests for Windows under Wine" \
    build_and_test "$plugin" "$plugin/build-windows" --toolchain "$toolchain" \
      -DVIREO_WINE_STATE_DIR="$wine_state"
  seconds_since "$t" >"$logs/windows.milliseconds"
) &
windows_job=$!
trap 'kill "$windows_job" 2>/dev/null || true' EXIT
t="$(now)"
step linux.log "the plugin's build and tests on Linux" \
  build_and_test "$plugin" "$plugin/build" -DCMAKE_PREFIX_PATH="$linux_sdk"
linux_time="$(seconds_since "$t")"
grep -E '^ *[0-9]+/[0-9]+ Test' "$logs/linux.log" || true
show_time "Linux: created, built, tests passed" \
  "$((created + linux_time))"

# The plugin library is a load-time import of the app.
grep -q 'NEEDED.*\[libhello_plugin.so\]' \
  <(readelf -d "$plugin/build/hello_plugin_example") ||
  fail "hello_plugin_example does not import libhello_plugin.so"

echo "--- scenario tests that must fail"
# The test driver itself, on the example app: each of these scenarios must
# fail its test, saying why.
driver="$linux_sdk/lib/cmake/VireoDesktop/VireoDesktopScenarioTest.cmake"
printf 'invoke hello_plugin/methods sum [1, 2]\nexpect success 4\nclose\n' \
  >"$work/wrong_result.txt"
printf 'invoke hello_plugin/methods sum [1, 2]\nexpect sucess 3\nclose\n' \
  >"$work/misspelt_step.txt"
printf 'invoke hello_plugin/methods sum [1, 2]\nexpect success 3\n' \
  >"$work/no_close.txt"
for row in "wrong_result|1 failed expectations|expectation failed" \
           "misspelt_step|exited with code 1|misspelt_step.txt:2" \
           "no_close|did not end within 3 s|scenario finished: 1 steps"; do
  IFS='|' read -r name problem detail <<<"$row"
  if cmake -DAPP="$plugin/build/hello_plugin_example" \
      -DSCENARIO="$work/$name.txt" -DNAME="$name" \
      -DWORK_DIR="$work/driver/$name" -DTIME_LIMIT=3 -P "$driver" \
      >"$logs/driver-$name.log" 2>&1; then
    fail "the scenario test passed $name.txt"
  fi
  tr -s ' \n' ' ' <"$logs/driver-$name.log" | grep -q -- "$problem" &&
    grep -q -- "$detail" "$logs/driver-$name.log" ||
    fail "$name.txt failed without \"$problem\" and \"$detail\"" \
         "(log: $logs/driver-$name.log)"
done
echo "a wrong result, a misspelt step and a missing close each fail"

echo "--- the same with AddressSanitizer and UndefinedBehaviorSanitizer"
t="$(now)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
step linux-asan.log "the plugin's tests under the sanitizers" \
  build_and_test "$plugin" "$plugin/build-asan" \
  -DCMAKE_PREFIX_PATH="$linux_sdk" -DHELLO_PLUGIN_SANITIZE=ON
show_time "Linux, sanitizers: built, tests passed" "$(seconds_since "$t")"

echo "--- the same plugin for Windows, its tests under Wine (beside the above)"
wait "$windows_job" ||
  fail "the plugin's build and tests for Windows under Wine" \
       "(log: $logs/windows.log)"
windows_time="$(cat "$logs/windows.milliseconds")"
[[ -f "$plugin/build-windows/hello_plugin.dll" ]] ||
  fail "the Windows build made no hello_plugin.dll"
grep -q 'DLL Name: hello_plugin.dll' \
  <(x86_64-w64-mingw32-objdump -p "$plugin/build-windows/hello_plugin_example.exe") ||
  fail "hello_plugin_example.exe does not import hello_plugin.dll"
grep -E '^ *[0-9]+/[0-9]+ Test' "$logs/windows.log" || true
show_time "Windows: created, built, tests passed under Wine" \
  "$((created + windows_time))"
# One plugin, one test, two platforms: the script side saw the same.
for transcript in "$plugin"/build/scenario_tests/*/transcript.txt; do
  test_name="$(basename "$(dirname "$transcript")")"
  if ! diff <(grep -E '^\[(script|plugin)\]' "$transcript") \
      <(tr -d '\r' <"$plugin/build-windows/scenario_tests/$test_name/transcript.txt" |
          grep -E '^\[(script|plugin)\]') >"$logs/$test_name.diff"; then
    fail "$test_name: the Linux and Windows transcripts differ" \
         "(diff: $logs/$test_name.diff)"
  fi
done
echo "the [script] and [plugin] lines of each test are the same on both"

echo "--- an app with the built-in Nimbus Core plugin, on both platforms"
t="$(now)"
step nimbus-linux.log "the Nimbus Core app on Linux" \
  build_and_test "$root/sdk/tests/nimbus_core_app" "$work/nimbus-linux" \
    -DCMAKE_PREFIX_PATH="$linux_sdk"
step nimbus-windows.log "the Nimbus Core app under Wine" \
  build_and_test "$root/sdk/tests/nimbus_core_app" "$work/nimbus-windows" \
    --toolchain "$toolchain" -DVIREO_WINE_STATE_DIR="$wine_state"
show_time "Nimbus Core app: built, tested on both platforms" \
  "$(seconds_since "$t")"

echo "--- the Linux SDK moved to another folder"
t="$(now)"
moved="$work/moved/vireo sdk"
mkdir -p "$(dirname "$moved")"
mv "$linux_sdk" "$moved"
# Whatever happens, the SDK goes back where the test command left it.
trap 'if [[ -d "$moved" ]]; then mv "$moved" "$linux_sdk"; fi' EXIT
step moved.log "the plugin against the moved Linux SDK" \
  build_and_test "$plugin" "$plugin/build-moved" -DCMAKE_PREFIX_PATH="$moved"
if grep -rqs --include=CMakeCache.txt "$linux_sdk" "$plugin/build-moved"; then
  fail "the build against the moved SDK still names $linux_sdk"
fi
mv "$moved" "$linux_sdk"
show_time "moved SDK: built, tests passed" "$(seconds_since "$t")"

rm -rf "$work"
show_time "SDK tests, all" "$(seconds_since "$started")"
