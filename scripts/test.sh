#!/usr/bin/env bash
# Builds and runs the whole test suite: a normal build (which also builds the
# benchmarks), an AddressSanitizer + UndefinedBehaviorSanitizer build, a
# ThreadSanitizer build of the threaded tests, a short run of every fuzz
# target, and the Windows build with its tests, its session and a picture
# of its window under Wine. Any failure or sanitizer report fails the run.
#
# FUZZ_SECONDS sets the length of each fuzz run (default 20).
set -euo pipefail
source "$(dirname "$0")/step_failure.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install_deps.sh" run test windows
jobs="$(nproc)"
fuzz_seconds="${FUZZ_SECONDS:-20}"

step() { echo; echo "=== $* ==="; }

step "normal build, tests and benchmarks"
"$root/scripts/configure_build.sh" "$root/build/test" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOST_BUILD_BENCHMARKS=ON
cmake --build "$root/build/test" -j "$jobs"
ctest --test-dir "$root/build/test" --output-on-failure -j "$jobs"

step "AddressSanitizer + UndefinedBehaviorSanitizer"
"$root/scripts/configure_build.sh" "$root/build/asan" \
  -DCMAKE_BUILD_TYPE=Debug -DHOST_SANITIZE=address
cmake --build "$root/build/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"

step "ThreadSanitizer (threaded tests)"
"$root/scripts/configure_build.sh" "$root/build/tsan" \
  -DCMAKE_BUILD_TYPE=Debug -DHOST_SANITIZE=thread
cmake --build "$root/build/tsan" -j "$jobs" --target tsan_tests
# TSan's shadow memory needs the classic address-space layout on kernels
# with high mmap randomisation.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  setarch "$(uname -m)" -R \
  ctest --test-dir "$root/build/tsan" --output-on-failure -j "$jobs" -L tsan

step "fuzz targets (${fuzz_seconds}s each)"
"$root/scripts/configure_build.sh" "$root/build/fuzz" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DHOST_SANITIZE=address \
  -DHOST_BUILD_TESTS=OFF -DHOST_BUILD_FUZZERS=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
cmake --build "$root/build/fuzz" -j "$jobs" --target fuzzers
for fuzzer in "$root"/build/fuzz/fuzz/*_fuzz; do
  [[ -x "$fuzzer" ]] || continue
  name="$(basename "$fuzzer")"
  corpus="$root/build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  if [[ -d "$root/fuzz/seeds/$name" ]]; then seeds=("$root/fuzz/seeds/$name"); fi
  log="$root/build/fuzz/$name.log"
  echo "--- $name"
  if ! "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 \
      "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz target $name failed"
    exit 1
  fi
  tail -n 1 "$log"
done

step "Windows build, tests under Wine"
"$root/scripts/windows_tests.sh" "$root/build/windows"

step "all tests passed"
