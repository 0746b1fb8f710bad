# Helpers for the black-box tests of the command, sourced by each group.
# Usage of a group: bash GROUP.sh TOOL [EMULATOR...]; the tool then runs as
# "EMULATOR... TOOL ARGS". Each group works in a temporary folder of its own
# and ends with a line "N passed, N failed, N skipped".

set -u
case $1 in
  /*) tool=("${@:2}" "$1") ;;
  *) tool=("${@:2}" "$PWD/$1") ;;
esac
# A Windows program (under Wine): the cases that only a POSIX system can set
# up are skipped, and its messages end their lines with a carriage return
# and a line feed. Under any other emulator (qemu) the tool is as native.
native=1
emulated=0
# shellcheck disable=SC2034 # read by the groups that source this file
[ $# -gt 1 ] && emulated=1
if [[ $1 == *.exe ]]; then
  native=0
  export LC_ALL=C.UTF-8 WINEDEBUG=-all
  # A first run sets up the emulator, and says so on standard error.
  "${@:2}" cmd /c exit >/dev/null 2>&1 </dev/null
fi
# The folder of the groups and their helper scripts.
# shellcheck disable=SC2034 # read by the groups that source this file
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
passed=0
failed=0

fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}

# put FILE BYTES: writes BYTES, given with printf's %b escapes (\n, \r,
# \t, \0NNN, \xHH), to FILE.
put() { printf '%b' "$2" >"$1"; }

# vm ARGS...: runs the tool with ARGS, no standard input, and keeps its
# standard output, standard error and exit status for `expect`.
vm() {
  "${tool[@]}" "$@" </dev/null >"$work/.out" 2>"$work/.err"
  status=$?
}

# expect NAME STATUS STDERR: checks the last run: its exit status, its
# standard error byte for byte (given with %b escapes), an empty standard
# output.
expect() {
  local name=$1 want_status=$2 ok=1
  if [ $native = 1 ]; then
    printf '%b' "$3" >"$work/.want"
  else
    printf '%b' "$3" | sed 's/$/\r/' >"$work/.want"
  fi
  if [ "$status" != "$want_status" ]; then
    fail "$name: exit status $status, expected $want_status"
    ok=0
  fi
  if ! cmp -s "$work/.err" "$work/.want"; then
    fail "$name: standard error was '$(cat -A "$work/.err")'"
    ok=0
  fi
  if [ -s "$work/.out" ]; then
    fail "$name: printed on standard output"
    ok=0
  fi
  [ $ok = 1 ] && passed=$((passed + 1))
  return 0
}

# expect_bytes NAME FILE BYTES: FILE holds exactly BYTES (%b escapes).
expect_bytes() {
  printf '%b' "$3" >"$work/.want"
  if [ ! -f "$2" ]; then
    fail "$1: $2 does not exist"
  elif cmp -s "$2" "$work/.want"; then
    passed=$((passed + 1))
  else
    fail "$1: $2 holds '$(cat -A "$2" | head -c 200)'"
  fi
}

# expect_same NAME FILE COPY: FILE is unchanged, byte for byte, from COPY.
expect_same() {
  if cmp -s "$2" "$3"; then
    passed=$((passed + 1))
  else
    fail "$1: $2 changed"
  fi
}

# expect_absent NAME PATH: nothing exists at PATH.
expect_absent() {
  if [ -e "$2" ] || [ -L "$2" ]; then
    fail "$1: $2 exists"
  else
    passed=$((passed + 1))
  fi
}

# can_fill_tmp: whether this run may give the tool a /tmp with no room
# (root, mount namespaces, and the tool run natively).
can_fill_tmp() {
  [ "$(id -u)" = 0 ] && [ ${#tool[@]} = 1 ] && unshare -m true 2>/dev/null
}

# vm_tmp_full ARGS...: like vm, with a /tmp that has no room, in a mount
# namespace of its own. The tool is opened before /tmp is covered, so it
# runs wherever it lies.
vm_tmp_full() {
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  unshare -m sh -c 'exec 9<"$1"; shift
    mount -t tmpfs -o size=64k tmpfs /tmp && exec /proc/self/fd/9 "$@"' \
    sh "${tool[0]}" "$@" </dev/null >"$work/.out" 2>"$work/.err"
  status=$?
}

# skip REASON: says why a case, or a set of cases, cannot run here. The
# line names the group as ctest does (cli.GROUP): ctest shows a passing
# test's output only in its log, Testing/Temporary/LastTest.log of the build
# folder, where `grep '^SKIP '` then finds every skip and its group.
ctest_name=cli.$(basename "$0" .sh)
skipped=0
skip() {
  echo "SKIP $ctest_name: $*"
  skipped=$((skipped + 1))
}

# finish: the closing line ("N skipped" counts the SKIP lines) and the
# group's exit status, failing if any check failed.
finish() {
  echo "$passed passed, $failed failed, $skipped skipped"
  [ "$failed" = 0 ]
  exit
}
