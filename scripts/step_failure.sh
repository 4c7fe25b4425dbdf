# Sourced by the scripts behind the README's commands, right after their
# `set -euo pipefail`: when a command fails and ends the script, the last
# line the script prints names the script, the command and its exit status,
# so no set-up step fails silently. Steps that write a log of their own say
# so in their own message. A failed call of another of these scripts is not
# reported again: that script's own line, more precise, stays the last.
set -E
report_failed_step() {
  local status=$? command=$BASH_COMMAND
  # A failure inside a subshell or command substitution is reported once,
  # by the script's own shell, as the failed status of that whole command.
  if [[ $BASHPID == "$STEP_FAILURE_SHELL" &&
        $command != *scripts/*.sh* ]]; then
    echo "$(basename "$0"): failed with exit status $status: $command" >&2
  fi
}
STEP_FAILURE_SHELL=$BASHPID
trap report_failed_step ERR
