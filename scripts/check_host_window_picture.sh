#!/usr/bin/env bash
# check_host_window_picture.sh <bundle> <out-dir>
# Shows tavrin_app.exe of the installed Windows bundle under Wine's virtual
# desktop (which draws the window's frame, caption, icon and caption
# buttons, as Windows would), photographs the screen once the first frame
# has shown the window, and keeps the window, frame included, as
# <out-dir>/host_window.png. Checks the picture: the window's outer size
# (1280 x 720 at 96 DPI); a 1272 x 693 client area filled by the engine's
# view (its border colour at the four corners, its fill in the middle, none
# of its colours just outside); the script side's status written in the
# view's text colour in the top quarter of the view (a share of its pixels
# that a few lines of text cover, and none below); and a caption area that
# is drawn, not the desktop showing through. The program plays a scenario that waits before
# it closes the window, so the session ends by itself; its exit must be
# clean. Exits non-zero with a one-line reason on failure.
#
# Runs where scripts/windows_tests.sh left off: WINEPREFIX and DISPLAY name
# a Wine prefix at 96 DPI and an X display of our own.
set -euo pipefail
source "$(dirname "$0")/step_failure.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/wine_environment.sh"  # wine_window_geometry
bundle="$(cd "$1" && pwd)"
out="$2"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
export PATH="$PATH:/usr/lib/wine"
unset WINEPATH  # the bundle carries its own runtime DLLs

screen="$out/screen.png"
picture="$out/host_window.png"
transcript="$out/transcript.txt"
scenario="$root/app_shell/tests/windows/picture_scenario.txt"
expected_window="1280x720"
expected_client="1272x693"
border="255,176,0"  # the view's 4-pixel border
fill="24,96,200"    # the view's inside
text="255,255,255"  # the script side's status over the fill

fail() {
  echo "host window picture: $*" >&2
  exit 1
}

[[ -f "$bundle/tavrin_app.exe" ]] || fail "$bundle has no tavrin_app.exe"
[[ -n "${DISPLAY:-}" && -n "${WINEPREFIX:-}" ]] ||
  fail "DISPLAY and WINEPREFIX must name the display and Wine prefix"

rm -f "$screen" "$picture" "$transcript"
# A desktop the size of the display, so that desktop and screen
# coordinates are the same.
read -r screen_size < <(xdpyinfo | awk '$1 == "dimensions:" { print $2 }')
scenario_argument="--scenario=$(wine64 winepath -w "$scenario" 2>/dev/null |
  tr -d '\r')"
(cd "$bundle" && VIREO_TRANSCRIPT=1 exec wine64 explorer \
   "/desktop=tavrin,$screen_size" "$bundle/tavrin_app.exe" \
   "$scenario_argument") >"$transcript" 2>&1 &
program_pid=$!
stop_program() {
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
}
trap stop_program EXIT

# The scenario's first call comes after the first frame, which shows the
# window.
geometry=""
for _ in $(seq 600); do
  if tr -d '\r' <"$transcript" | grep -q '^\[script\] -> '; then
    geometry="$(wine_window_geometry tavrin_app tavrin_app.exe)"
    [[ -n "$geometry" ]] && break
  fi
  kill -0 "$program_pid" 2>/dev/null ||
    fail "the program ended before showing its window: $(tr -d '\r' <"$transcript" | tail -n 1)"
  sleep 0.1
done
[[ -n "$geometry" ]] || fail "no window shown within 60 s"
# Let the X server finish drawing what Wine sent it.
sleep 1
import -window root "$screen" || fail "cannot take the picture"

# The window, frame included.
window_size="${geometry%%+*}"
convert "$screen" -crop "$geometry" +repage "$picture"
[[ "$window_size" == "$expected_window" ]] ||
  fail "the window is $window_size ($geometry), not $expected_window"

# The colour at each point of a picture, "r,g,b" (0-255), one line per
# point.
colours_at() {  # <picture> <x,y>...
  local image="$1" format=""
  shift
  for point in "$@"; do
    local px="${point%,*}" py="${point#*,}"
    format+="%[fx:round(255*p{$px,$py}.r)],%[fx:round(255*p{$px,$py}.g)],%[fx:round(255*p{$px,$py}.b)]\n"
  done
  convert "$image" -format "$format" info:
}

# The client area is where the view's border is: the box around every
# pixel of the border colour.
read -r width height x y < <(convert "$picture" -fill black \
  +opaque "rgb($border)" -trim -format '%w %h %X %Y\n' info: | tr -d '+')
[[ "${width}x${height}" == "$expected_client" ]] ||
  fail "the view's client area is ${width}x${height} at ($x, $y) in the window, not $expected_client"
right_x=$((x + width - 1))
bottom_y=$((y + height - 1))
mid_x=$((x + width / 2))
mid_y=$((y + height / 2))
corners=("$x,$y" "$right_x,$y" "$x,$bottom_y" "$right_x,$bottom_y")
mapfile -t corner_colours < <(colours_at "$picture" "${corners[@]}")
for i in "${!corners[@]}"; do
  [[ "${corner_colours[$i]}" == "$border" ]] ||
    fail "client corner ${corners[$i]} is rgb(${corner_colours[$i]}), not the view's border rgb($border)"
done
middle="$(colours_at "$picture" "$mid_x,$mid_y")"
[[ "$middle" == "$fill" ]] ||
  fail "client middle $mid_x,$mid_y is rgb($middle), not the view's fill rgb($fill)"
# Just outside the client area, on each side: the window's frame.
outside=("$((x - 1)),$mid_y" "$((right_x + 1)),$mid_y" "$mid_x,$((y - 1))"
         "$mid_x,$((bottom_y + 1))")
mapfile -t outside_colours < <(colours_at "$picture" "${outside[@]}")
for i in "${!outside[@]}"; do
  case "${outside_colours[$i]}" in
    "$border" | "$fill")
      fail "${outside[$i]}, outside the client area, has the view's colour rgb(${outside_colours[$i]})" ;;
  esac
done

# The status text: pixels of the text colour inside the border, in the top
# quarter (a few lines' worth: more than a stray mark, far less than a
# filled band), and none below it. Glyph shapes are the font's business.
# Pixels of one colour in an area of the window: "<count> <area>".
colour_count() {  # <colour> <width> <height> <x> <y>
  convert "$picture" -crop "$2x$3+$4+$5" +repage -fill black \
    +opaque "rgb($1)" -format '%[fx:round(mean*w*h)] %[fx:w*h]\n' info:
}
band_height=$((height / 4 - 4))
read -r text_pixels band_pixels < <(colour_count "$text" $((width - 8)) \
  "$band_height" $((x + 4)) $((y + 4)))
((text_pixels * 250 >= band_pixels && text_pixels * 8 <= band_pixels)) ||
  fail "$text_pixels of the text band's $band_pixels pixels have the view's text colour rgb($text): no status text drawn"
read -r stray_pixels _ < <(colour_count "$text" $((width - 8)) \
  $((height - band_height - 8)) $((x + 4)) $((y + 4 + band_height)))
((stray_pixels == 0)) ||
  fail "$stray_pixels pixels of the view's text colour below its text band"

# The caption: the band above the client area, inside the frame. It must
# be drawn (hardly any of the desktop's colour) and hold more than one
# colour (the caption, its text, the icon and the buttons).
((y >= 8)) || fail "no room for a caption above the client area (y = $y)"
# The desktop's own colour, from the screen's bottom-right corner, far from
# the window.
corner_x=$(( ${screen_size%x*} - 2 ))
corner_y=$(( ${screen_size#*x} - 2 ))
desktop_colour="$(colours_at "$screen" "$corner_x,$corner_y")"
caption="$out/caption.png"
convert "$picture" -crop "${width}x$((y - 4))+$x+2" +repage "$caption"
# Pixels per colour: "count: (r,g,b) ..." lines.
histogram="$(convert "$caption" -format '%c' histogram:info:)"
caption_pixels="$(convert "$caption" -format '%[fx:w*h]' info:)"
desktop_pixels="$(awk -v colour="($desktop_colour)" \
  '{ gsub(/ /, ""); split($0, part, ":") }
   index(part[2], colour) == 1 { sum += part[1] } END { print sum + 0 }' \
  <<<"$histogram")"
caption_colours="$(grep -c . <<<"$histogram")"
((desktop_pixels * 20 < caption_pixels)) ||
  fail "$desktop_pixels of the caption area's $caption_pixels pixels have the desktop's colour rgb($desktop_colour): not drawn"
((caption_colours >= 3)) ||
  fail "the caption area has only $caption_colours colours: no title or buttons drawn"

# The scenario closes the window after its wait; the program must end
# cleanly.
for _ in $(seq 600); do
  tr -d '\r' <"$transcript" | grep -q '^\[engine\] engine shut down' && break
  sleep 0.1
done
tr -d '\r' <"$transcript" | grep -q '^\[engine\] engine shut down' ||
  fail "the program did not close its window and shut the engine down"
tr -d '\r' <"$transcript" |
  grep -q '^\[script\] scenario finished: .*, 0 failed expectations$' ||
  fail "the picture's scenario failed: $(tr -d '\r' <"$transcript" | grep '^\[script\]' | tail -n 1)"
stop_program
trap - EXIT

echo "host window picture: ok, window $geometry, client ${width}x${height}" \
     "at ($x, $y), status text drawn ($text_pixels pixels), caption drawn:" \
     "$picture"
