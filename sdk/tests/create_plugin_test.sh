#!/usr/bin/env bash
# create_plugin_test.sh <vireo-create-plugin> <scratch folder>
# The template command: every bad name and a folder in the way get one line
# on stderr, a failing exit code and leave the disk as it was; a good name
# makes the project with every placeholder filled in. (That the project
# builds and passes its tests is checked against the installed SDK, by
# scripts/sdk_tests.sh.)
set -uo pipefail
create="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch/occupied" "$scratch/empty"
echo "keep" >"$scratch/occupied/notes.txt"
echo "a file" >"$scratch/a_file"
cd "$scratch" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Rows: what is wrong | the arguments | a word the error must have.
cases=(
  "no name||usage"
  "empty name|''|empty"
  "a space|'hello plugin'|spaces"
  "a tab|$'hello\\tplugin'|spaces"
  "a path|'plugins/hello'|path"
  "a relative path|'../hello'|path"
  "dot|'.'|path"
  "a C++ keyword|'class'|keyword"
  "a C++20 keyword|'co_await'|keyword"
  "an alternative token|'xor'|keyword"
  "a digit first|'2d_plugin'|C identifier"
  "an underscore first|'_hidden'|C identifier"
  "a hyphen|'hello-plugin'|C identifier"
  "a letter outside ASCII|'héllo'|C identifier"
  "a double underscore|'hello__plugin'|double underscore"
  "a CMake target name|'test'|CMake"
  "a folder that is not empty|hello occupied|not empty"
  "a file in the way|hello a_file|not a folder"
  "three arguments|a b c|usage"
)
before="$(find . | LC_ALL=C sort)"
for row in "${cases[@]}"; do
  IFS='|' read -r what arguments word <<<"$row"
  eval "args=($arguments)"
  if "$create" "${args[@]}" >stdout.txt 2>stderr.txt; then
    fail "$what: accepted"
  else
    lines="$(wc -l <stderr.txt)"
    if [[ "$lines" != 1 ]] || ! grep -q -- "$word" stderr.txt; then
      fail "$what: wanted one line with \"$word\", got: $(cat stderr.txt)"
    fi
  fi
  rm -f stdout.txt stderr.txt
  after="$(find . | LC_ALL=C sort)"
  [[ "$after" == "$before" ]] || fail "$what: wrote something"
done

# A good name, in a new folder and in an empty one.
for folder in new/hello_plugin empty; do
  if ! "$create" hello_plugin "$folder" >stdout.txt 2>stderr.txt; then
    fail "hello_plugin in $folder: refused: $(cat stderr.txt)"
    continue
  fi
  for file in CMakeLists.txt README.md include/hello_plugin/hello_plugin.h \
      schemas/hello_plugin_interface.hostapi src/hello_plugin.cc \
      scenarios/success.txt scenarios/error.txt scenarios/events.txt \
      tests/hello_plugin_test.cc; do
    [[ -f "$folder/$file" ]] || fail "hello_plugin in $folder: no $file"
  done
  if grep -rlE '\{\{[A-Z_]+\}\}|__name__' "$folder" >placeholders.txt; then
    fail "placeholders left in: $(cat placeholders.txt)"
  fi
  grep -q 'vireo_add_plugin(hello_plugin NAME HelloPlugin' \
    "$folder/CMakeLists.txt" || fail "the plugin is not HelloPlugin"
  grep -q 'void HelloPluginRegisterWithRegistrar(' \
    "$folder/include/hello_plugin/hello_plugin.h" ||
    fail "no HelloPluginRegisterWithRegistrar"
  # The interface's package is the plugin's name: its channels are
  # dev.vireo.hostapi.hello_plugin.<Api>.<method>.
  grep -qx 'package hello_plugin;' \
    "$folder/schemas/hello_plugin_interface.hostapi" ||
    fail "the schema's package is not hello_plugin"
  [[ -z "$(find "$scratch" -maxdepth 2 -name '.vireo-create-plugin.*')" ]] ||
    fail "a scratch folder was left behind"
done

if ((failures)); then
  echo "$failures failures"
  exit 1
fi
echo "bad names refused, good names made"
