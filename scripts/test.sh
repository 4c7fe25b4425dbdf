#!/usr/bin/env bash
# Builds and runs the whole test suite: a normal build (which also builds the
# benchmarks), an AddressSanitizer + UndefinedBehaviorSanitizer build with
# every test and every fuzz target, a ThreadSanitizer build of the threaded
# tests, a short run of every fuzz target, the Windows build with its
# tests, its session and a picture of its window under Wine, and the plugin
# SDK of both trees with a plugin made from its template, built and tested
# on Linux and under Wine. Any failure or sanitizer report fails the run.
#
# Where the time goes is the compiling, so the trees are built to compile
# quickly: line tables only for debug information (enough for file and line
# in every sanitizer report and backtrace), lld as the linker (HOST_LINKER),
# clang at -O0 for the sanitizer trees (it compiles there in less than half
# of g++'s time; the normal tree and the Windows tree stay g++), the fuzz
# targets in the AddressSanitizer tree rather than a tree of their own (the
# libraries they read carry the fuzzer's coverage instrumentation, the test
# programs do not), one precompiled header for the test programs, and -Og
# for the test programs of the optimised trees (cmake/project_helpers.cmake).
# HOST_CCACHE=1 puts ccache in front of the compilers
# (scripts/compiler_cache.sh); CI's fresh roots do so.
#
# The Windows tree is built and checked under Wine in a lane of its own,
# beside the Linux trees, from the start: much of its time is Wine starting
# processes, which leaves the cores to the Linux builds. Its output goes to
# build/windows-lane.log and is shown when the lane is joined, at the end.
# The Linux build its session step needs is the normal tree, which the two
# lanes take turns at (a lock beside the tree). The plugin SDK's tests need
# only the normal tree and the Windows tree built: they run in a third lane
# (build/sdk-lane.log) that starts once both are, beside the sanitizer
# trees and the fuzz runs.
#
# The libraries and the test programs are unity builds (a library's files,
# and a folder's tests, compiled as one unit), and each folder's tests are
# one program that ctest runs once per test file
# (cmake/project_helpers.cmake).
#
# FUZZ_SECONDS sets the length of each fuzz run (default 20); the fuzz runs
# go two at a time, one a core.
set -euo pipefail
source "$(dirname "$0")/step_failure.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
fuzz_seconds="${FUZZ_SECONDS:-20}"

# Each step's time, for the summary at the end.
step_times=()
step_name=""
step_start=$SECONDS
step() {
  check_lanes
  if [[ -n "$step_name" ]]; then
    step_times+=("$(printf '%6ds  %s' $((SECONDS - step_start)) "$step_name")")
  fi
  step_name="$*"
  step_start=$SECONDS
  echo; echo "=== $*"
}

# The lanes beside the Linux steps: the Windows lane (started with the
# normal build, below) and the SDK lane (started after it). Each runs in a
# process group of its own, so that a failure here ends it (and the Wine
# processes it started) too, and prints its time as its last line.
declare -A lane_pid=() lane_log=() lane_status=()
lane_order=()
start_lane() {  # <name> <log> <command...>
  local name="$1" log="$2"
  shift 2
  setsid bash -c 'exec 9>&-; "$@"; status=$?; echo "lane time: ${SECONDS}s"; exit $status' \
    "$name" "$@" >"$log" 2>&1 &
  lane_pid[$name]=$!
  lane_log[$name]="$log"
  lane_order+=("$name")
}
# Waits for a lane once; a lane that failed ends the run with its output.
join_lane() {  # <name>
  local name="$1" status=0
  [[ -z "${lane_status[$name]:-}" ]] || return 0
  wait "${lane_pid[$name]}" || status=$?
  lane_status[$name]=$status
  if ((status != 0)); then
    cat "${lane_log[$name]}"
    echo "test.sh: the $name lane failed with exit status $status (log: ${lane_log[$name]})" >&2
    exit 1
  fi
}
# Between steps: a lane that has ended is joined at once, so that a failed
# one ends the run there and then.
check_lanes() {
  local name
  for name in "${lane_order[@]}"; do
    kill -0 "${lane_pid[$name]}" 2>/dev/null || join_lane "$name"
  done
}
stop_lanes() {
  local name
  for name in "${lane_order[@]}"; do
    if kill -0 "${lane_pid[$name]}" 2>/dev/null; then
      kill -TERM -- "-${lane_pid[$name]}" 2>/dev/null || true
    fi
  done
}
lane_time() {  # <name>
  sed -n 's/^lane time: \([0-9]*\)s$/\1/p' "${lane_log[$1]}"
}

step "installing the build and test tools"
"$root/scripts/install_deps.sh" run test windows

line_tables=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
             "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
             "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

step "normal build, tests and benchmarks (the Windows lane starts)"
mkdir -p "$root/build"
# The normal tree is configured before the Windows lane starts, so that the
# lane's session step finds it with the benchmarks on; the lock keeps the
# lane's build of it from running beside this one.
exec 9>"$root/build/test.lock"
flock 9
"$root/scripts/configure_build.sh" "$root/build/test" "${line_tables[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOST_BUILD_BENCHMARKS=ON

# The lane marks its tree built (for the SDK lane); never a marker of an
# earlier run.
rm -f "$root/build/windows/tree-built"
start_lane Windows "$root/build/windows-lane.log" \
  "$root/scripts/windows_tests.sh" "$root/build/windows"
trap stop_lanes EXIT

cmake --build "$root/build/test" -j "$jobs"
ctest --test-dir "$root/build/test" --output-on-failure -j "$jobs"
flock -u 9
exec 9>&-

# The SDK lane waits for the Windows tree (the Windows lane's marker), then
# tests the plugin SDK of both trees.
start_lane SDK "$root/build/sdk-lane.log" bash -c '
  until [[ -f "$1" ]]; do
    kill -0 "$2" 2>/dev/null ||
      { echo "the Windows lane ended before the Windows tree was built"; exit 1; }
    sleep 2
  done
  exec "$3" "$4" "$5"' sdk-lane "$root/build/windows/tree-built" \
  "${lane_pid[Windows]}" "$root/scripts/sdk_tests.sh" "$root/build/test" \
  "$root/build/windows"

step "AddressSanitizer + UndefinedBehaviorSanitizer, with the fuzz targets"
"$root/scripts/configure_build.sh" "$root/build/asan" "${line_tables[@]}" \
  "${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DHOST_SANITIZE=address \
  -DHOST_BUILD_FUZZERS=ON
cmake --build "$root/build/asan" -j "$jobs" --target all fuzzers
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"

step "ThreadSanitizer (threaded tests)"
"$root/scripts/configure_build.sh" "$root/build/tsan" "${line_tables[@]}" \
  "${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DHOST_SANITIZE=thread
cmake --build "$root/build/tsan" -j "$jobs" --target tsan_tests
# TSan's shadow memory needs the classic address-space layout on kernels
# with high mmap randomisation.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  setarch "$(uname -m)" -R \
  ctest --test-dir "$root/build/tsan" --output-on-failure -j "$jobs" -L tsan

step "fuzz targets (${fuzz_seconds}s each, ${jobs} at a time)"
# One fuzz run; prints one line, and on failure the end of its log.
run_fuzzer() {  # <fuzzer>
  local fuzzer="$1" name seeds=()
  name="$(basename "$fuzzer")"
  local corpus="$root/build/asan/corpus/$name" log="$root/build/asan/$name.log"
  mkdir -p "$corpus"
  if [[ -d "$root/fuzz/seeds/$name" ]]; then seeds=("$root/fuzz/seeds/$name"); fi
  if ! "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 \
      "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    { tail -n 80 "$log"; echo "fuzz target $name failed (log: $log)"; } >&2
    return 1
  fi
  echo "--- $name: $(tail -n 1 "$log")"
}
# In a subshell of its own, whose only background jobs are the runs (not
# the Windows lane). Prints how many failed, and fails if any did.
run_fuzzers() (
  failures=0
  for fuzzer in "$root"/build/asan/fuzz/*_fuzz; do
    [[ -x "$fuzzer" ]] || continue
    while (($(jobs -rp | wc -l) >= jobs)); do
      wait -n || failures=$((failures + 1))
    done
    run_fuzzer "$fuzzer" &
  done
  while (($(jobs -rp | wc -l) > 0)); do
    wait -n || failures=$((failures + 1))
  done
  if ((failures > 0)); then
    echo "test.sh: $failures fuzz target(s) failed (their logs are named above)" >&2
    exit 1
  fi
)
run_fuzzers || exit 1

step "Windows build, tests under Wine (the lane's output; it ran from the start)"
join_lane Windows
cat "${lane_log[Windows]}"

step "the plugin SDK: installed, a plugin from its template, on Linux and under Wine (the lane's output; it ran beside the steps above)"
join_lane SDK
cat "${lane_log[SDK]}"

step "all tests passed"
echo "time per step:"
printf '%s\n' "${step_times[@]}"
printf '%6ss  the Windows lane, from the normal build on, beside the steps above\n' \
  "$(lane_time Windows)"
printf '%6ss  the SDK lane, from the normal tests on, beside the steps above\n' \
  "$(lane_time SDK)"
printf '%6ds  in all\n' "$SECONDS"
