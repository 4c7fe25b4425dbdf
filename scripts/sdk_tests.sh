#!/usr/bin/env bash
# sdk_tests.sh <linux-build-tree> <windows-build-tree>
# The plugin author's kit, as a plugin author meets it, from two build trees
# the test command has built (the normal tree and the Windows tree):
#   - installs the SDK of each (cmake --install --component sdk) in
#     build/sdk/linux and build/sdk/windows, and lists their files with
#     their sizes in build/sdk/files.txt (SDK_TESTS_OUT names another
#     folder than build/sdk);
#   - find_package with a version the SDK is not must fail with CMake's
#     own message;
#   - makes a plugin with the installed vireo-create-plugin in a folder
#     outside the source tree (under ${TMPDIR:-/tmp}), and builds it and
#     runs its tests (its scenarios and its GoogleTest unit test on the
#     test messenger), untouched: on Linux, on Linux again with
#     AddressSanitizer and UndefinedBehaviorSanitizer (VIREO_SANITIZE=
#     address), and with the Windows
#     SDK and its toolchain file, the tests under Wine, whose transcripts
#     must have the [script] and [plugin] lines of the Linux ones; the
#     example app's assets folder must hold the plugin's interface schema
#     on both platforms, for the scenarios written with its names;
#   - makes a second copy of the template, changed so that the plugin's
#     call to the script side is never answered (sdk/tests/pending_call),
#     and builds and tests it with the sanitizers and under Wine: the
#     plugin must hear that no answer came before it is destroyed;
#   - builds scenario tests that must fail (sdk/tests/scenario_failures) on
#     both platforms: a plugin that crashes (named as a crash, with its
#     signal or exception code), a wrong result, a misspelt step and a
#     scenario without 'close', each passing only with the failure its
#     EXPECT_FAILURE names, and scenario files made at build time that are
#     missing, which fail whatever is expected; on Linux also with the
#     sanitizers, where the crash is named by the sanitizer's report; and
#     on Linux, the calls of the SDK's functions that CMake must refuse,
#     each with its message (slips of a keyword named as such, a scenario
#     file that does not exist, two schemas of one file name for an app);
#   - makes the template's example app's setup program, whose bundle must
#     hold the schema too, and installs, upgrades, uninstalls it under Wine
#     (scripts/installer_tests.sh);
#   - builds an app with the built-in Nimbus Core plugin on both platforms
#     and runs its scenario (sdk/tests/nimbus_core_app); its assets folder
#     must hold the Nimbus Core plugin's schema;
#   - builds the installed example plugin with a window-procedure
#     delegate on both platforms (share/vireo/examples/window_watch, from
#     sdk/tests/window_watch), whose unit test sends window messages
#     through the test messenger and sees the delegate answer them;
#   - builds a plugin whose interface is generated from a schema with
#     vireo_add_hostapi (sdk/tests/typed_interface) on both platforms, its
#     unit test playing the script side through the test messenger;
#   - moves the Linux SDK to another folder and builds and tests the plugin
#     against it there, then moves it back.
# Prints how long each part took. A failure stops the script with one line
# naming what failed and where its log is.
# What it makes stays in build/sdk (the SDKs, the projects' folders and
# build trees, the Wine prefix) for the next run, which builds only what
# changed: the SDKs are installed over the last ones (a file that did not
# change keeps its time, one no longer installed goes), and a new plugin
# from the template replaces only the files of the last one that differ.
set -euo pipefail
source "$(dirname "$0")/step_failure.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"
(($# == 2)) || {
  echo "usage: sdk_tests.sh <linux-build-tree> <windows-build-tree>" >&2
  exit 2
}
linux_tree="$(realpath -m "$1")"
windows_tree="$(realpath -m "$2")"
# Another folder lets two runs (of two people's changes) go side by side.
out="$(realpath -m "${SDK_TESTS_OUT:-$root/build/sdk}")"
linux_sdk="$out/linux"
windows_sdk="$out/windows"
logs="$out/logs"
toolchain="$windows_sdk/share/vireo/mingw-w64-x86_64.cmake"
rm -rf "$logs"
mkdir -p "$logs"
# Outside the source tree, as an author's project is.
work="$out/work"
mkdir -p "$work"
plugin="$work/hello_plugin"
# The Wine prefix of the Windows tests, shared by the projects.
wine_state="$work/wine"

fail() {
  echo "SDK tests: $* (projects: $work)" >&2
  exit 1
}
# Installs the SDK of <tree> into <prefix>, over what is there: the files
# that did not change keep their times, so the projects built against it
# rebuild only what changed; files no longer installed are removed.
install_sdk() {  # <tree> <prefix>
  local tree="$1" prefix="$2" listing
  listing="$(cmake --install "$tree" --component sdk --prefix "$prefix")" ||
    { echo "$listing"; return 1; }
  echo "$listing"
  # What this install wrote or found up to date, as it says.
  comm -23 <(find "$prefix" \( -type f -o -type l \) | LC_ALL=C sort) \
    <(sed -n -E 's/^-- (Installing|Up-to-date): //p' <<<"$listing" |
        sed 's#/\./#/#g' | LC_ALL=C sort) |
    while IFS= read -r stale; do rm -f "$stale"; done
  find "$prefix" -mindepth 1 -type d -empty -delete
}
# Makes <folder> hold exactly the files of <new> (build trees, build*/,
# aside), replacing only those that differ, so that an unchanged source
# keeps its time and is not compiled again.
sync_project() {  # <new> <folder>
  local new="$1" folder="$2" file
  mkdir -p "$folder"
  (cd "$new" && find . -type f) | while IFS= read -r file; do
    if ! cmp -s "$new/$file" "$folder/$file"; then
      mkdir -p "$(dirname "$folder/$file")"
      cp "$new/$file" "$folder/$file"
    fi
  done
  (cd "$folder" && find . -path './build*' -prune -o -type f -print) |
    while IFS= read -r file; do
      [[ -e "$new/$file" ]] || rm -f "$folder/$file"
    done
  rm -rf "$new"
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
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
}
# The changed copy's own test only, and only what it needs (its app): the
# rest is the template's, tested above.
build_and_test_never_answered() {  # <build> [cmake options...]
  local build="$1"
  shift
  cmake -S "$pending" -B "$build" -G Ninja "$@" &&
    cmake --build "$build" --target pending_call_example &&
    ctest --test-dir "$build" --output-on-failure -R never_answered
}

echo "--- installing the SDKs"
t="$(now)"
# A move that a failed run did not undo comes back first.
if [[ -d "$work/moved/vireo sdk" ]]; then
  if [[ -d "$linux_sdk" ]]; then
    rm -rf "$work/moved/vireo sdk"
  else
    mv "$work/moved/vireo sdk" "$linux_sdk"
  fi
fi
step install-linux.log "installing the Linux SDK from $linux_tree" \
  install_sdk "$linux_tree" "$linux_sdk"
step install-windows.log "installing the Windows SDK from $windows_tree" \
  install_sdk "$windows_tree" "$windows_sdk"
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
rm -rf "$work/new"
step create.log "vireo-create-plugin" \
  "$linux_sdk/bin/vireo-create-plugin" hello_plugin "$work/new/hello_plugin"
sync_project "$work/new/hello_plugin" "$plugin"
created="$(seconds_since "$t")"

# A second copy of the template, changed so that the plugin's question to
# the script side is never answered and its callback captures the plugin
# (sdk/tests/pending_call): built with the sanitizers on Linux and for
# Windows, its scenario must pass and the plugin must hear that no answer
# came ("channel-error") before it is destroyed.
pending="$work/pending_call"
make_pending_call_plugin() {
  local changes="$root/sdk/tests/pending_call"
  local new="$work/new/pending_call"
  local source="$new/src/pending_call.cc"
  rm -rf "$new"
  "$linux_sdk/bin/vireo-create-plugin" pending_call "$new" &&
    sed -i \
      -e "/callbacks_.ShouldPublish(summary, \[this, summary\]/r $changes/ask.inc" \
      -e "/vireo::EventChannel<> events_;/r $changes/members.inc" \
      -e 's|^#include <string>$|&\n#include <iostream>|' "$source" &&
    grep -q 'question answered' "$source" && grep -q '~PendingCall()' "$source" &&
    cp "$changes/never_answered.txt" "$new/scenarios/" &&
    echo 'vireo_add_scenario_test(NAME pending_call_never_answered' \
      'APP pending_call_example SCENARIO scenarios/never_answered.txt)' \
      >>"$new/CMakeLists.txt" &&
    sync_project "$new" "$pending"
}
# The plugin's lines on stderr in a build's never-answered test: the
# answer, then the plugin's end.
check_pending_call() {  # <build>
  local errors="$1/scenario_tests/pending_call_never_answered/errors.txt"
  [[ "$(tr -d '\r' <"$errors" | grep '^\[pending_call\]')" == \
     "$(printf '%s\n' '[pending_call] question answered: channel-error' \
                       '[pending_call] destroyed')" ]] ||
    fail "the never-answered call did not reach the plugin before its end" \
         "($errors)"
}
# vireo-wine with VIREO_WINE_DISPLAY: the example app shown on a display
# the caller started, where Wine draws the window's frame and caption on
# its desktop, so the app's X window is larger than its 960 x 600 client
# area; a picture of it is kept in the logs. The scenario only closes the
# window, and VIREO_CLOSE_DELAY, the app's own way of showing a session's
# end, keeps it on the screen that long for the picture: the test goes on
# as soon as the window has its frame.
picture_on_own_display() {
  local folder="$work/own-display" display geometry=""
  mkdir -p "$folder"
  printf 'close\n' >"$folder/close.txt"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp \
    3>"$folder/display" >"$folder/xvfb.log" 2>&1 </dev/null &
  local xvfb=$!
  for _ in $(seq 100); do [[ -s "$folder/display" ]] && break; sleep 0.1; done
  display=":$(tr -d '\n' <"$folder/display")"
  (cd "$plugin/build-windows" &&
    VIREO_WINE_DISPLAY="$display" VIREO_TRANSCRIPT=1 VIREO_CLOSE_DELAY=8000 \
      "$windows_sdk/bin/vireo-wine" session "$wine_state" \
      hello_plugin_example.exe "--scenario=Z:${folder//\//\\}\\close.txt") \
    >"$folder/transcript.txt" 2>&1 &
  local app=$!
  window_geometry() {
    xwininfo -display "$display" -root -tree 2>/dev/null |
      awk 'index($0, "\"HelloPlugin Example\": (\"hello_plugin_example.exe\"") {
             for (i = 1; i <= NF; ++i)
               if ($i ~ /^[0-9]+x[0-9]+\+/) { print $i; exit } }' || true
  }
  framed() {  # <geometry>: larger than the client area on both sides
    local size="${1%%+*}"
    [[ -n "$1" ]] && ((${size%x*} > 960 && ${size#*x} > 620))
  }
  # The window as it ends up: an app sized by its client area is resized
  # once after it is made.
  for _ in $(seq 300); do
    geometry="$(window_geometry)"
    framed "$geometry" && break
    sleep 0.1
  done
  import -display "$display" -window root "$logs/own-display.png" || true
  wait "$app" || { kill "$xvfb"; echo "the app failed on $display"; return 1; }
  kill "$xvfb"
  echo "window on $display: $geometry (picture: $logs/own-display.png)"
  framed "$geometry" || {
    echo "the window is \"$geometry\": no frame and caption around the" \
         "960 x 600 client area"
    return 1
  }
}
step create-pending-call.log "the changed copy of the template" \
  make_pending_call_plugin
# The Windows builds and their tests under Wine run beside the Linux steps
# below, since much of their time is Wine starting; they are waited for,
# and shown, after them. The example app's setup program is tested in a
# Wine prefix of its own, so that test runs beside the other Wine tests
# once the app is built.
t="$(now)"
(
  step windows.log "the plugin's build and tests for Windows under Wine" \
    build_and_test "$plugin" "$plugin/build-windows" --toolchain "$toolchain" \
      -DVIREO_WINE_STATE_DIR="$wine_state"
  seconds_since "$t" >"$logs/windows.milliseconds"
  step wine-display.log "the example app on a display of one's own, pictured" \
    picture_on_own_display
  (
    t="$(now)"
    step installer-build.log "the example app's setup program" \
      cmake --build "$plugin/build-windows" \
        --target hello_plugin_example_installer
    step installer.log "the example app's setup program under Wine" \
      "$root/scripts/installer_tests.sh" \
        "$plugin/build-windows/hello_plugin_example_installer" \
        "$work/installer" "HelloPlugin Example" 960x600
    seconds_since "$t" >"$logs/installer.milliseconds"
  ) &
  installer_job=$!
  step pending-call-windows.log "the never-answered call under Wine" \
    build_and_test_never_answered "$pending/build-windows" \
      --toolchain "$toolchain" -DVIREO_WINE_STATE_DIR="$wine_state"
  check_pending_call "$pending/build-windows"
  step failures-windows.log "the scenario tests that must fail, under Wine" \
    build_and_test "$root/sdk/tests/scenario_failures" "$work/failures-windows" \
      --toolchain "$toolchain" -DVIREO_WINE_STATE_DIR="$wine_state"
  step nimbus-windows.log "the Nimbus Core app under Wine" \
    build_and_test "$root/sdk/tests/nimbus_core_app" "$work/nimbus-windows" \
      --toolchain "$toolchain" -DVIREO_WINE_STATE_DIR="$wine_state"
  step typed-interface-windows.log \
    "the plugin with a generated interface, its unit test under Wine" \
    build_and_test "$root/sdk/tests/typed_interface" "$work/typed-windows" \
      --toolchain "$toolchain" -DVIREO_WINE_STATE_DIR="$wine_state"
  step window-watch-windows.log \
    "the window-message plugin's unit test under Wine" \
    build_and_test "$windows_sdk/share/vireo/examples/window_watch" \
      "$work/window-watch-windows" \
      --toolchain "$toolchain" -DVIREO_WINE_STATE_DIR="$wine_state"
  wait "$installer_job"
) &
windows_job=$!
trap 'kill "$windows_job" 2>/dev/null || true' EXIT
t="$(now)"
step linux.log "the plugin's build and tests on Linux" \
  build_and_test "$plugin" "$plugin/build" -DCMAKE_PREFIX_PATH="$linux_sdk"
linux_time="$(seconds_since "$t")"
grep -E '^ *[0-9]+/[0-9]+ Test' "$logs/linux.log" || true
# The template's unit test is among them.
grep -Eq 'hello_plugin_test \.+ +Passed' "$logs/linux.log" ||
  fail "the template's unit test did not pass on Linux (log: $logs/linux.log)"
show_time "Linux: created, built, tests passed" \
  "$((created + linux_time))"

# The plugin library is a load-time import of the app.
grep -q 'NEEDED.*\[libhello_plugin.so\]' \
  <(readelf -d "$plugin/build/hello_plugin_example") ||
  fail "hello_plugin_example does not import libhello_plugin.so"

# An app's assets folder (or its bundle's) holds each interface schema of
# its plugins as it was given, where the engine reads them.
check_schema() {  # <schema> <assets folder>
  cmp -s "$1" "$2/$(basename "$1")" ||
    fail "$2 does not hold the schema $1"
}
check_schema "$plugin/schemas/hello_plugin_interface.hostapi" \
  "$plugin/build/data/vireo_assets"

echo "--- scenario tests that must fail, and calls CMake must refuse"
t="$(now)"
failures="$work/failures-linux"
step failures-linux.log "the scenario tests that must fail, on Linux" \
  build_and_test "$root/sdk/tests/scenario_failures" "$failures" \
    -DCMAKE_PREFIX_PATH="$linux_sdk"
# What the driver said of each: the crash named as a crash, and so on.
show_failures() {  # <build>
  local said
  said="$(grep -hoE '[a-z_]+: [a-z_]+\.txt: .* \(failed as it must\)' \
    "$1/Testing/Temporary/LastTest.log")" ||
    fail "no must-fail test in $1 said how it failed"
  sed 's/^/  /' <<<"$said"
}
show_failures "$failures"
# Each case of the project's BAD_CALL, with the words of its refusal: the
# function, the argument, and for a slip the keyword it resembles, wherever
# it stands (after a list keyword too).
bad_calls=(
  "unknown_argument|vireo_add_scenario_test(bad): unknown argument WILL_FAIL (a scenario that must fail: EXPECT_FAILURE \"<regex>\"; known arguments: NAME, APP, SCENARIO, TIMEOUT, EXPECT_FAILURE)"
  "library_app|APP crashing_plugin is a shared library, not an executable"
  "short_timeout|TIMEOUT 9 is below 10 seconds"
  "empty_expectation|vireo_add_scenario_test(bad): EXPECT_FAILURE has no value"
  "missing_scenario|vireo_add_scenario_test(bad): SCENARIO $root/sdk/tests/scenario_failures/no_such.txt does not exist"
  "plugin_keyword|vireo_add_plugin(bad): unknown argument REGISTER_FUNCTON, most likely a misspelt REGISTER_FUNCTION (known arguments: NAME, REGISTER_FUNCTION, then the sources)"
  "app_keyword|vireo_add_app(bad): unknown argument PLUGIN, most likely a misspelt PLUGINS"
  "typo_in_window_size|vireo_add_app(bad): unknown argument ICN, most likely a misspelt ICON"
  "typo_in_plugins|vireo_add_app(bad): unknown argument DEFAULT_SCENARO, most likely a misspelt DEFAULT_SCENARIO"
  "typo_in_sources|vireo_add_plugin_test(bad): unknown argument TIMEOUTT, most likely a misspelt TIMEOUT (known arguments: PLUGINS, SOURCES, TIMEOUT)"
  "installer_keyword|vireo_add_installer(crashing_app): unknown argument USERDATA, most likely a misspelt USER_DATA (known arguments: FILES, USER_DATA, INSTALL_FOLDER, OUTPUT_NAME)"
  "hostapi_keyword|vireo_add_hostapi(crashing_plugin): unknown argument COMPARE_WIHT, most likely a misspelt COMPARE_WITH (known arguments: SCHEMA, COMPARE_WITH)"
  "missing_schema|vireo_add_hostapi(crashing_plugin): SCHEMA $root/sdk/tests/scenario_failures/no_such.hostapi does not exist"
  "duplicate_schema|vireo_add_app(bad): two schemas named probe.hostapi would be one file in the app's assets folder: $root/sdk/tests/scenario_failures/probe.hostapi (of crashing_plugin) and $work/failures-bad/probe.hostapi (of other_plugin)"
  "duplicate_nimbus_schema|vireo_add_app(bad): two schemas named nimbus_core_interface.hostapi would be one file in the app's assets folder: $linux_sdk/share/vireo/schemas/nimbus_core_interface.hostapi (of NIMBUS_CORE) and $work/failures-bad/nimbus_core_interface.hostapi (of crashing_plugin)"
  "sanitizer|VIREO_SANITIZE=thread is not a sanitizer the SDK knows")
# One cache for all: the compiler is looked at once.
rm -f "$work/failures-bad/CMakeCache.txt"
for row in "${bad_calls[@]}"; do
  IFS='|' read -r bad message <<<"$row"
  options=(-DBAD_CALL="$bad" -UVIREO_SANITIZE)
  [[ "$bad" != sanitizer ]] || options=(-UBAD_CALL -DVIREO_SANITIZE=thread)
  if cmake -S "$root/sdk/tests/scenario_failures" -B "$work/failures-bad" \
      -G Ninja -DCMAKE_PREFIX_PATH="$linux_sdk" "${options[@]}" \
      >"$logs/bad-$bad.log" 2>&1; then
    fail "CMake accepted the bad call $bad (log: $logs/bad-$bad.log)"
  fi
  tr -s ' \n' ' ' <"$logs/bad-$bad.log" | grep -qF -- "$message" ||
    fail "the bad call $bad was refused without \"$message\"" \
         "(log: $logs/bad-$bad.log)"
done
show_time "must-fail scenarios on Linux; ${#bad_calls[@]} bad calls refused" \
  "$(seconds_since "$t")"

echo "--- the same with AddressSanitizer and UndefinedBehaviorSanitizer"
t="$(now)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
step linux-asan.log "the plugin's tests under the sanitizers" \
  build_and_test "$plugin" "$plugin/build-asan" \
  -DCMAKE_PREFIX_PATH="$linux_sdk" -DVIREO_SANITIZE=address
step pending-call-asan.log "the never-answered call under the sanitizers" \
  build_and_test_never_answered "$pending/build-asan" \
  -DCMAKE_PREFIX_PATH="$linux_sdk" -DVIREO_SANITIZE=address
check_pending_call "$pending/build-asan"
# The crashing plugin under the sanitizers: its fault is named by the
# sanitizer's report, and the other must-fail tests fail as they must.
step failures-asan.log "the scenario tests that must fail, under the sanitizers" \
  build_and_test "$root/sdk/tests/scenario_failures" "$work/failures-asan" \
  -DCMAKE_PREFIX_PATH="$linux_sdk" -DVIREO_SANITIZE=address
show_failures "$work/failures-asan"
show_time "Linux, sanitizers: built, tests passed" "$(seconds_since "$t")"

# The other projects' Linux builds, while the Wine tests run.
step nimbus-linux.log "the Nimbus Core app on Linux" \
  build_and_test "$root/sdk/tests/nimbus_core_app" "$work/nimbus-linux" \
    -DCMAKE_PREFIX_PATH="$linux_sdk"
step typed-interface-linux.log \
  "the plugin with a generated interface, its unit test on Linux" \
  build_and_test "$root/sdk/tests/typed_interface" "$work/typed-linux" \
    -DCMAKE_PREFIX_PATH="$linux_sdk"
step window-watch-linux.log "the window-message plugin's unit test on Linux" \
  build_and_test "$linux_sdk/share/vireo/examples/window_watch" \
    "$work/window-watch-linux" \
    -DCMAKE_PREFIX_PATH="$linux_sdk"

echo "--- the same plugin for Windows, its tests under Wine (beside the above)"
wait "$windows_job" ||
  fail "the plugin's Windows builds and tests under Wine" \
       "(logs: $logs)"
windows_time="$(cat "$logs/windows.milliseconds")"
[[ -f "$plugin/build-windows/hello_plugin.dll" ]] ||
  fail "the Windows build made no hello_plugin.dll"
check_schema "$plugin/schemas/hello_plugin_interface.hostapi" \
  "$plugin/build-windows/data/vireo_assets"
grep -q 'DLL Name: hello_plugin.dll' \
  <(x86_64-w64-mingw32-objdump -p "$plugin/build-windows/hello_plugin_example.exe") ||
  fail "hello_plugin_example.exe does not import hello_plugin.dll"
grep -E '^ *[0-9]+/[0-9]+ Test' "$logs/windows.log" || true
grep -Eq 'hello_plugin_test \.+ +Passed' "$logs/windows.log" ||
  fail "the template's unit test did not pass under Wine" \
       "(log: $logs/windows.log)"
show_failures "$work/failures-windows"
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
# The example app asks for a client area of 960 x 600 (WINDOW_SIZE): the
# view ends up that size on both, as the transcript's last view line says.
for build in build build-windows; do
  transcript="$plugin/$build/scenario_tests/hello_plugin_success/transcript.txt"
  view_line="$(tr -d '\r' <"$transcript" |
    grep -E '^\[engine\] view (created|resized) ' | tail -n 1)"
  [[ "$view_line" == "[engine] view "*" (960 x 600 physical pixels"* ]] ||
    fail "the example app's view ends up as \"$view_line\", not 960 x 600" \
         "($transcript)"
done
echo "the example app's view ends up 960 x 600 on both"

echo "--- the example app's setup program, installed under Wine (beside the above)"
grep -E '^( +[A-Za-z(]|setup program)' "$logs/installer.log" || true
check_schema "$plugin/schemas/hello_plugin_interface.hostapi" \
  "$plugin/build-windows/hello_plugin_example_bundle/data/vireo_assets"
show_time "example app: setup program made, installed, uninstalled" \
  "$(cat "$logs/installer.milliseconds")"

echo "--- an app with the built-in Nimbus Core plugin, on both platforms"
echo "built and tested on Linux and under Wine (beside the above)"
for build in nimbus-linux nimbus-windows; do
  check_schema "$linux_sdk/share/vireo/schemas/nimbus_core_interface.hostapi" \
    "$work/$build/data/vireo_assets"
done
echo "the Nimbus Core plugin's schema in the assets folder of both"

echo "--- a plugin's window-procedure delegate, unit-tested on both platforms"
for platform in linux windows; do
  grep -Eq 'window_watch_test \.+ +Passed' \
    "$logs/window-watch-$platform.log" ||
    fail "the window-message test did not pass on $platform" \
         "(log: $logs/window-watch-$platform.log)"
done
echo "the delegate answered on both platforms"

echo "--- a plugin with an interface generated from a schema, on both platforms"
for platform in linux windows; do
  grep -Eq 'greeter_test \.+ +Passed' \
    "$logs/typed-interface-$platform.log" ||
    fail "the generated interface's unit test did not pass on $platform" \
         "(log: $logs/typed-interface-$platform.log)"
done
echo "its unit test passed on both platforms"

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

show_time "SDK tests, all" "$(seconds_since "$started")"
