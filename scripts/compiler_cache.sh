# Sourced by the scripts that configure build trees. With HOST_CCACHE=1,
# and ccache on the machine, compiler_cache_options prints, one a line, the
# CMake options that put it in front of the C and C++ compilers.
#
# It is off unless asked for: a build tree that is kept already rebuilds
# only what a change touches, so the cache pays only where trees are made
# anew from a warm cache, as in CI's fresh roots (scripts/fresh_machine.sh
# asks for it there). On a first run it would only cost: every file would
# be hashed and stored besides being compiled.
#
# Its settings travel inside the launcher, so every later build of the tree
# uses them, whoever starts it:
#   - paths are taken relative to the checkout and the working folder is not
#     hashed, so another clone (a fresh root's, CI's) hits the same entries;
#   - the compiler is known by its content, not its file's date, which
#     differs between this machine and a fresh root;
#   - a file's headers are read from the dependency file the compiler
#     writes anyway (depend mode), so a miss never runs the preprocessor
#     besides the compiler;
#   - up to 10 GB, enough for every tree of the test command;
#   - the test programs' precompiled header is cached, and so are the files
#     compiled with it (ccache needs to be told that the macros defined in
#     such a header, and __TIME__-like macros, may be taken as they are).
# The cache lives where ccache puts it (CCACHE_DIR, else ~/.cache/ccache).
compiler_cache_options() {  # <checkout>
  [[ "${HOST_CCACHE:-0}" == 1 ]] && command -v ccache >/dev/null || return 0
  local launcher
  launcher="$(command -v cmake);-E;env;CCACHE_BASEDIR=$1;CCACHE_NOHASHDIR=true"
  launcher+=";CCACHE_COMPILERCHECK=content;CCACHE_DEPEND=true"
  launcher+=";CCACHE_MAXSIZE=10G"
  launcher+=";CCACHE_SLOPPINESS=pch_defines,time_macros"
  launcher+=";$(command -v ccache)"
  echo "-DCMAKE_C_COMPILER_LAUNCHER=$launcher"
  echo "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher"
}
