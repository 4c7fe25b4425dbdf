#!/usr/bin/env bash
# wine_exec.sh <program.exe> [arguments...]
# Runs a Windows program of the cross build under Wine, with MinGW's C++
# runtime DLLs on its search path: the cross build's test emulator. The
# caller chooses the Wine prefix and display (WINEPREFIX, DISPLAY); Wine's
# own diagnostics stay off unless WINEDEBUG asks for them.
set -euo pipefail
# Debian keeps wine64 out of PATH.
export PATH="$PATH:/usr/lib/wine"
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
# Wine sees the Linux root as drive Z:.
runtime_path="Z:${gcc_runtime//\//\\};Z:\\usr\\x86_64-w64-mingw32\\lib"
export WINEPATH="${WINEPATH:+$WINEPATH;}$runtime_path"
export WINEDEBUG="${WINEDEBUG:--all}"
exec wine64 "$@"
