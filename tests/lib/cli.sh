# Helpers for the black-box tests of the command, sourced by each group of
# tests/cli. Usage of a group: bash GROUP.sh TOOL [EMULATOR...]; the tool
# then runs as "EMULATOR... TOOL ARGS". Each group works in a temporary
# folder of its own and ends with a line "N passed, N failed, N skipped".
#
# A group that mounts file systems sets own_mounts=1 before it sources this
# file: as root it then runs in a mount namespace of its own, which takes
# every file system mounted below away when it ends.

set -u
if [ "${own_mounts:-0}" = 1 ] && [ $# = 1 ] && [ "$(id -u)" = 0 ] &&
  [ -z "${VORLAMINT_OWN_MOUNTS-}" ] && unshare -m true 2>/dev/null; then
  VORLAMINT_OWN_MOUNTS=1 exec unshare -m bash "$0" "$@"
fi
# shellcheck source=SCRIPTDIR/../lib/checks.sh
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

case $1 in
  /*) tool=("${@:2}" "$1") ;;
  *) tool=("${@:2}" "$PWD/$1") ;;
esac
# A Windows program (under Wine): the cases that only a POSIX system can set
# up are skipped, and its messages end their lines with a carriage return
# and a line feed. Under any other emulator (qemu) the tool is as native.
native=1
emulated=0
emulator=("${@:2}")
# shellcheck disable=SC2034 # read by the groups that source this file
[ $# -gt 1 ] && emulated=1
if [[ $1 == *.exe ]]; then
  native=0
  export LC_ALL=C.UTF-8 WINEDEBUG=-all
  # A first run sets up the emulator, and says so on standard error.
  "${emulator[@]}" cmd /c exit >/dev/null 2>&1 </dev/null
fi
# The folder of the groups and their helper programs.
# shellcheck disable=SC2034 # read by the groups that source this file
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# Only the group's own shell cleans up: a child it forks to run a command in
# the background, killed before that command starts, runs this trap too.
trap '[ "$BASHPID" = $$ ] && { undo_mounts; rm -rf "$work"; }' EXIT
cd "$work" || exit 1

# put FILE BYTES: writes BYTES, given with printf's %b escapes (\n, \r,
# \t, \0NNN, \xHH), to FILE.
put() { printf '%b' "$2" >"$1"; }

# capture COMMAND...: runs COMMAND with no standard input, and keeps its
# standard output, standard error and exit status for `expect`.
capture() {
  "$@" </dev/null >"$work/.out" 2>"$work/.err"
  status=$?
}

# run_tool ARGS...: runs the tool with ARGS, as capture does.
run_tool() { capture "${tool[@]}" "$@"; }

# run_tool_with_list LIST ARGS...: like run_tool, with the bytes of LIST (%b
# escapes) on the tool's standard input.
run_tool_with_list() {
  local list=$1
  shift
  printf '%b' "$list" | "${tool[@]}" "$@" >"$work/.out" 2>"$work/.err"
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

# expect_same NAME FILE WANT: FILE holds, byte for byte, what the file WANT
# holds.
expect_same() {
  if cmp -s "$2" "$3"; then
    passed=$((passed + 1))
  else
    fail "$1: $2 differs from $3 ($(head -c 40 "$2" 2>&1 | cat -A))"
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

# expect_true NAME MESSAGE COMMAND...: COMMAND succeeds, else fails with
# MESSAGE.
expect_true() {
  local name=$1 message=$2
  shift 2
  if "$@"; then
    passed=$((passed + 1))
  else
    fail "$name: $message"
  fi
}

# The tool's temporary file beside an output NAME is .NAME.XXXXXX, six
# letters and digits (src/io/temp_name.hpp); its journal beside it is
# .NAME.vorlamint-journal, and one in a temporary folder is named after the
# output's identity.
temp_glob='.*.[[:digit:][:lower:]][[:digit:][:lower:]][[:digit:][:lower:]][[:digit:][:lower:]][[:digit:][:lower:]][[:digit:][:lower:]]'

# temp_files FOLDER...: the tool's temporary files in the FOLDERs and the
# folders below them, one a line.
temp_files() { find "$@" -name "$temp_glob"; }

# journal_name NAME: the name of the journal beside an output named NAME.
journal_name() { echo ".$1.vorlamint-journal"; }

# journal_in FOLDER OUTPUT: the path of OUTPUT's journal in the temporary
# folder FOLDER.
journal_in() {
  local identity
  identity=$(stat -c '%d %i' "$2")
  # shellcheck disable=SC2086 # two numbers
  printf '%s/vorlamint-journal.%x.%x\n' "$1" $identity
}

# no_temp NAME [FOLDER...]: no temporary file was left in the FOLDERs (by
# default the work folder) or below them. One that was is removed, so that
# it fails this check alone.
no_temp() {
  local name=$1 strays
  shift
  mapfile -t strays < <(temp_files "${@:-.}")
  if ((${#strays[@]})); then
    fail "$name: left ${strays[*]:0:3}"
    rm -f -- "${strays[@]}"
  else
    passed=$((passed + 1))
  fi
}

# has_temp PID FOLDER: the tool, running as PID, has made its temporary
# file for an output in FOLDER: a named one there, or an unnamed one among
# its open files, which the system shows as "FOLDER/#INODE (deleted)".
has_temp() {
  # shellcheck disable=SC2010 # ls -l shows where each descriptor leads
  [ -n "$(find "$2" -maxdepth 1 -name "$temp_glob")" ] ||
    ls -l "/proc/$1/fd" 2>/dev/null | grep -q "$(cd "$2" && pwd -P)/#.*(deleted)"
}

# can_fill_tmp: whether this run may give the tool a /tmp with no room
# (root, mount namespaces, and the tool run natively).
can_fill_tmp() {
  [ "$(id -u)" = 0 ] && [ $emulated = 0 ] && unshare -m true 2>/dev/null
}

# run_tool_tmp_full ARGS...: like run_tool, with a /tmp that has no room,
# in a mount namespace of its own. The tool is opened before /tmp is
# covered, so it runs wherever it lies.
run_tool_tmp_full() {
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  capture unshare -m sh -c 'exec 9<"$1"; shift
    mount -t tmpfs -o size=64k tmpfs /tmp && exec /proc/self/fd/9 "$@"' \
    sh "${tool[0]}" "$@"
}

# can_fail_truncate: whether truncate_fails.py can make the ftruncate of a
# run fail (python3 and seccomp), which is the last step of writing into an
# output, so that it fails midway.
can_fail_truncate() {
  command -v python3 >/dev/null &&
    python3 "$here/truncate_fails.py" true 2>/dev/null &&
    : >"$work/.probe" &&
    ! python3 "$here/truncate_fails.py" truncate -s 0 "$work/.probe" 2>/dev/null
}

# as_nobody COMMAND...: COMMAND run as user nobody, in no group.
nobody=65534
as_nobody=(setpriv --reuid="$nobody" --regid="$nobody" --clear-groups)

# nobody_can_run: whether the tool can be run as user nobody: by root, with
# setpriv, the tool within nobody's reach.
nobody_can_run() {
  [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null &&
    "${as_nobody[@]}" test -x "${tool[-1]}"
}

# run_tool_as_nobody ARGS...: like run_tool, as user nobody.
run_tool_as_nobody() { capture "${as_nobody[@]}" "${tool[@]}" "$@"; }

# need_mounts WHAT: finishes the group, WHAT skipped, unless it runs as
# root in a mount namespace of its own (own_mounts) where tmpfs can be
# mounted; sets chattr_ok: whether such a tmpfs takes the append-only and
# immutable flags of chattr.
# shellcheck disable=SC2034 # chattr_ok is read by the groups
need_mounts() {
  mkdir "$work/.probe-mount"
  if [ "$(id -u)" != 0 ] || [ -z "${VORLAMINT_OWN_MOUNTS-}" ] ||
    ! mount -t tmpfs -o size=64k tmpfs "$work/.probe-mount" 2>/dev/null; then
    rmdir "$work/.probe-mount"
    skip "$1: need root, mount namespaces and tmpfs"
    finish
  fi
  chattr_ok=0
  chattr +a "$work/.probe-mount" 2>/dev/null && chattr -a "$work/.probe-mount" &&
    chattr_ok=1
  umount "$work/.probe-mount"
  rmdir "$work/.probe-mount"
}

# folder FOLDER SIZE MODE [OPTIONS]: FOLDER, new and empty, with MODE: on a
# tmpfs of SIZE of its own, mounted with any further OPTIONS, or with SIZE
# "-" on the work folder's own file system.
folder() {
  if [ "$2" = - ]; then
    mkdir -m "$3" "$1"
  else
    mkdir -p "$1" && mount -t tmpfs -o "size=$2,mode=$3${4:+,$4}" tmpfs "$1"
  fi
}

# undo_mounts: takes away every file system mounted under the work folder.
undo_mounts() {
  local at
  awk -v w="$work/" 'index($2, w) == 1 { print $2 }' /proc/self/mounts 2>/dev/null |
    sort -r | while read -r at; do
    umount "$at"
  done
}
