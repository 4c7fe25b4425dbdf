#!/usr/bin/env bash
# run_windows.sh [arguments for the program...]  (bash scripts/run.sh --windows)
# The main job on the program as it ships: builds tavrin_app.exe for Windows
# (Release, in build/windows-release, with the Windows FlatBuffers library
# of scripts/windows_flatbuffers.sh), installs its bundle, and runs it under
# Wine on a virtual desktop of its own, in a session folder with the example
# configuration file and the session transcript switched on. Prints what
# the Linux run prints (the transcript, the heartbeat files the app core
# wrote, decoded by the Linux heartbeat_dump, and the exit code) and the
# path of a picture of the window taken while the session ran.
#
# Arguments reach the program; in --scenario=<path> and in VIREO_RECORD a
# Linux path is turned into the Windows form first. The builds, the Wine
# prefix and the display's settings are kept for the next run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/windows-release"
linux_build="$root/build/release"
logs="$build/logs"
mkdir -p "$logs"

fail() { echo "run.sh --windows: $*" >&2; exit 1; }

# Each step's output goes to its log; a failure stops the run with one line.
quietly() {  # <log> <what failed> <command...>
  local log="$logs/$1" what="$2"
  shift 2
  "$@" >"$log" 2>&1 || fail "$what (log: $log)"
}

"$root/scripts/install_deps.sh" run windows ||
  fail "the packages of the run and windows groups could not be installed"

echo "building tavrin_app.exe (Release, $build) and heartbeat_dump" \
     "($linux_build)"
quietly linux-build.log "the Linux build of heartbeat_dump failed" \
  bash -c '"$1/scripts/configure_build.sh" "$2" -DCMAKE_BUILD_TYPE=Release \
             -DHOST_BUILD_TESTS=OFF &&
           cmake --build "$2" --target heartbeat_dump' _ "$root" "$linux_build"
# Says itself in one line what failed.
flatbuffers_prefix="$("$root/scripts/windows_flatbuffers.sh" \
  "$root/build/windows-flatbuffers")" || exit 1
quietly windows-build.log "the Windows build failed" \
  bash -c '"$1/scripts/configure_build.sh" "$2" \
             -DCMAKE_TOOLCHAIN_FILE="$1/cmake/mingw-w64-x86_64.cmake" \
             -DCMAKE_BUILD_TYPE=Release -DHOST_BUILD_TESTS=OFF \
             -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$2/bin" \
             -DHOST_WINDOWS_WITHOUT_FLATBUFFERS=OFF \
             -DHOST_WINDOWS_PREFIX="$3" &&
           cmake --build "$2"' _ "$root" "$build" "$flatbuffers_prefix"
bundle="$build/bundle"
quietly install.log "installing the Windows bundle failed" \
  cmake --install "$build" --prefix "$bundle"

source "$root/scripts/wine_environment.sh"
# Paths with letters outside ASCII reach Wine as UTF-8.
export LC_ALL=C.UTF-8
unset WINEPATH  # the bundle carries its own runtime DLLs
start_wine_environment "$build/wine"
# The program's windows go on a virtual desktop the size of the display,
# drawn by Wine with frame and caption, as on Windows (set once per prefix).
read -r screen_size < <(xdpyinfo | awk '$1 == "dimensions:" { print $2 }')
if [[ "$(cat "$build/wine/desktop" 2>/dev/null)" != "$screen_size" ]]; then
  wine64 reg add 'HKCU\Software\Wine\AppDefaults\tavrin_app.exe\Explorer' \
    /v Desktop /d tavrin /f >/dev/null 2>&1
  wine64 reg add 'HKCU\Software\Wine\Explorer\Desktops' /v tavrin \
    /d "$screen_size" /f >/dev/null 2>&1
  wineserver -w  # the registry is saved when the server ends
  echo "$screen_size" >"$build/wine/desktop"
fi

# The session folder, made anew on every run like the Linux run's, and the
# prefix's per-user data: the heartbeat files of this session only.
session="$build/session"
rm -rf "$session"
mkdir -p "$session"
cp "$root/app_shell/nimbus-services.json" "$session/"
app_data="$(wine_local_app_data)"
rm -rf "$app_data/nimbus-heartbeat"

arguments=()
for argument in "$@"; do
  case "$argument" in
    --scenario=*) argument="--scenario=$(wine_path "${argument#--scenario=}")" ;;
  esac
  arguments+=("$argument")
done
if [[ -n "${VIREO_RECORD:-}" ]]; then
  VIREO_RECORD="$(wine_path "$VIREO_RECORD")"
  export VIREO_RECORD
fi

echo "session folder: $session"
echo "per-user data folder (the Wine prefix's local application data):" \
     "$app_data"
echo
transcript="$session.transcript"
# Output in the order the program wrote it, CR LF as LF, also kept for the
# picture below.
(cd "$session" && VIREO_TRANSCRIPT=1 \
   wine64 "$bundle/tavrin_app.exe" "${arguments[@]}" </dev/null 2>&1 |
   tr -d '\r' | tee "$transcript"; exit "${PIPESTATUS[0]}") &
program=$!

# Pictures of the window while the session runs: from the script side's
# first line (its first frame has shown the window) until the window goes,
# keeping the last one taken while the window was there before and after.
pictures="$build/picture"
rm -rf "$pictures"
mkdir -p "$pictures"
shot="$pictures/last.ppm"
geometry=""
while kill -0 "$program" 2>/dev/null; do
  if grep -q '^\[script\] ' "$transcript" 2>/dev/null; then
    now="$(wine_window_geometry tavrin_app tavrin_app.exe)"
    if [[ -n "$now" ]] &&
       import -silent -window root -crop "$now" +repage \
         "ppm:$shot.new" 2>/dev/null &&
       [[ "$(wine_window_geometry tavrin_app tavrin_app.exe)" == "$now" ]]; then
      mv "$shot.new" "$shot"
      geometry="$now"
    fi
  fi
  sleep 0.2
done
status=0
wait "$program" || status=$?

echo
heartbeats="$app_data/nimbus-heartbeat"
if [[ -d "$heartbeats" ]]; then
  "$linux_build/heartbeat/heartbeat_dump" "$heartbeats"
else
  echo "no heartbeat folder was written"
fi
echo
if [[ -n "$geometry" ]]; then
  picture="$pictures/tavrin_app.png"
  convert "$shot" "$picture"
  echo "picture of the window ($geometry on the display), taken while the" \
       "session ran: $picture"
else
  echo "no picture of the window: the script side never showed it"
fi
echo "tavrin_app.exe exit code: $status"
exit "$status"
