#!/usr/bin/env bash
# configure_build.sh <build-dir> [cmake options...]
# Configures a Ninja build tree once; later runs reuse it. With
# HOST_CCACHE=1 the compiler cache goes in front of the compilers
# (scripts/compiler_cache.sh).
set -euo pipefail
source "$(dirname "$0")/step_failure.sh"
source "$(dirname "$0")/compiler_cache.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
if [[ ! -f "$dir/build.ninja" ]]; then
  mapfile -t cache_options < <(compiler_cache_options "$root")
  cmake -S "$root" -B "$dir" -G Ninja "${cache_options[@]}" "$@"
fi
