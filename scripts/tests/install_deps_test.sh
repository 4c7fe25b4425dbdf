#!/usr/bin/env bash
# install_deps.sh against stand-ins for dpkg-query, apt-get, sudo and id put
# first on PATH: whatever dpkg knows (none, some or all of a group's
# packages, or one only as removed), apt is asked for exactly the missing
# ones; an install that fails ends with one line naming the packages and the
# log, and a non-zero status. Root runs apt-get itself (a fresh root may
# have no sudo); any other user goes through sudo.
set -uo pipefail
script="$(cd "$(dirname "$0")/.." && pwd)/install_deps.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"

# dpkg-query -W -f=... <names>: a status line for each name in FAKE_DPKG
# ("name:status" pairs, status "installed" or "removed"); like the real one,
# it names each unknown package on stderr and then exits 1.
cat >"$work/bin/dpkg-query" <<'STANDIN'
#!/usr/bin/env bash
shift 2
status=0
for name in "$@"; do
  state=""
  for entry in $FAKE_DPKG; do
    [[ "${entry%%:*}" == "$name" ]] && state="${entry#*:}"
  done
  case "$state" in
    installed) echo "$name install ok installed" ;;
    removed) echo "$name deinstall ok config-files" ;;
    *) echo "dpkg-query: no packages found matching $name" >&2; status=1 ;;
  esac
done
exit "$status"
STANDIN
# apt-get: appends its arguments to the call log; an install fails while
# FAKE_APT_FAILURES (a count, kept in a file) is above zero.
cat >"$work/bin/apt-get" <<'STANDIN'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_APT_CALLS"
if [[ "$1" == install ]]; then
  left="$(cat "$FAKE_APT_FAILURES")"
  if ((left > 0)); then
    echo $((left - 1)) >"$FAKE_APT_FAILURES"
    echo "E: Unable to locate package" >&2
    exit 100
  fi
fi
exit 0
STANDIN
# sudo: appends the command it runs to its own log, then runs it.
printf '#!/usr/bin/env bash\necho "$*" >>"$FAKE_SUDO_CALLS"\nexec "$@"\n' \
  >"$work/bin/sudo"
# id -u: the user id the test plays, FAKE_UID.
printf '#!/usr/bin/env bash\n[[ "$1" == -u ]] && echo "$FAKE_UID"\n' \
  >"$work/bin/id"
chmod +x "$work/bin/"*

failed=0
# check <name> <dpkg state> <install failures> <expected status>
#       <expected apt calls, one per line> <expected last line of stderr>
#       [<user id>, default 0]
# Root's apt calls must not go through sudo; another user's must, each one.
check() {
  local name="$1" dpkg="$2" failures="$3" want_status="$4" want_calls="$5"
  local want_last="$6" uid="${7:-0}"
  : >"$work/calls"
  : >"$work/sudo_calls"
  echo "$failures" >"$work/failures"
  local status=0
  PATH="$work/bin:$PATH" FAKE_DPKG="$dpkg" FAKE_APT_CALLS="$work/calls" \
    FAKE_APT_FAILURES="$work/failures" INSTALL_DEPS_LOG="$work/log" \
    FAKE_SUDO_CALLS="$work/sudo_calls" FAKE_UID="$uid" \
    bash "$script" run >"$work/out" 2>"$work/err" || status=$?
  local calls last sudo_calls want_sudo_calls=""
  calls="$(cat "$work/calls")"
  sudo_calls="$(cat "$work/sudo_calls")"
  if [[ "$uid" != 0 ]]; then
    want_sudo_calls="$(sed 's/^/apt-get /' <<<"$want_calls")"
  fi
  last="$(tail -n 1 "$work/err")"
  if [[ "$status" != "$want_status" || "$calls" != "$want_calls" ||
        "$sudo_calls" != "$want_sudo_calls" || "$last" != "$want_last" ]]; then
    echo "FAILED: $name"
    echo "  status $status (wanted $want_status)"
    echo "  apt-get calls:"; sed 's/^/    /' "$work/calls"
    echo "  wanted:"; sed 's/^/    /' <<<"$want_calls"
    echo "  through sudo:"; sed 's/^/    /' "$work/sudo_calls"
    echo "  wanted:"; sed 's/^/    /' <<<"$want_sudo_calls"
    echo "  last line of stderr: $last"
    echo "  wanted:              $want_last"
    failed=$((failed + 1))
  else
    echo "ok: $name"
  fi
}

all="cmake ninja-build g++ libflatbuffers-dev flatbuffers-compiler zlib1g-dev"
install="install -y --no-install-recommends"
known_all=""
for package in $all; do known_all+=" $package:installed"; done

check "dpkg knows none of them" "" 0 0 \
  "$install $all" ""
check "dpkg knows some of them" "cmake:installed zlib1g-dev:installed" 0 0 \
  "$install ninja-build g++ libflatbuffers-dev flatbuffers-compiler" ""
check "dpkg knows all of them" "$known_all" 0 0 "" ""
check "a removed package counts as missing" \
  "${known_all/g++:installed/g++:removed}" 0 0 "$install g++" ""
check "empty lists: the first install fails, the lists are read anew" \
  "$known_all cmake:removed" 1 0 \
  "$install cmake
update
$install cmake" ""
check "the install fails for good" "$known_all cmake:removed" 2 1 \
  "$install cmake
update
$install cmake" \
  "install_deps.sh: apt-get install failed for cmake (log: $work/log)"
check "a user goes through sudo, also to read the lists anew" \
  "$known_all cmake:removed" 1 0 \
  "$install cmake
update
$install cmake" "" 1000

# Two groups that share a package ask for it once.
: >"$work/calls"
echo 0 >"$work/failures"
PATH="$work/bin:$PATH" FAKE_DPKG="" FAKE_APT_CALLS="$work/calls" \
  FAKE_APT_FAILURES="$work/failures" INSTALL_DEPS_LOG="$work/log" \
  FAKE_SUDO_CALLS="$work/sudo_calls" FAKE_UID=0 \
  bash "$script" test windows >/dev/null 2>&1
if [[ "$(grep -o ' lld ' "$work/calls" | wc -l)" != 1 ]]; then
  echo "FAILED: a package of two groups: $(cat "$work/calls")"
  failed=$((failed + 1))
else
  echo "ok: a package of two groups is asked for once"
fi

status=0
bash "$script" run nonsense 2>"$work/err" || status=$?
if [[ $status != 2 || "$(tail -n 1 "$work/err")" != \
      "install_deps.sh: unknown group 'nonsense' (run, test, windows, fresh)" ]]; then
  echo "FAILED: an unknown group (status $status): $(cat "$work/err")"
  failed=$((failed + 1))
else
  echo "ok: an unknown group is refused"
fi

echo "$((9 - failed)) passed, $failed failed"
((failed == 0))
