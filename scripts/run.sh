#!/usr/bin/env bash
# The main job: builds tavrin_app and runs one headless host session on the
# Win32 and engine stand-ins, printing its transcript: the window, the
# twelve plugins, the first frame, every channel call of the script side's
# scenario with its decoded request and reply, the heartbeat file the app
# core wrote, and the exit code.
#
# Arguments go to the program (and through it to the script side), e.g.
#   bash scripts/run.sh --scenario=/path/to/my_scenario.txt
#
# With --windows first, the same job on the program as it ships:
# tavrin_app.exe under Wine (scripts/run_windows.sh). With --installer,
# tavrin_app's Windows setup program is built and its path printed
# (scripts/run_installer.sh).
set -euo pipefail
source "$(dirname "$0")/step_failure.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ "${1:-}" == --windows ]]; then
  shift
  exec "$root/scripts/run_windows.sh" "$@"
fi
if [[ "${1:-}" == --installer ]]; then
  shift
  exec "$root/scripts/run_installer.sh" "$@"
fi
"$root/scripts/install_deps.sh" run
build="$root/build/release"
"$root/scripts/configure_build.sh" "$build" -DCMAKE_BUILD_TYPE=Release \
  -DHOST_BUILD_TESTS=OFF
cmake --build "$build" --target tavrin_app heartbeat_dump

# The session runs in a folder of its own inside the build tree: the
# configuration file the app core reads from the current directory is the
# example one, and the per-user data (the heartbeat file) stays here too.
session="$build/session"
rm -rf "$session"
mkdir -p "$session/user-data"
cp "$root/app_shell/nimbus-services.json" "$session/"

echo "session folder: $session"
echo "per-user data folder (XDG_DATA_HOME): $session/user-data"
echo
status=0
(cd "$session" && VIREO_TRANSCRIPT=1 XDG_DATA_HOME="$session/user-data" \
  "$build/app_shell/tavrin_app" "$@") || status=$?

echo
heartbeats="$session/user-data/nimbus-heartbeat"
if [[ -d "$heartbeats" ]]; then
  "$build/heartbeat/heartbeat_dump" "$heartbeats"
else
  echo "no heartbeat folder was written"
fi
echo
echo "tavrin_app exit code: $status"
exit "$status"
