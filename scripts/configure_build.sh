#!/usr/bin/env bash
# configure_build.sh <build-dir> [cmake options...]
# Configures a Ninja build tree once; later runs reuse it.
set -euo pipefail
source "$(dirname "$0")/step_failure.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
if [[ ! -f "$dir/build.ninja" ]]; then
  cmake -S "$root" -B "$dir" -G Ninja "$@"
fi
