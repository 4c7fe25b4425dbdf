#!/usr/bin/env bash
# check_host_window_picture.sh <build-dir> <out-dir>
# Shows the application's host window under Wine (host_window_snapshot.exe
# of the Windows build), takes a picture of the screen into
# <out-dir>/host_window.png and checks it: a 1272 x 693 client area filled
# by the engine's view (its border colour at the four corners, its fill in
# the middle) and nothing of the view's colours just outside it. Closes the
# program again. Exits non-zero with a one-line reason on failure.
#
# Runs where scripts/windows_tests.sh left off: WINEPREFIX and DISPLAY name
# a Wine prefix at 96 DPI and an X display without a window manager (so the
# window has no title bar; where the client area lies comes from the
# program's own report).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
out="$2"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

program="$build/bin/host_window_snapshot.exe"
picture="$out/host_window.png"
report="$out/host_window_report.txt"
log="$out/host_window_stderr.txt"
expected_width=1272
expected_height=693
border="255,176,0"  # the view's 4-pixel border
fill="24,96,200"    # the view's inside

fail() {
  echo "host window picture: $*" >&2
  exit 1
}

[[ -f "$program" ]] || fail "$program is missing"
[[ -n "${DISPLAY:-}" && -n "${WINEPREFIX:-}" ]] ||
  fail "DISPLAY and WINEPREFIX must name the display and Wine prefix"

rm -f "$picture" "$report"
# The program's directory as working directory, as for the application.
(cd "$build/bin" && exec "$root/scripts/wine_exec.sh" "$program") \
  >"$report" 2>"$log" &
program_pid=$!

stop_program() {
  if kill -0 "$program_pid" 2>/dev/null; then
    (cd "$build/bin" &&
      "$root/scripts/wine_exec.sh" "$program" --close >/dev/null 2>&1) || true
    for _ in $(seq 100); do
      kill -0 "$program_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$program_pid" 2>/dev/null || true
  fi
  wait "$program_pid" 2>/dev/null || true
}
trap stop_program EXIT

# The program prints its line once the first frame has shown the window.
line=""
for _ in $(seq 600); do
  line="$(tr -d '\r' <"$report" | grep -m1 '^window_rect ' || true)"
  [[ -n "$line" ]] && break
  kill -0 "$program_pid" 2>/dev/null ||
    fail "the program ended before showing its window: $(tr -d '\r' <"$log" | tail -n 1)"
  sleep 0.1
done
[[ -n "$line" ]] || fail "no window shown within 60 s"

# window_rect L T R B client_size W H client_origin X Y
read -r _ left top right bottom _ width height _ x y <<<"$line"
# Let the X server finish drawing what Wine sent it.
sleep 1
import -window root "$picture" || fail "cannot take the picture"

stop_program
trap - EXIT

[[ "$width" == "$expected_width" && "$height" == "$expected_height" ]] ||
  fail "client area is ${width}x${height}, not ${expected_width}x${expected_height} (window $left,$top-$right,$bottom)"

screen_width="$(identify -format '%w' "$picture")"
screen_height="$(identify -format '%h' "$picture")"
# The colour at each point, "r,g,b" (0-255), one line per point.
colours_at() {
  local format=""
  for point in "$@"; do
    local px="${point%,*}" py="${point#*,}"
    format+="%[fx:round(255*p{$px,$py}.r)],%[fx:round(255*p{$px,$py}.g)],%[fx:round(255*p{$px,$py}.b)]\n"
  done
  convert "$picture" -format "$format" info:
}

right_x=$((x + width - 1))
bottom_y=$((y + height - 1))
mid_x=$((x + width / 2))
mid_y=$((y + height / 2))
corners=("$x,$y" "$right_x,$y" "$x,$bottom_y" "$right_x,$bottom_y")
mapfile -t corner_colours < <(colours_at "${corners[@]}")
for i in "${!corners[@]}"; do
  [[ "${corner_colours[$i]}" == "$border" ]] ||
    fail "client corner ${corners[$i]} is rgb(${corner_colours[$i]}), not the view's border rgb($border)"
done
middle="$(colours_at "$mid_x,$mid_y")"
[[ "$middle" == "$fill" ]] ||
  fail "client middle $mid_x,$mid_y is rgb($middle), not the view's fill rgb($fill)"

# Just outside the client area, on each side, where that is on the screen.
outside=()
((x > 0)) && outside+=("$((x - 1)),$mid_y")
((right_x + 1 < screen_width)) && outside+=("$((right_x + 1)),$mid_y")
((y > 0)) && outside+=("$mid_x,$((y - 1))")
((bottom_y + 1 < screen_height)) && outside+=("$mid_x,$((bottom_y + 1))")
if ((${#outside[@]} > 0)); then
  mapfile -t outside_colours < <(colours_at "${outside[@]}")
  for i in "${!outside[@]}"; do
    case "${outside_colours[$i]}" in
      "$border" | "$fill")
        fail "${outside[$i]}, outside the client area, has the view's colour rgb(${outside_colours[$i]})" ;;
    esac
  done
fi

echo "host window picture: ok, client ${width}x${height} at ($x, $y), window ($left, $top)-($right, $bottom): $picture"
