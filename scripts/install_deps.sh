#!/usr/bin/env bash
# install_deps.sh <group>...
# Installs the Debian packages of the named groups, skipping those already
# present:
#   run      what the run command's Linux build needs (the program itself)
#   test     the Linux test builds: tests, benchmarks and their peers, the
#            sanitizers and the fuzzers (clang), a fast linker and a
#            compiler cache
#   windows  the Windows tree: MinGW-w64 with a fast linker (lld), the
#            sources of GoogleTest, what fetches and unpacks Debian's
#            FlatBuffers sources, Wine, a virtual display, fonts for window
#            captions, ImageMagick, and NSIS (makensis) for setup programs
#   fresh    what scripts/fresh_machine.sh needs on the machine itself
set -euo pipefail
source "$(dirname "$0")/step_failure.sh"

packages=()
for group in "$@"; do
  case "$group" in
    run)
      packages+=(cmake ninja-build g++ libflatbuffers-dev flatbuffers-compiler
                 zlib1g-dev) ;;
    test)
      packages+=(clang libclang-rt-dev libgtest-dev libgmock-dev
                 libbenchmark-dev libmsgpack-cxx-dev libssl-dev rapidjson-dev
                 lld ccache) ;;
    windows)
      packages+=(g++-mingw-w64-x86-64-posix lld libz-mingw-w64-dev googletest
                 dpkg-dev xz-utils wine64 xvfb x11-utils fonts-wine
                 imagemagick nsis) ;;
    fresh)
      packages+=(mmdebstrap) ;;
    *)
      echo "install_deps.sh: unknown group '$group' (run, test, windows, fresh)" >&2
      exit 2 ;;
  esac
done

# One query for all of them: a run that installs nothing stays quick.
# dpkg-query exits 1 when it has never heard of one of the names (every
# machine that never had that package), so only its output is read.
installed=" $({ dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" \
  2>/dev/null || true; } | awk '/ ok installed$/ { printf "%s ", $1 }')"
missing=()
for package in "${packages[@]}"; do
  # A package of two groups is asked for once.
  if [[ "$installed" != *" $package "* && " ${missing[*]} " != *" $package "* ]]; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "installing: ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
log="${INSTALL_DEPS_LOG:-${TMPDIR:-/tmp}/install_deps.log}"
: >"$log"
install_missing() {
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" >>"$log" 2>&1
}
# A machine whose package lists are empty or old fails the first try; the
# lists are then read anew once.
if ! install_missing; then
  $sudo apt-get update >>"$log" 2>&1 || true
  if ! install_missing; then
    echo "install_deps.sh: apt-get install failed for ${missing[*]} (log: $log)" >&2
    exit 1
  fi
fi
