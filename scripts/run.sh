#!/usr/bin/env bash
# Builds the host and runs its main job.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install_deps.sh"
build="$root/build/release"
"$root/scripts/configure_build.sh" "$build" -DCMAKE_BUILD_TYPE=Release \
  -DHOST_BUILD_TESTS=OFF
cmake --build "$build" --target channel_round_trip_demo
"$build/messaging/channel_round_trip_demo" "$@"
