# Sourced by the scripts that run Windows programs under Wine:
#   start_wine_environment <folder>
# makes a fresh Wine prefix in <folder>/prefix and an Xvfb display of its own
# (1920 x 1080: Wine keeps windows within the screen), exports WINEPREFIX,
# DISPLAY and Wine's settings, and stops both when the calling script exits.
# The prefix gets the fonts of Debian's fonts-wine in its Fonts folder (this
# Wine does not find them where Debian installs them), so window captions
# draw their buttons' symbols.

# Debian keeps wine64 and wineserver out of PATH.
export PATH="$PATH:/usr/lib/wine"

start_wine_environment() {
  local folder="$1"
  mkdir -p "$folder"
  export WINEPREFIX="$folder/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or Gecko installers

  local display_number=$((90 + RANDOM % 100))
  while [[ -e "/tmp/.X11-unix/X$display_number" ]]; do
    display_number=$((display_number + 1))
  done
  export DISPLAY=":$display_number"
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp \
    >"$folder/xvfb.log" 2>&1 &
  wine_environment_xvfb_pid=$!
  trap stop_wine_environment EXIT
  for _ in $(seq 50); do
    [[ -e "/tmp/.X11-unix/X$display_number" ]] && break
    sleep 0.1
  done

  wine64 wineboot --init >"$folder/wineboot.log" 2>&1
  wineserver -w
  if [[ -d /usr/share/wine/fonts ]]; then
    ln -sf /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
  fi
}

stop_wine_environment() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$wine_environment_xvfb_pid" >/dev/null 2>&1 || true
}
