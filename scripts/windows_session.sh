#!/usr/bin/env bash
# windows_session.sh <windows-build> <linux-build> <out>
# The program a user gets, on Windows terms: installs the Windows bundle
# (cmake --install of <windows-build>) into <out>/bundle and runs
# tavrin_app.exe there under Wine with the session transcript on, beside
# the same session of the Linux build in <linux-build> (tavrin_app and
# heartbeat_dump). Checks:
#   - the executable is a GUI-subsystem program;
#   - both sessions exit with 0 and meet every expectation of the scenario;
#   - their [script], [host] and [plugin] lines are the same once the
#     session folders are written alike; any other difference is a diff;
#   - the heartbeat files the Windows session wrote under the prefix's local
#     application-data folder decode with the Linux heartbeat_dump, byte for
#     byte as Linux writes them;
#   - the command line `a "b c"` reaches the script side as two arguments;
#   - a session that closes right after creating an app keeps the app's
#     heartbeat of today, in each of three runs;
#   - without a configuration file, optionsFromResource is answered with the
#     no-config-file envelope and the session still exits 0;
#   - with the local application-data folder moved (in the prefix's
#     registry) to a path with a space, a letter with a diaeresis and a
#     character outside the Basic Multilingual Plane, and a working folder
#     named alike, the configuration is read and the heartbeat files land in
#     the moved folder and decode;
#   - the default session recorded on Linux (VIREO_RECORD) replays under Wine,
#     and the one recorded under Wine replays on Linux, each meeting every
#     expectation with the recorded session's [script], [host] and [plugin]
#     lines; the two recordings are the same file;
#   - the same for a session of method calls and an event stream:
#     title_bar_session (the Windows tree's, and the one in <linux-build>)
#     playing platform/plugins/tests/title_bar_session.txt with the
#     test-only title bar plugin.
# Runs inside the Wine environment of scripts/windows_tests.sh (WINEPREFIX
# and DISPLAY set, the prefix booted). Transcripts, heartbeat dumps and
# diffs stay in <out>.
set -euo pipefail
source "$(dirname "$0")/step_failure.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"
windows_build="$(realpath -m "$1")"
linux_build="$(realpath -m "$2")"
out="$(realpath -m "$3")"
export PATH="$PATH:/usr/lib/wine"
# Paths with letters outside ASCII reach Wine as UTF-8.
export LC_ALL=C.UTF-8
unset WINEPATH  # the bundle carries its own runtime DLLs

fail() { echo "windows session: $*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
bundle="$out/bundle"
cmake --install "$windows_build" --prefix "$bundle" >"$out/install.log"
for file in tavrin_app.exe vireo_windows.dll window_manager_plugin.dll \
            data/vireo_assets/default_scenario.txt \
            data/vireo_assets/nimbus_core_interface.hostapi \
            nimbus-services.json; do
  [[ -f "$bundle/$file" ]] || fail "the bundle has no $file"
done

# Subsystem 2 is the Windows GUI, 3 the console.
subsystem="$(x86_64-w64-mingw32-objdump -p "$bundle/tavrin_app.exe" |
  awk '$1 == "Subsystem" { print $2 }')"
[[ "$subsystem" == "00000002" ]] ||
  fail "tavrin_app.exe has subsystem $subsystem, not the Windows GUI (2)"
echo "tavrin_app.exe is a GUI-subsystem program"

# A session folder: the working directory, with the example configuration
# file unless asked otherwise.
make_session_folder() {  # <folder> with-config|without-config
  mkdir -p "$1"
  if [[ "$2" == with-config ]]; then
    cp "$root/app_shell/nimbus-services.json" "$1/"
  fi
}

# Runs one session; its output (stdout and stderr, CR LF as LF) goes to
# <folder>.transcript and its exit code to <folder>.status.
run_windows_session() {  # <folder> [arguments...]
  local folder="$1"; shift
  local status=0
  (cd "$folder" && VIREO_TRANSCRIPT=1 wine64 "$bundle/tavrin_app.exe" "$@" \
     </dev/null >"$folder.raw" 2>&1) || status=$?
  wineserver -w
  tr -d '\r' <"$folder.raw" >"$folder.transcript"
  echo "$status" >"$folder.status"
}
run_linux_session() {  # <folder> <data-folder> [arguments...]
  local folder="$1" data="$2"; shift 2
  local status=0
  mkdir -p "$data"
  (cd "$folder" && VIREO_TRANSCRIPT=1 XDG_DATA_HOME="$data" \
     "$linux_build/app_shell/tavrin_app" "$@" </dev/null \
     >"$folder.transcript" 2>&1) || status=$?
  echo "$status" >"$folder.status"
}

# Exit code 0 and no failed expectation.
expect_clean_session() {  # <folder> <what>
  local status
  status="$(cat "$1.status")"
  if [[ "$status" != 0 ]]; then
    tail -n 30 "$1.transcript"
    fail "$2 exited with $status (transcript: $1.transcript)"
  fi
  if ! grep -q '^\[script\] scenario finished: .*, 0 failed expectations$' \
      "$1.transcript"; then
    grep '^\[script\]' "$1.transcript" | tail -n 20
    fail "$2 did not meet every expectation (transcript: $1.transcript)"
  fi
}

# The lines both platforms must agree on, with the session folder written
# as <session>: the Windows form (Z:\...\folder, backslashes) and the Linux
# form alike.
comparable_lines() {  # <transcript> <folder>
  local windows_form
  windows_form="Z:$(printf '%s' "$2" | tr '/' '\\')"
  grep -E '^\[(script|host|plugin)\]' "$1" |
    awk -v linux="$2" -v windows="$windows_form" '
      { while ((i = index($0, windows)) > 0)
          $0 = substr($0, 1, i - 1) "<session>" substr($0, i + length(windows))
        while ((i = index($0, linux)) > 0)
          $0 = substr($0, 1, i - 1) "<session>" substr($0, i + length(linux))
        print }'
}

# set_local_app_data, local_app_data, wine_path.
source "$root/scripts/wine_environment.sh"

echo "--- the default session, on Linux and under Wine, arguments: a \"b c\""
linux_session="$out/linux-session"
windows_session="$out/windows-session"
make_session_folder "$linux_session" with-config
make_session_folder "$windows_session" with-config
run_linux_session "$linux_session" "$out/linux-user-data" a "b c"
expect_clean_session "$linux_session" "the Linux session"
# Wine's own setting, in case an earlier run in this prefix moved it.
set_local_app_data '%USERPROFILE%\AppData\Local'
app_data="$(local_app_data)"
[[ -d "$app_data" ]] || fail "the prefix has no local application-data folder"
rm -rf "$app_data/nimbus-heartbeat"
run_windows_session "$windows_session" a "b c"
expect_clean_session "$windows_session" "the Windows session"

comparable_lines "$linux_session.transcript" "$linux_session" \
  >"$out/linux.lines"
comparable_lines "$windows_session.transcript" "$windows_session" \
  >"$out/windows.lines"
if ! diff -u "$out/linux.lines" "$out/windows.lines" >"$out/lines.diff"; then
  cat "$out/lines.diff"
  fail "the Windows session's [script], [host] and [plugin] lines differ" \
       "from the Linux session's"
fi
echo "the same $(wc -l <"$out/windows.lines") [script], [host] and" \
     "[plugin] lines on both platforms"

# The manifest asks for per-monitor v2 DPI awareness; the engine's view
# reports what the process runs with. A system without per-monitor v2
# (Wine 8) runs such a manifest per-monitor and says so.
grep -q '<dpiAwareness[^>]*>PerMonitorV2</dpiAwareness>' \
    <(strings "$bundle/tavrin_app.exe") ||
  fail "tavrin_app.exe carries no manifest asking for PerMonitorV2"
view_line="$(grep '^\[engine\] view created' "$windows_session.transcript")"
case "$view_line" in
  "[engine] view created (1272 x 693 physical pixels, DPI awareness per-monitor v2)" |\
  "[engine] view created (1272 x 693 physical pixels, DPI awareness per-monitor (this system has no per-monitor v2))")
    awareness="${view_line#*DPI awareness }"
    echo "tavrin_app.exe asks for per-monitor v2 DPI awareness and runs" \
         "${awareness%)}" ;;
  *) fail "tavrin_app.exe does not run per-monitor DPI aware: $view_line" ;;
esac

grep -qF 'arguments ["a", "b c"]' "$windows_session.transcript" ||
  fail "the script side did not receive the arguments a and \"b c\""
echo "the script side received the two arguments a and \"b c\""

# Every app of the session has its heartbeat file, and each decodes on Linux
# to bytes Linux itself writes.
check_heartbeats() {  # <folder> <dump> <what>
  local dump="$2"
  "$linux_build/heartbeat/heartbeat_dump" "$1" >"$dump" ||
    fail "heartbeat_dump cannot read $1"
  local files
  files="$(grep -c '^heartbeat file ' "$dump" || true)"
  # One file per app: "heartbeats-" and the sanitised key, which ends with
  # the app's name.
  for app in __NIMAPP_DEFAULT reports; do
    grep -qE "^heartbeat file .*/heartbeats-[^/]*$app\$" "$dump" ||
      { cat "$dump"; fail "$3: no heartbeat file of the app $app in $1"; }
  done
  if grep -q 'not the bytes this platform would write\|not a heartbeat record\|cannot be read' "$dump"; then
    cat "$dump"
    fail "$3: a heartbeat file does not decode to the bytes Linux writes"
  fi
  echo "$3: $files heartbeat files in $1, decoded on Linux, byte for byte" \
       "what Linux writes"
}
check_heartbeats "$app_data/nimbus-heartbeat" "$out/windows-heartbeats.txt" \
  "the Windows session"
check_heartbeats "$out/linux-user-data/nimbus-heartbeat" \
  "$out/linux-heartbeats.txt" "the Linux session"

echo "--- an app created, then the window closed at once (three runs)"
# The program finishes the heartbeat work it scheduled before it ends, so
# the app's file holds today's date however soon the session closes.
quick_scenario="$(wine_path "$root/app_shell/tests/scenarios/quick_close.txt")"
today="$(date -u +%Y-%m-%d)"
for run in 1 2 3; do
  quick="$out/windows-quick-$run"
  make_session_folder "$quick" with-config
  rm -rf "$app_data/nimbus-heartbeat"
  run_windows_session "$quick" "--scenario=$quick_scenario"
  expect_clean_session "$quick" "the quick session (run $run)"
  "$linux_build/heartbeat/heartbeat_dump" "$app_data/nimbus-heartbeat" \
    >"$quick-heartbeats.txt" || fail "heartbeat_dump cannot read the quick session's files"
  grep -qE '^heartbeat file .*/heartbeats-quick$' "$quick-heartbeats.txt" &&
    grep -qx "  last date: $today" "$quick-heartbeats.txt" ||
    { cat "$quick-heartbeats.txt"
      fail "the quick session (run $run) left no heartbeat of today ($today)"; }
done
echo "the quick session kept its heartbeat of $today in each of three runs"

echo "--- a recording replays on the other platform"
# Each platform records the default session; each recording replays on the
# other platform, where it must meet every expectation with the lines of the
# session it recorded (the scenario's name aside).
replay_lines() {  # <transcript> <folder>
  comparable_lines "$1" "$2" |
    sed -E 's/^\[script\] playing [^ ]+ /[script] playing <scenario> /'
}
linux_recorded="$out/linux-recorded"
windows_recorded="$out/windows-recorded"
linux_replay="$out/linux-replay"
windows_replay="$out/windows-replay"
for folder in "$linux_recorded" "$windows_recorded" "$linux_replay" \
              "$windows_replay"; do
  make_session_folder "$folder" with-config
done
VIREO_RECORD="$out/linux-recording.txt" \
  run_linux_session "$linux_recorded" "$out/linux-replay-data"
VIREO_RECORD="$(wine_path "$out/windows-recording.txt")" \
  run_windows_session "$windows_recorded"
run_windows_session "$windows_replay" \
  "--scenario=$(wine_path "$out/linux-recording.txt")"
run_linux_session "$linux_replay" "$out/linux-replay-data" \
  "--scenario=$out/windows-recording.txt"
for run in linux-recorded:windows-replay windows-recorded:linux-replay; do
  recorded="$out/${run%:*}" replay="$out/${run#*:}"
  expect_clean_session "$recorded" "the session recorded in ${run%:*}"
  expect_clean_session "$replay" "the replay in ${run#*:}"
  if ! diff -u <(replay_lines "$recorded.transcript" "$recorded") \
      <(replay_lines "$replay.transcript" "$replay") >"$replay.diff"; then
    cat "$replay.diff"
    fail "the replay in ${run#*:} differs from the session it recorded"
  fi
done
if ! diff -u "$out/linux-recording.txt" "$out/windows-recording.txt" \
    >"$out/recordings.diff"; then
  cat "$out/recordings.diff"
  fail "the recordings of the default session differ between the platforms"
fi
echo "recorded on Linux, replayed under Wine, and the other way round:" \
     "the same lines, every expectation met; the two recordings are the same"

echo "--- method calls and an event stream: recordings replay on the other platform"
# title_bar_session plays a scenario with the test-only title bar plugin,
# written on method and event channels; it exits with 0 when every
# expectation is met. Each platform records the scenario's session, and
# each recording replays on the other platform.
run_title_session() {  # <name> linux|windows [arguments...]
  local name="$out/$1" platform="$2"; shift 2
  local status=0
  if [[ "$platform" == linux ]]; then
    (cd "$out" && VIREO_TRANSCRIPT=1 \
       "$linux_build/platform/plugins/title_bar_session" "$@" </dev/null \
       >"$name.transcript" 2>&1) || status=$?
  else
    (cd "$out" && VIREO_TRANSCRIPT=1 "$root/scripts/wine_exec.sh" \
       "$windows_build/bin/title_bar_session.exe" "$@" </dev/null \
       >"$name.raw" 2>&1) || status=$?
    wineserver -w
    tr -d '\r' <"$name.raw" >"$name.transcript"
  fi
  echo "$status" >"$name.status"
}
title_scenario="$root/platform/plugins/tests/title_bar_session.txt"
VIREO_RECORD="$out/title-linux-recording.txt" \
  run_title_session title-linux-recorded linux "--scenario=$title_scenario"
VIREO_RECORD="$(wine_path "$out/title-windows-recording.txt")" \
  run_title_session title-windows-recorded windows \
  "--scenario=$(wine_path "$title_scenario")"
run_title_session title-windows-replay windows \
  "--scenario=$(wine_path "$out/title-linux-recording.txt")"
run_title_session title-linux-replay linux \
  "--scenario=$out/title-windows-recording.txt"
for run in linux-recorded:windows-replay windows-recorded:linux-replay \
           linux-recorded:windows-recorded; do
  recorded="$out/title-${run%:*}" replay="$out/title-${run#*:}"
  expect_clean_session "$recorded" "title_bar_session (${run%:*})"
  expect_clean_session "$replay" "title_bar_session (${run#*:})"
  if ! diff -u <(replay_lines "$recorded.transcript" "$out") \
      <(replay_lines "$replay.transcript" "$out") >"$replay.diff"; then
    cat "$replay.diff"
    fail "title_bar_session (${run#*:}) differs from (${run%:*})"
  fi
done
if ! diff -u "$out/title-linux-recording.txt" \
    "$out/title-windows-recording.txt" >"$out/title-recordings.diff"; then
  cat "$out/title-recordings.diff"
  fail "the recordings of title_bar_session differ between the platforms"
fi
echo "title_bar_session: the same $(grep -c '^\[script\]' \
  "$out/title-windows-replay.transcript") [script] lines recorded and" \
  "replayed on both platforms, every expectation met; the recordings are" \
  "the same"

echo "--- without a configuration file"
no_config="$out/windows-no-config"
make_session_folder "$no_config" without-config
run_windows_session "$no_config"
# Without the file the default app cannot be completed, which the scenario
# expects to work: that is the one failed expectation; the session still
# plays to its end and exits with 0.
[[ "$(cat "$no_config.status")" == 0 ]] ||
  fail "without a configuration file the session exited with $(cat "$no_config.status")"
grep -q '^\[script\] scenario finished: .*, 1 failed expectations$' \
    "$no_config.transcript" ||
  fail "without a configuration file the scenario did not play to its end" \
       "with the default app's creation as its one failed expectation"
grep -q '^\[script\] <- nimbus:NimbusCoreHostApi.optionsFromResource \["no-config-file", ' \
    "$no_config.transcript" ||
  fail "optionsFromResource was not answered with the no-config-file envelope"
echo "optionsFromResource answered with the no-config-file envelope; exit 0"

echo "--- a user folder and a working folder with a space and non-ASCII letters"
user_name='naïve user 🐦'
moved_unix="$(realpath -m "$WINEPREFIX/drive_c/users/$user_name/AppData/Local")"
mkdir -p "$moved_unix"
set_local_app_data "C:\\users\\$user_name\\AppData\\Local"
unicode_session="$out/sessión ✓ 🐦"
make_session_folder "$unicode_session" with-config
run_windows_session "$unicode_session" a "b c"
expect_clean_session "$unicode_session" "the session in non-ASCII folders"
comparable_lines "$unicode_session.transcript" "$unicode_session" \
  >"$out/unicode.lines"
if ! diff -u "$out/windows.lines" "$out/unicode.lines" \
    >"$out/unicode-lines.diff"; then
  cat "$out/unicode-lines.diff"
  fail "the session in non-ASCII folders differs from the default one"
fi
echo "the configuration was read from \"$(basename "$unicode_session")\":" \
     "the same lines as the default session"
check_heartbeats "$moved_unix/nimbus-heartbeat" \
  "$out/unicode-heartbeats.txt" "the session in non-ASCII folders"
