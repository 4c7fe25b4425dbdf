# Sourced by the scripts that run Windows programs under Wine:
#   start_wine_environment <folder>
# makes a Wine prefix in <folder>/prefix (or reuses the one a finished start
# left there; a new one is a copy of build/wine-template/prefix, booted once
# per Wine version) and an Xvfb display of its own (1920 x 1080: Wine keeps
# windows within the screen; the screen's contents are also the file
# $wine_environment_screen, in the XWD format, for pictures that must be
# quick), exports WINEPREFIX, DISPLAY and Wine's
# settings, and stops both when the calling script exits. The prefix gets
# the fonts of Debian's fonts-wine in its Fonts folder (this Wine does not
# find them where Debian installs them), so window captions draw their
# buttons' symbols.
# The other functions work in the prefix start_wine_environment set up.

# Debian keeps wine64 and wineserver out of PATH.
export PATH="$PATH:/usr/lib/wine"

start_wine_environment() {
  local folder="$1"
  mkdir -p "$folder"
  export WINEPREFIX="$folder/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or Gecko installers

  # Xvfb picks a free display itself and writes its number to fd 3, so
  # that environments started side by side (the lanes of the test command)
  # never take the same one.
  rm -f "$folder/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -fbdir "$folder" \
    3>"$folder/display" >"$folder/xvfb.log" 2>&1 </dev/null &
  wine_environment_xvfb_pid=$!
  wine_environment_screen="$folder/Xvfb_screen0"
  trap stop_wine_environment EXIT
  for _ in $(seq 100); do
    [[ -s "$folder/display" ]] && break
    kill -0 "$wine_environment_xvfb_pid" 2>/dev/null ||
      { echo "Xvfb did not start (see $folder/xvfb.log)" >&2; return 1; }
    sleep 0.1
  done
  [[ -s "$folder/display" ]] ||
    { echo "Xvfb gave no display within 10 s (see $folder/xvfb.log)" >&2; return 1; }
  export DISPLAY=":$(tr -d '\n' <"$folder/display")"

  # Booting a prefix takes a while; one that booted to the end is kept, and
  # a new one is a copy of the booted prefix kept for this machine's Wine
  # (build/wine-template), which the first caller boots, under a lock.
  if [[ ! -f "$folder/prefix.booted" ]]; then
    local template
    template="$(wine_prefix_template)" || return 1
    rm -rf "$WINEPREFIX"
    cp -a --reflink=auto "$template/prefix" "$WINEPREFIX" ||
      { echo "cannot copy the Wine prefix $template/prefix" >&2; return 1; }
    touch "$folder/prefix.booted"
  fi
}

# The folder of the booted prefix that new environments copy, booted first
# when this machine's Wine has none yet; printed.
wine_prefix_template() {
  local template version lock
  template="$(realpath -m "$(dirname "${BASH_SOURCE[0]}")/../build/wine-template")"
  version="$(wine64 --version 2>/dev/null || true)"
  mkdir -p "$template"
  exec {lock}>"$template.lock"
  flock "$lock"
  if [[ "$(cat "$template/booted" 2>/dev/null)" != "$version" ]]; then
    rm -rf "$template/prefix" "$template/booted"
    WINEPREFIX="$template/prefix" wine64 wineboot --init \
      >"$template/wineboot.log" 2>&1 &&
      WINEPREFIX="$template/prefix" wineserver -w ||
      { echo "wineboot failed (see $template/wineboot.log)" >&2; return 1; }
    if [[ -d /usr/share/wine/fonts ]]; then
      ln -sf /usr/share/wine/fonts/* "$template/prefix/drive_c/windows/Fonts/"
    fi
    echo "$version" >"$template/booted"
  fi
  exec {lock}>&-
  echo "$template"
}

stop_wine_environment() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$wine_environment_xvfb_pid" >/dev/null 2>&1 || true
}

# Moves the prefix's local application-data folder, where the shell reads
# it: the user's shell folders in the registry.
set_local_app_data() {  # <windows path, may hold %VARIABLES%>
  local key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer'
  wine64 reg add "$key\User Shell Folders" /v 'Local AppData' \
    /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>&1
  wine64 reg delete "$key\Shell Folders" /v 'Local AppData' /f \
    >/dev/null 2>&1 || true
  wineserver -w
}

# The prefix's local application-data folder as a Linux path, as the shell
# reports it (through the console, so only while its path is ASCII).
local_app_data() {
  local windows_path
  windows_path="$(wine64 cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null |
    tr -d '\r')"
  realpath -m "$(wine64 winepath -u "$windows_path" 2>/dev/null)"
}

# A Linux path in the form Windows programs take (Z:\...); any other text
# as it is.
wine_path() {  # <path>
  if [[ "$1" == /* ]]; then
    wine64 winepath -w "$1" 2>/dev/null | tr -d '\r'
  else
    printf '%s\n' "$1"
  fi
}

# Where a top-level window with this title and program is on the X
# display, "WxH+X+Y"; nothing while it has no X window. A window that goes
# while xwininfo walks the tree makes it fail: that is no window either.
wine_window_geometry() {  # <title> <program.exe>
  { xwininfo -root -tree 2>/dev/null || true; } |
    awk -v name="\"$1\": (\"$2\"" 'index($0, name) {
           for (i = 1; i <= NF; ++i)
             if ($i ~ /^[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+$/) { print $i; exit } }'
}
