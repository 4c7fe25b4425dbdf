#!/usr/bin/env bash
# fresh_machine.sh <command...>
# Runs a command in a fresh minimal Debian 12 root, as a new user's machine
# would be, as root: the README's commands prove there that the project's
# own scripts install everything they need.
#
#   bash scripts/fresh_machine.sh bash scripts/test.sh
#   bash scripts/fresh_machine.sh bash scripts/test.sh \; bash scripts/run.sh
#
# A lone `;` argument separates several commands run one after the other in
# the same root (each must succeed). The root is made with mmdebstrap from
# the "apt" variant plus git, ca-certificates and sudo, from the package
# sources and acquire settings of this machine's own apt configuration;
# /proc, /sys and /dev (with /dev/shm and /dev/pts) are bound into it. The
# checkout's files (tracked, and new ones not ignored; no build trees) are
# copied to /root/project, where the commands run. Must run as root.
#
# Kept between runs on this machine, in FRESH_MACHINE_CACHE (default
# /var/cache/vireo-fresh-machine): the root's base tarball, keyed to what
# made it (suite, packages, sources, apt settings, mmdebstrap's version),
# the .deb files apt downloads inside the root, and the compiler cache the
# test command uses there. They make a run faster, not less fresh. The root
# itself is removed afterwards, also when a command fails or the run is
# interrupted: its processes are ended first (wineserver lingers after the
# last Wine program) and nothing stays mounted.
#
# Passed into the root from the environment: CI, FUZZ_SECONDS,
# WINDOWS_TEST_FILTER, and HOST_CCACHE, which is 1 (the kept compiler
# cache in front of the compilers) unless given as 0 (to time a first run
# on a new machine).
set -euo pipefail
source "$(dirname "$0")/step_failure.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"

fail() { echo "fresh_machine.sh: $*" >&2; exit 1; }
(($# > 0)) || fail "usage: fresh_machine.sh <command...> [; <command...>]"
[[ $(id -u) == 0 ]] || fail "must run as root (mmdebstrap, mount, chroot)"

suite=bookworm
base_packages=git,ca-certificates,sudo
cache="${FRESH_MACHINE_CACHE:-/var/cache/vireo-fresh-machine}"
mkdir -p "$cache/archives/partial" "$cache/ccache" "$cache/roots"

# mmdebstrap itself, on this machine (not in the root).
"$root/scripts/install_deps.sh" fresh

# This machine's apt configuration: its active package sources, and the
# apt.conf.d files that set how packages are fetched (Acquire::..., such as
# a proxy or a snapshot archive's validity).
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
            /etc/apt/sources.list.d/*.sources; do
  if [[ -f "$file" ]] && grep -q '^[^#[:space:]]' "$file"; then
    sources+=("$file")
  fi
done
((${#sources[@]} > 0)) || fail "this machine's apt configuration has no package sources"
aptopts=()
for file in /etc/apt/apt.conf.d/*; do
  if [[ -f "$file" ]] && grep -q '^[[:space:]]*Acquire' "$file"; then
    aptopts+=("--aptopt=$file")
  fi
done

recipe="suite=$suite variant=apt include=$base_packages
mmdebstrap=$(mmdebstrap --version)
$(cat "${sources[@]}")
$(for option in "${aptopts[@]}"; do cat "${option#--aptopt=}"; done)"
key="$(sha256sum <<<"$recipe" | cut -c1-16)"
tarball="$cache/base-$key.tar"
if [[ ! -f "$tarball" ]]; then
  echo "making the base root ($suite, variant apt, $base_packages)"
  log="$cache/base-$key.log"
  if ! mmdebstrap --variant=apt --format=tar --include="$base_packages" \
      "${aptopts[@]}" \
      "$suite" "$tarball.partial" "${sources[@]}" >"$log" 2>&1; then
    rm -f "$tarball.partial"
    fail "mmdebstrap could not make the base root (log: $log)"
  fi
  mv "$tarball.partial" "$tarball"
  # Tarballs of other recipes are of no further use.
  find "$cache" -maxdepth 1 -name 'base-*.tar' ! -name "base-$key.tar" -delete
fi

rootfs="$(mktemp -d "$cache/roots/root.XXXXXX")"
mounts=()

# Every process whose root is the fresh root.
processes_in_root() {
  local entry
  for entry in /proc/[0-9]*; do
    if [[ "$(readlink "$entry/root" 2>/dev/null)" == "$rootfs" ]]; then
      echo "${entry#/proc/}"
    fi
  done
}

cleanup() {
  local status=$? signal
  trap - EXIT INT TERM
  # Processes first (they keep /dev busy): asked, then told.
  for signal in TERM KILL; do
    local pids
    pids="$(processes_in_root)"
    [[ -z "$pids" ]] && break
    # shellcheck disable=SC2086
    kill -s "$signal" $pids 2>/dev/null || true
    for _ in $(seq 50); do
      [[ -z "$(processes_in_root)" ]] && break
      sleep 0.1
    done
  done
  local mount
  for mount in "${mounts[@]}"; do
    umount -R "$mount" 2>/dev/null || umount -R -l "$mount" 2>/dev/null || true
  done
  if grep -q " ${rootfs}/" /proc/self/mountinfo; then
    echo "fresh_machine.sh: $rootfs still has mounts; it is left in place" >&2
    exit 1
  fi
  rm -rf --one-file-system "$rootfs"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "unpacking a fresh root in $rootfs"
tar -C "$rootfs" -xf "$tarball"
for fs in proc sys dev; do
  mount --rbind "/$fs" "$rootfs/$fs"
  mount --make-rslave "$rootfs/$fs"
  mounts+=("$rootfs/$fs")
done
mount --bind "$cache/archives" "$rootfs/var/cache/apt/archives"
mounts+=("$rootfs/var/cache/apt/archives")
mkdir -p "$rootfs/var/cache/project-ccache"
mount --bind "$cache/ccache" "$rootfs/var/cache/project-ccache"
mounts+=("$rootfs/var/cache/project-ccache")
cp -L /etc/resolv.conf "$rootfs/etc/resolv.conf"

# The checkout as a fresh clone would have it, with any changes not yet
# committed: tracked files and new ones that are not ignored.
mkdir -p "$rootfs/root/project"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null) |
  tar -C "$rootfs/root/project" -xf -

# The commands, split at lone ";" arguments, each quoted for the root's
# shell.
script="set -e; cd /root/project"
command=""
for argument in "$@" ";"; do
  if [[ "$argument" == ";" ]]; then
    if [[ -n "$command" ]]; then
      script+="; echo; echo $(printf '%q' "=== fresh root:$command");$command"
    fi
    command=""
  else
    command+=" $(printf '%q' "$argument")"
  fi
done

echo "=== fresh root: $suite from this machine's sources" \
     "(base $(du -h "$tarball" | cut -f1), kept .deb files" \
     "$(du -sh "$cache/archives" | cut -f1))"
# In the background, waited for: a signal to this script then ends the run
# at once (its trap ends the root's processes) instead of after them.
status=0
chroot "$rootfs" /usr/bin/env -i \
  HOME=/root LANG=C.UTF-8 TERM=dumb \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  CCACHE_DIR=/var/cache/project-ccache HOST_CCACHE="${HOST_CCACHE:-1}" \
  ${CI:+CI="$CI"} ${FUZZ_SECONDS:+FUZZ_SECONDS="$FUZZ_SECONDS"} \
  ${WINDOWS_TEST_FILTER:+WINDOWS_TEST_FILTER="$WINDOWS_TEST_FILTER"} \
  bash -c "$script" &
wait $! || status=$?
if ((status != 0)); then
  echo "fresh_machine.sh: a command failed in the fresh root (exit status $status)" >&2
fi
exit "$status"
