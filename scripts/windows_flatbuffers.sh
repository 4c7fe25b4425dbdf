#!/usr/bin/env bash
# windows_flatbuffers.sh <folder>
# Cross-builds the FlatBuffers library for the Windows tree from Debian's
# source package of exactly the version the Linux build uses (the one
# libflatbuffers-dev has; flatc stays the Linux one), and installs it under
# <folder>/prefix. The machine's own apt sources are left alone: the source
# package comes through an apt configuration of our own under <folder>
# (its own sources file, lists and cache), with a deb-src entry for each
# archive and suite the installed package came from. A finished build is
# kept and reused while the version stays the same.
#
# Prints the prefix on success. On failure prints one line that says what
# could not be had and exits 1.
set -euo pipefail
source "$(dirname "$0")/step_failure.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"
folder="$(realpath -m "$1")"
prefix="$folder/prefix"
log="$folder/build.log"

fail() { echo "Windows FlatBuffers: $* (details: $log)" >&2; exit 1; }

version="$(dpkg-query -W -f='${Version}' libflatbuffers-dev 2>/dev/null)" ||
  true
source_name="$(dpkg-query -W -f='${source:Package}' libflatbuffers-dev \
  2>/dev/null)" || true
[[ -n "$version" && -n "$source_name" ]] ||
  { mkdir -p "$folder"; : >"$log"; fail "libflatbuffers-dev is not installed"; }

stamp="$prefix/.source-version"
if [[ -f "$stamp" && "$(cat "$stamp")" == "$source_name $version" ]]; then
  echo "$prefix"
  exit 0
fi

rm -rf "$folder"
mkdir -p "$folder/apt/lists/partial" "$folder/apt/cache/archives/partial" \
  "$folder/source"
: >"$log"

# deb-src entries for the archives that serve the installed version, as
# apt itself reports them ("<uri> <suite>/<component> <arch> Packages").
sources="$folder/apt/sources.list"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
signed_by=""
[[ -f "$keyring" ]] && signed_by="[signed-by=$keyring] "
apt-cache madison libflatbuffers-dev 2>>"$log" |
  awk -F' \\| ' -v want="$version" '$2 == want { print $3 }' |
  while read -r uri where _; do
    echo "deb-src ${signed_by}$uri ${where%%/*} ${where#*/}"
  done | sort -u >"$sources"
[[ -s "$sources" ]] ||
  fail "no archive serves $source_name $version (apt-cache madison)"

cat >"$folder/apt/apt.conf" <<EOF
Dir::Etc::SourceList "$sources";
Dir::Etc::SourceParts "$folder/apt/no-parts";
Dir::State::Lists "$folder/apt/lists";
Dir::Cache "$folder/apt/cache";
APT::Sandbox::User "root";
EOF
export APT_CONFIG="$folder/apt/apt.conf"

{
  echo "--- apt-get update (own sources: $sources)"
  cat "$sources"
} >>"$log"
apt-get update >>"$log" 2>&1 ||
  fail "cannot read the source index for $source_name $version"
(cd "$folder/source" &&
  apt-get source --download-only "$source_name=$version") >>"$log" 2>&1 ||
  fail "Debian's source package $source_name=$version cannot be had"
dsc="$(ls "$folder"/source/*.dsc)"
dpkg-source -x "$dsc" "$folder/source/tree" >>"$log" 2>&1 ||
  fail "cannot unpack $(basename "$dsc")"

# Only the library: no flatc, no tests, no samples.
{
  cmake -S "$folder/source/tree" -B "$folder/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DFLATBUFFERS_BUILD_TESTS=OFF -DFLATBUFFERS_BUILD_FLATC=OFF \
    -DFLATBUFFERS_BUILD_FLATHASH=OFF -DFLATBUFFERS_BUILD_FLATLIB=ON &&
  cmake --build "$folder/build" -j "$(nproc)" &&
  cmake --install "$folder/build"
} >>"$log" 2>&1 || fail "the cross build of $source_name $version failed"

echo "$source_name $version" >"$stamp"
echo "$prefix"
