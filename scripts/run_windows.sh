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
source "$(dirname "$0")/step_failure.sh"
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

# Names in one line what it could not install.
"$root/scripts/install_deps.sh" run windows || exit 1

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
app_data="$(local_app_data)"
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
# Output in the order the program wrote it, CR LF as LF, also kept beside
# the session folder. The window stays a moment after the script side
# closes it (after the transcript's last line), so that a quick session is
# seen, and pictured.
(cd "$session" && VIREO_TRANSCRIPT=1 \
   VIREO_CLOSE_DELAY="${VIREO_CLOSE_DELAY:-1500}" \
   wine64 "$bundle/tavrin_app.exe" "${arguments[@]}" </dev/null 2>&1 |
   tr -d '\r' | tee "$transcript"; exit "${PIPESTATUS[0]}") &
program=$!

# A picture of the window while the session runs, also a short one. The
# screen is a file (the display's own, an XWD image), so one process (Perl,
# which every Debian system has) looks at the middle of the window in it
# every hundredth of a second while the program runs; when that shows the
# view's fill it copies the screen (at most ten times a second), so the
# last copy that shows the view is the picture. Where the window is comes
# from X, asked beside that; until X has answered, from the last run, or
# where the program places its window at 96 DPI (app_shell/main.cc).
pictures="$build/picture"
rm -rf "$pictures"
mkdir -p "$pictures"
(while kill -0 "$program" 2>/dev/null; do
   now="$(wine_window_geometry tavrin_app tavrin_app.exe)"
   [[ -z "$now" ]] || echo "$now" >"$build/wine/window-geometry"
   sleep 0.1
 done) &
finder=$!
fill="24,96,200"  # the view's fill (platform/engine/view_paint.h)
perl -Mstrict -MTime::HiRes=sleep,time -e '
  my ($screen, $where, $default, $out, $pid, $fill) = @ARGV;
  open(my $file, "<:raw", $screen) or die "cannot read $screen\n";
  sysread($file, my $header, 100) == 100 or die "$screen has no header\n";
  # The header: 32-bit big-endian fields; then the colour map, 12 bytes an
  # entry; then the pixels, 32 bits each, least significant byte first.
  my ($header_size, $byte_order, $bits, $line, $colours) =
    (unpack("N25", $header))[0, 7, 11, 12, 19];
  die "$screen: not 32-bit pixels, least significant byte first\n"
    unless $bits == 32 && $byte_order == 0;
  my $pixels = $header_size + 12 * $colours;
  my $want = pack("C3", reverse split(/,/, $fill));  # blue, green, red
  my $last_copy = 0;
  while (kill(0, $pid)) {
    my $geometry = $default;
    if (open(my $known, "<", $where)) {
      my $text = <$known>;
      $geometry = $1 if defined $text && $text =~ /^(\d+x\d+\+-?\d+\+-?\d+)/;
    }
    my ($w, $h, $x, $y) = $geometry =~ /^(\d+)x(\d+)\+(-?\d+)\+(-?\d+)$/;
    my $at = $pixels + ($y + int($h / 2)) * $line + ($x + int($w / 2)) * 4;
    my $pixel = "";
    sysseek($file, $at, 0);
    if (sysread($file, $pixel, 3) == 3 && $pixel eq $want &&
        time - $last_copy >= 0.1) {
      my $size = -s $screen;
      my $copy = "";
      sysseek($file, 0, 0);
      while (length($copy) < $size) {
        sysread($file, $copy, $size - length($copy), length($copy)) or last;
      }
      if (length($copy) == $size && substr($copy, $at, 3) eq $want) {
        open(my $saved, ">:raw", "$out.xwd.new") or die "cannot write $out\n";
        print $saved $copy;
        close($saved);
        rename("$out.xwd.new", "$out.xwd");
        open(my $place, ">", "$out.geometry");
        print $place "$geometry\n";
        close($place);
        $last_copy = time;
      }
    }
    sleep(0.01);
  }' "$wine_environment_screen" "$build/wine/window-geometry" \
     "1280x720+10+10" "$pictures/shown" "$program" "$fill" ||
  echo "run.sh --windows: no pictures of the window can be taken" >&2
wait "$finder" || true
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
picture=""
if [[ -f "$pictures/shown.xwd" ]]; then
  shown="$(cat "$pictures/shown.geometry")"
  picture="$pictures/tavrin_app.png"
  convert "xwd:$pictures/shown.xwd" -crop "$shown" +repage "$picture"
fi
rm -f "$pictures"/shown.*
if [[ -n "$picture" ]]; then
  echo "picture of the window ($shown on the display), taken while the" \
       "session ran: $picture"
else
  echo "no picture of the window: it was not on screen long enough"
fi
echo "tavrin_app.exe exit code: $status"
exit "$status"
