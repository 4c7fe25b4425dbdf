#!/usr/bin/env bash
# Compiles, with MinGW-w64 against the real Windows headers and warnings as
# errors, every source file of a Windows build that the Windows tree
# (scripts/windows_tests.sh) cannot build because Debian has no Windows
# build of the FlatBuffers library: the folders that need it, the rest of
# the app core beside its logging, and the application's entry point with
# its session transcript. A compile check, not a link; FlatBuffers' own
# (portable) headers come from the Linux include tree.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/windows-check}"
cxx=x86_64-w64-mingw32-g++-posix
mkdir -p "$out/generated/nimbus_app" "$out/generated/heartbeat" "$out/include"

# Generated headers, as the CMake build makes them.
flatc --cpp --scoped-enums -o "$out/generated/nimbus_app" \
  "$root/nimbus_app/config_schema.fbs"
flatc --cpp --scoped-enums -o "$out/generated/heartbeat" \
  "$root/heartbeat/heartbeat_file.fbs"
cmake -DIN="$root/nimbus_app/config_schema.fbs" \
  -DOUT="$out/generated/nimbus_app/config_schema_text.h" -DNS=nimbus \
  -DSYMBOL=kConfigSchemaText -P "$root/cmake/text_to_header.cmake"
# Only FlatBuffers' own headers from the Linux include tree, never the rest.
ln -sfn /usr/include/flatbuffers "$out/include/flatbuffers"

folders=(nimbus_core_plugin nimbus_app heartbeat variant)
# Built by the Windows tree already.
built_there=(nimbus_app/log.cc nimbus_app/logger.cc)
sources=("$root/app_shell/main.cc" "$root/app_shell/session_transcript.cc")
for folder in "${folders[@]}"; do
  for source in "$root/$folder"/*.cc; do
    [[ -e "$source" ]] || continue
    [[ "$source" == *_posix.cc ]] && continue
    [[ " ${built_there[*]} " == *" ${source#$root/} "* ]] && continue
    sources+=("$source")
  done
done

# MinGW's own printf checks follow the old Windows runtime, which lacks
# "%zu"; its ANSI stdio has it, as the current Windows runtime does.
compile_one() {
  if ! "$cxx" -std=c++20 -Wall -Wextra -Werror -fsyntax-only \
      -DUNICODE -D_UNICODE -D__USE_MINGW_ANSI_STDIO=1 -I"$root" \
      -I"$out/generated" -isystem "$out/include" "$1"; then
    echo "windows compile check failed: ${1#$root/}"
    return 1
  fi
}
export -f compile_one
export cxx root out

# One compiler per processor; every file is tried, and any failure fails
# the check.
if ! printf '%s\0' "${sources[@]}" |
    xargs -0 -n 1 -P "$(nproc)" bash -c 'compile_one "$0"'; then
  exit 1
fi
echo "windows compile check: ${#sources[@]} files compile with $cxx"
