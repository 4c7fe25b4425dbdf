#!/usr/bin/env bash
# installer_tests.sh <installer work folder> <out folder> [title [client]]
# An app's setup program, installed, upgraded, refused, repaired and
# uninstalled under Wine, in a Wine prefix of its own in <out folder>.
# <installer work folder> is where make_installer.cmake made the setup
# program (its arguments.txt names the bundle, the setup program and the
# app's names); [title] is the app window's title (default: the product),
# [client] the size of its client area at 96 DPI, WxH (not checked when
# not given).
# The user's local application data is moved, in the prefix's registry,
# to a profile folder with a space and letters outside ASCII, so the
# install folder has them too. Checks, in order:
#   - a setup program of a lower version, made for the test from the same
#     bundle with one file more (data/retired.txt), installs silently (/S):
#     the files in <local app data>\Programs\<folder>, the Start-menu
#     shortcut starting the app in that folder, the uninstall entry under
#     the current user with the app's name, version, publisher, icon and
#     folder; nothing written elsewhere in drive C or the registry;
#   - the installed app, started in its install folder as the shortcut
#     starts it (its default scenario), exits with 0 with 0 failed
#     expectations, shows its window with the app's title and icon in the
#     caption (a picture is kept: <out>/picture/app_window.png), and, when
#     the entry names user data, writes it under the local app data;
#   - the setup program upgrades it: the program files are the new
#     bundle's, data/retired.txt is gone, a file the user put in the
#     install folder and the user data are kept; the older one is then
#     refused with exit code 2; the same version again repairs a deleted
#     program file;
#   - the registered silent uninstall (QuietUninstallString, its command
#     line run as it stands, as Windows runs it) has done its work when it
#     returns: the program files, the shortcut and the entry are gone, the
#     user's file (so the folder) and the user data are kept; installed
#     again into a new folder chosen with "/D=..." (quoted, with spaces)
#     with a desktop shortcut, the registered command with /REMOVEUSERDATA
#     leaves nothing of the app, its data and the folders the setup program
#     made included (the uninstaller's own file and folder go right after
#     it ended): drive C is as before the tests but for the default
#     install folder's parent, which the user's file kept.
# Prints the setup program's size and the time each step took. Exits
# non-zero with a one-line reason on failure.
set -euo pipefail
source "$(dirname "$0")/step_failure.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(realpath -m "$1")"
out="$(realpath -m "$2")"
export LC_ALL=C.UTF-8  # paths with letters outside ASCII reach Wine as UTF-8
unset WINEPATH  # the bundle carries its own runtime DLLs

fail() { echo "installer tests: $*" >&2; exit 1; }
now() { date +%s%N; }
took() {  # <label> <start>
  printf '  %-44s %5.1f s\n' "$1" \
    "$(awk -v d="$(($(now) - $2))" 'BEGIN { print d / 1e9 }')"
}

[[ -f "$work/arguments.txt" ]] ||
  fail "$work/arguments.txt is missing (make the setup program first)"
declare -A arg
while IFS= read -r line; do
  arg["${line%%=*}"]="${line#*=}"
done <"$work/arguments.txt"
setup="${arg[OUTPUT]}"
bundle="${arg[BUNDLE]}"
product="${arg[PRODUCT]}"
version="${arg[VERSION]}"
exe="${arg[EXE]}"
user_data="${arg[USER_DATA]:-}"
title="${3:-$product}"
expected_client="${4:-}"
[[ -f "$setup" ]] || fail "no setup program at $setup"
old_version="0.0.1"
[[ "$version" != "$old_version" ]] ||
  fail "the app's version is $old_version, the one the test takes as older"

rm -rf "$out"
mkdir -p "$out"
echo "setup program: $setup ($(du -k "$setup" | cut -f1) KiB)"

# The older version: the same bundle and one file more, which the upgrade
# must remove.
t="$(now)"
cp -r "$bundle" "$out/old-bundle"
echo "a file only the older version has" >"$out/old-bundle/data/retired.txt"
old_setup="$out/old-setup.exe"
make_arguments=()
for name in "${!arg[@]}"; do
  case "$name" in
    BUNDLE) make_arguments+=("-DBUNDLE=$out/old-bundle") ;;
    OUTPUT) make_arguments+=("-DOUTPUT=$old_setup") ;;
    WORK_DIR) make_arguments+=("-DWORK_DIR=$out/old-work") ;;
    VERSION) make_arguments+=("-DVERSION=$old_version") ;;
    *) make_arguments+=("-D$name=${arg[$name]}") ;;
  esac
done
# Made quickly: its compression does not matter here.
cmake "${make_arguments[@]}" -DCOMPRESSOR=zlib -P "$root/sdk/installer/make_installer.cmake" \
  >"$out/old-setup.log" 2>&1 || fail "the older setup program (log: $out/old-setup.log)"
took "older setup program made ($old_version)" "$t"

# The prefix: the user's folders (desktop, documents) inside it rather than
# links to the home folder, no menu entries on the Linux side, the local
# application data in a profile with a space and letters outside ASCII,
# and the app's window on a virtual desktop that Wine draws with caption.
t="$(now)"
export HOME="$out/home"
mkdir -p "$HOME"
source "$root/scripts/wine_environment.sh"
start_wine_environment "$out"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
prefix="$WINEPREFIX"
user="$(id -un)"
profile="naïve user 🐦"
local_windows="C:\\users\\$profile\\AppData\\Local"
local_data="$prefix/drive_c/users/$profile/AppData/Local"
start_menu="$prefix/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
desktop="$prefix/drive_c/users/$user/Desktop"
read -r screen_size < <(xdpyinfo | awk '$1 == "dimensions:" { print $2 }')
app_key="${exe//\\/\\\\}"
cat >"$out/setup.reg" <<EOF
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders]
"Local AppData"="${local_windows//\\/\\\\}"

[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]
"Local AppData"=-

[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\$app_key\\Explorer]
"Desktop"="installed"

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]
"installed"="$screen_size"
EOF
# regedit reads letters outside ASCII from UTF-16 with its byte-order mark.
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$out/setup.reg"; } \
  >"$out/setup-utf16.reg"
wine64 regedit /S "$(wine_path "$out/setup-utf16.reg")" >/dev/null 2>&1
wineserver -w
for folder in "$desktop" "$prefix/drive_c/users/$user/Documents"; do
  if [[ -L "$folder" ]]; then rm "$folder" && mkdir -p "$folder"; fi
done
mkdir -p "$local_data"
took "Wine prefix ready" "$t"

# A value of a key under HKEY_CURRENT_USER, from the prefix's registry file
# (written when the Wine server ends), "\xNNNN" escapes decoded; nothing
# when the key or value is not there.
reg_value() {  # <key> <value name>
  perl -CO -e '
    my ($key, $name, $file) = @ARGV;
    $key =~ s/\\/\\\\/g;
    open(my $f, "<", $file) or die;
    my $in = 0;
    while (<$f>) {
      if (/^\[(.*)\]/) { $in = ($1 eq $key); next; }
      next unless $in && /^"((?:[^"\\]|\\.)*)"=(.*)$/;
      my ($n, $v) = ($1, $2);
      next unless $n eq $name;
      if ($v =~ /^"(.*)"$/) {
        $v = $1;
        $v =~ s/\\x([0-9a-fA-F]{1,4})/chr(hex($1))/ge;
        $v =~ s/\\(.)/$1/g;
        # Surrogate pairs, as the file keeps them.
        $v =~ s/([\x{d800}-\x{dbff}])([\x{dc00}-\x{dfff}])/chr(0x10000 + ((ord($1) - 0xd800) << 10) + (ord($2) - 0xdc00))/ge;
      } elsif ($v =~ /^dword:([0-9a-f]+)$/) {
        $v = hex($1);
      }
      print $v;
      exit 0;
    }' "$1" "$2" "$prefix/user.reg"
}
uninstall_key="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${arg[APP_ID]}"
expect_value() {  # <value name> <expected>
  local got
  got="$(reg_value "$uninstall_key" "$1")"
  [[ "$got" == "$2" ]] || fail "uninstall entry: $1 is \"$got\", not \"$2\""
}

# What drive C holds, for "nothing written elsewhere" (the temporary
# folder and Wine's own logs aside).
snapshot() {
  (cd "$prefix/drive_c" && find . \( -path "./users/$user/Temp" -o \
     -path ./windows \) -prune -o -print | LC_ALL=C sort)
}
snapshot >"$out/drive_c.before"
# The registry's keys, of the user and of the machine.
registry_keys() {
  cat "$prefix/user.reg" "$prefix/system.reg" |
    sed -n -E 's/^\[(.*)\] [0-9]+$/\1/p' | LC_ALL=C sort
}
registry_keys >"$out/registry.before"

# Runs a Windows program, waits for every process it started (an
# uninstaller goes on in a copy of itself), returns its exit code.
run() {
  local status=0
  wine64 "$@" >>"$out/wine.log" 2>&1 || status=$?
  wineserver -w
  return "$status"
}
windows_of() { wine_path "$1"; }
# Runs a registered command line (a registry value) as Windows runs it,
# its command line as it stands, and waits for that one process only.
x86_64-w64-mingw32-gcc -municode -O1 -o "$out/run_command_line.exe" \
  "$root/scripts/windows/run_command_line.c" ||
  fail "cannot build run_command_line.exe"
run_registered() {  # <command line>
  local status=0
  printf '%s' "$1" >"$out/command_line.txt"
  wine64 "$out/run_command_line.exe" "$(wine_path "$out/command_line.txt")" \
    >>"$out/wine.log" 2>&1 || status=$?
  return "$status"
}

default_folder="$local_data/Programs/${arg[INSTALL_FOLDER]}"
default_windows="$local_windows\\Programs\\${arg[INSTALL_FOLDER]}"

echo "--- installing $product $old_version"
t="$(now)"
run "$old_setup" /S || fail "the older setup program failed ($?)"
took "install ($old_version, silent)" "$t"
installed="$default_folder"
for file in "$exe" uninstall.exe data/retired.txt; do
  [[ -f "$installed/$file" ]] || fail "$installed has no $file"
done
shortcut="$start_menu/$product.lnk"
[[ -f "$shortcut" ]] || fail "no Start-menu shortcut $shortcut"
expect_value DisplayName "$product"
expect_value DisplayVersion "$old_version"
expect_value Publisher "${arg[COMPANY]}"
expect_value DisplayIcon "$default_windows\\$exe,0"
expect_value InstallLocation "$default_windows"
expect_value QuietUninstallString \
  "\"$default_windows\\uninstall.exe\" /S _?=$default_windows"
# The shortcut starts the program in the install folder: both paths are in
# it (UTF-16).
perl -e '
  use Encode;
  my ($file, @wanted) = @ARGV;
  local $/; open(my $f, "<:raw", $file) or die; my $lnk = <$f>;
  for my $w (@wanted) {
    my $bytes = encode("UTF-16LE", decode("UTF-8", $w));
    index($lnk, $bytes) >= 0 or die "the shortcut has no $w\n";
  }' "$shortcut" "$default_windows\\$exe" "$default_windows" ||
  fail "the Start-menu shortcut does not start $exe in $default_windows"
# Nothing else on drive C: the install folder, the shortcut, the local
# application data folder the registry named.
snapshot >"$out/drive_c.after"
comm -13 "$out/drive_c.before" "$out/drive_c.after" |
  grep -v -F -e "./users/$profile" \
    -e "./users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/$product.lnk" \
    >"$out/drive_c.elsewhere" || true
[[ ! -s "$out/drive_c.elsewhere" ]] ||
  fail "the setup program wrote outside its folders: $(head -n 3 "$out/drive_c.elsewhere" | tr '\n' ' ')"
if [[ -d "$local_data" ]]; then
  extra="$(cd "$local_data" && find . -mindepth 1 -maxdepth 1 ! -name Programs ! -name Microsoft)"
  [[ -z "$extra" ]] || fail "the setup program wrote $extra into the local application data"
fi
registry_keys >"$out/registry.after"
comm -13 "$out/registry.before" "$out/registry.after" |
  grep -v -x -F "${uninstall_key//\\/\\\\}" >"$out/registry.elsewhere" || true
[[ ! -s "$out/registry.elsewhere" ]] ||
  fail "the setup program added registry keys: $(head -n 3 "$out/registry.elsewhere" | tr '\n' ' ')"
echo "installed: files, shortcut and uninstall entry in place; nothing elsewhere"

echo "--- the installed app, started as its shortcut starts it"
t="$(now)"
transcript="$out/app.transcript"
(cd "$installed" && VIREO_TRANSCRIPT=1 VIREO_CLOSE_DELAY=2500 \
   exec wine64 "$installed/$exe" </dev/null >"$transcript" 2>&1) &
app=$!
pictures="$out/picture"
mkdir -p "$pictures"
geometry=""
for _ in $(seq 600); do
  if tr -d '\r' <"$transcript" | grep -q '^\[script\] scenario finished'; then
    geometry="$(wine_window_geometry "$title" "$(basename "$exe")")"
    [[ -n "$geometry" ]] && break
  fi
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if [[ -n "$geometry" ]]; then
  sleep 0.5  # the X server draws what Wine sent
  import -window root "$pictures/screen.png"
  convert "$pictures/screen.png" -crop "$geometry" +repage \
    "$pictures/app_window.png"
fi
status=0
wait "$app" || status=$?
wineserver -w
took "app session" "$t"
[[ -n "$geometry" ]] ||
  fail "no window titled \"$title\" of $(basename "$exe") was shown (transcript: $transcript)"
((status == 0)) || fail "the installed app exited with $status (transcript: $transcript)"
tr -d '\r' <"$transcript" |
  grep -q '^\[script\] scenario finished: .*, 0 failed expectations$' ||
  fail "the installed app's scenario failed: $(tr -d '\r' <"$transcript" | grep '^\[script\]' | tail -n 1)"
# The caption: the icon's main colour (of the icon the setup program
# carries) at the caption's left, where the window's icon is drawn.
icon_colour="$(convert "${arg[ICON]}[0]" -alpha off -format %c histogram:info: |
  sort -rn | head -n 1 | sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/')"
icon_pixels="$(convert "$pictures/app_window.png" -crop 48x32+0+0 +repage \
  -fill black +opaque "rgb($icon_colour)" \
  -format '%[fx:round(mean*w*h)]' info:)"
((icon_pixels >= 20)) ||
  fail "the caption shows no icon of the app's ($icon_pixels pixels of rgb($icon_colour)): $pictures/app_window.png"
# The client area is where the engine's view draws its border
# (platform/engine/view_paint.h).
client=""
if [[ -n "$expected_client" ]]; then
  client="$(convert "$pictures/app_window.png" -fill black \
    +opaque "rgb(255,176,0)" -trim -format '%wx%h' info:)"
  [[ "$client" == "$expected_client" ]] ||
    fail "the window's client area is $client, not $expected_client: $pictures/app_window.png"
  client=", client area $client"
fi
if [[ -n "$user_data" ]]; then
  data="$local_data/${user_data//\\//}"
  [[ -n "$(find "$data" -type f 2>/dev/null)" ]] ||
    fail "the installed app wrote no user data in $data"
fi
echo "exit code 0, 0 failed expectations; window \"$title\" ($geometry$client) with" \
     "the app's icon: $pictures/app_window.png"

echo "--- upgrading to $version, refusing $old_version, repairing"
echo "a file of the user's" >"$installed/notes of mine.txt"
t="$(now)"
run "$setup" /S || fail "the upgrade failed ($?)"
took "upgrade ($old_version to $version)" "$t"
[[ ! -e "$installed/data/retired.txt" ]] ||
  fail "the upgrade kept data/retired.txt, which only $old_version had"
(cd "$bundle" && find . -type f) | while IFS= read -r file; do
  cmp -s "$bundle/$file" "$installed/$file" ||
    fail "after the upgrade, $file is not the new version's"
done
[[ -f "$installed/notes of mine.txt" ]] || fail "the upgrade removed the user's file"
if [[ -n "$user_data" ]]; then
  [[ -n "$(find "$data" -type f)" ]] || fail "the upgrade removed the user data"
fi
expect_value DisplayVersion "$version"
t="$(now)"
status=0
run "$old_setup" /S || status=$?
took "downgrade refused" "$t"
((status == 2)) || fail "installing $old_version over $version exited with $status, not 2"
expect_value DisplayVersion "$version"
[[ ! -e "$installed/data/retired.txt" ]] || fail "the refused downgrade installed files"
rm "$installed/$exe"
t="$(now)"
run "$setup" /S || fail "the repair failed ($?)"
took "repair (same version)" "$t"
cmp -s "$bundle/$exe" "$installed/$exe" || fail "the repair did not bring $exe back"
echo "upgraded (files replaced, the user's file${user_data:+ and data} kept)," \
     "downgrade refused (exit 2), repaired"

echo "--- uninstalling"
# As the system starts it: the registered command, "<program>" /S
# _?=<folder>, which runs in place and returns when it is done, so what it
# removed is gone when it returns, before any other Wine process ended.
quiet="$(reg_value "$uninstall_key" QuietUninstallString)"
t="$(now)"
run_registered "$quiet" || fail "the uninstaller failed"
took "uninstall" "$t"
[[ ! -e "$installed/$exe" ]] ||
  fail "the silent uninstall returned before it removed $exe"
wineserver -w
left="$(cd "$installed" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')"
[[ "$left" == "./notes of mine.txt " ]] ||
  fail "the uninstall left \"$left\" in the install folder (only the user's file may stay)"
[[ ! -e "$shortcut" ]] || fail "the uninstall left the Start-menu shortcut"
[[ -z "$(reg_value "$uninstall_key" DisplayName)" ]] ||
  fail "the uninstall left the uninstall entry"
if [[ -n "$user_data" ]]; then
  [[ -n "$(find "$data" -type f)" ]] || fail "the uninstall removed the user data"
fi
rm -r "$installed"

chosen="$prefix/drive_c/Apps of mine/ünïcode 🐦"
t="$(now)"
run "$setup" /S /DESKTOPSHORTCUT "/D=C:\\Apps of mine\\ünïcode 🐦" ||
  fail "the install into a chosen folder failed"
took "install (chosen folder, desktop shortcut)" "$t"
[[ -f "$chosen/$exe" ]] || fail "nothing installed in the chosen folder $chosen"
[[ -f "$desktop/$product.lnk" ]] || fail "no desktop shortcut"
expect_value InstallLocation "C:\\Apps of mine\\ünïcode 🐦"
quiet="$(reg_value "$uninstall_key" QuietUninstallString)"
[[ "$quiet" == *" /S _?="* ]] || fail "QuietUninstallString is \"$quiet\""
t="$(now)"
run_registered "${quiet/ \/S _?=/ /S /REMOVEUSERDATA _?=}" ||
  fail "the uninstaller failed"
took "uninstall, user data too" "$t"
[[ ! -e "$chosen/$exe" ]] ||
  fail "the silent uninstall returned before it removed $exe"
# The uninstaller's own file and the folders go once it has ended.
wineserver -w
[[ ! -e "$chosen" ]] || fail "the uninstall left $chosen"
[[ ! -e "$prefix/drive_c/Apps of mine" ]] ||
  fail "the uninstall left C:\\Apps of mine, which the setup program made"
[[ ! -e "$desktop/$product.lnk" ]] || fail "the uninstall left the desktop shortcut"
[[ ! -e "$shortcut" ]] || fail "the uninstall left the Start-menu shortcut"
if [[ -n "$user_data" ]]; then
  [[ ! -e "$data" ]] || fail "/REMOVEUSERDATA left $data"
fi
[[ -z "$(reg_value "$uninstall_key" DisplayName)" ]] ||
  fail "the uninstall left the uninstall entry"
# Nothing else is left: drive C as before the tests, but for the folder
# the user's file kept above (Programs, made by the first install).
snapshot >"$out/drive_c.end"
diff "$out/drive_c.before" "$out/drive_c.end" |
  grep -v -x -F "> ./users/$profile/AppData/Local/Programs" |
  grep '^[<>]' >"$out/drive_c.left" || true
[[ ! -s "$out/drive_c.left" ]] ||
  fail "the uninstalls left: $(head -n 3 "$out/drive_c.left" | tr '\n' ' ')"
# In the temporary folder, no copy of an uninstaller's own (~nsu*.tmp).
[[ -z "$(find "$prefix/drive_c/users/$user/Temp" -maxdepth 1 -name '~nsu*')" ]] ||
  fail "an uninstaller left its copy in the temporary folder"
echo "uninstalled: program files, shortcuts and entry gone; the user's file" \
     "${user_data:+and data }kept${user_data:+, the data removed on request}"
echo "installer tests: ok ($product $version)"
