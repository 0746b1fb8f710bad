# Outputs that only Windows has: its null device under the names it goes
# by, names longer than a folder takes, and an output that another program
# holds open without letting it be replaced, which the result is copied
# into instead. The helper that holds a file open comes in
# VORLAMINT_HOLD_OPEN.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
. "$(dirname "$0")/../lib/cli.sh"

if [ $native = 1 ]; then
  skip "the null device, long names and files held open: Windows only"
  finish
fi

put in.htm '  <p>a</p>\n  <!-- c -->\n'
cp in.htm in.copy
result='<p>a</p>'

# only NAME FILE...: the folder holds the FILEs and nothing else, besides
# the files of the checks themselves. Wine's ReplaceFileW leaves an empty
# rfNNNN.tmp behind each time it cannot move a held file away (Windows'
# leaves nothing), so those are not counted.
only() {
  local name=$1 have want
  shift
  have=$(find . -mindepth 1 -maxdepth 1 ! -name .err ! -name .out \
    ! -name .want ! \( -name 'rf*.tmp' -empty \) -printf '%f\n' | sort)
  want=$(printf '%s\n' "$@" | sort)
  if [ "$have" = "$want" ]; then
    passed=$((passed + 1))
  else
    fail "$name: the folder holds ${have//$'\n'/ }"
  fi
}

# The null device takes the result as /dev/null does on Linux, whatever
# the spelling, and no file of that name appears.
while read -r name; do
  [ -n "$name" ] || continue
  run_tool in.htm "$name"
  expect "null device $name" 0 ''
  only "null device $name" in.htm in.copy
done <<'CASES'
NUL
nul
.\NUL
CASES

# A name fits in 255 UTF-16 units; one longer can never exist, and is
# refused before anything is written.
# name | units | exists before
while IFS='|' read -r name units exists; do
  [ -n "$name" ] || continue
  path=$(printf 'n%.0s' $(seq "$units"))
  [ "$exists" = yes ] && put "$path" 'old'
  run_tool in.htm "$path"
  if [ "$units" -le 255 ]; then
    expect "$name" 0 ''
    expect_bytes "$name" "$path" "$result"
    only "$name" in.htm in.copy "$path"
    rm -f "$path"
  else
    expect "$name" 1 "can't open $path\n"
    only "$name" in.htm in.copy
  fi
done <<'CASES'
name of 255 units, new|255|no
name of 255 units, existing|255|yes
name of 256 units|256|no
CASES

# hold FILE: has another program hold FILE open for reading and writing,
# sharing reads and writes but not deletion, as editors and previewers do,
# until `release`. False, with nothing held, when it cannot.
hold() {
  rm -f hold.fifo
  mkfifo hold.fifo
  "${emulator[@]}" "$VORLAMINT_HOLD_OPEN" "$1" holding \
    <hold.fifo >/dev/null 2>&1 &
  holder=$!
  exec 3>hold.fifo
  for _ in $(seq 600); do
    [ -e holding ] && return 0
    kill -0 "$holder" 2>/dev/null || break
    sleep 0.05
  done
  release
  return 1
}

release() {
  exec 3>&-
  wait "$holder"
  rm -f hold.fifo holding
}

# A held output cannot be replaced: once the tries to replace it are spent,
# the result is copied into it.
# name | file held and its old content | arguments
while IFS='|' read -r name held old args; do
  [ -n "$name" ] || continue
  put "$held" "$old"
  if ! hold "$held"; then
    fail "$name: the file could not be held"
    continue
  fi
  read -ra words <<<"$args"
  run_tool "${words[@]}"
  release
  expect "$name" 0 ''
  expect_bytes "$name" "$held" "$result"
  only "$name: nothing left" in.htm in.copy "$held"
  rm -f "$held"
done <<'CASES'
held output|out.htm|an old content longer than the result|in.htm out.htm
held output, in place|page.htm|  <p>a</p>\n  <!-- c -->\n|page.htm
CASES

# expect_kept NAME OUTPUT INPUT FOLDER PATTERN: the last run failed midway
# through writing into OUTPUT, said so, and kept the complete result in a
# journal in FOLDER under a name that matches PATTERN, which its second
# message line names; the next run (INPUT into OUTPUT) finishes the copy
# and removes the journal. Where room is set aside before the output is
# written into (Windows; Wine cannot), the run fails before OUTPUT is
# touched instead, and it still holds 'old'.
expect_kept() {
  local name=$1 output=$2 input=$3 folder=$4 pattern=$5 kept unix
  kept=$(sed -n '2s/^result kept in \(.*\)\r$/\1/p' "$work/.err")
  if [ -z "$kept" ]; then
    expect "$name" 255 "can't write $output\n"
    expect_bytes "$name: untouched" "$output" 'old'
    return
  fi
  expect "$name" 255 "can't write $output\nresult kept in ${kept//\\/\\\\}\n"
  unix=$("${emulator[@]}" winepath -u "$kept" 2>/dev/null)
  # shellcheck disable=SC2053 # PATTERN is a glob
  if [ "$(realpath -m "$(dirname "$unix")")" = "$(realpath -m "$folder")" ] &&
    [[ $(basename "$unix") == $pattern ]]; then
    run_tool "$input" "$output"
    expect "$name: the next run" 0 "finished an interrupted copy into $output\n"
    expect_same "$name: the next run" "$output" "$input"
    expect_absent "$name: the journal, once finished" "$unix"
  else
    fail "$name: kept in '$kept'"
  fi
  rm -f "$unix"
}

# A small file system (root only), so that writing into an output runs out
# of room midway.
if [ "$(id -u)" = 0 ] && mkdir small &&
  mount -t tmpfs -o size=64k,nr_inodes=16 tmpfs small 2>/dev/null; then
  # A held output: room for the temporary file, not for a second copy of
  # the result. The journal goes to the temporary folder, and the temporary
  # file, no longer needed, makes room for the copy.
  head -c 40000 /dev/zero | tr '\0' 'x' >big.htm
  put small/out.htm 'old'
  if hold small/out.htm; then
    run_tool big.htm small/out.htm
    release
    expect "no room to copy into a held output" 0 ''
    expect_same "no room to copy into a held output" small/out.htm big.htm
  else
    fail "no room to copy into a held output: the file could not be held"
  fi
  rm -f small/rf*.tmp
  # shellcheck disable=SC2012 # the names are only compared and shown
  [ "$(ls -A small)" = out.htm ] && passed=$((passed + 1)) ||
    fail "no room to copy into a held output: left $(ls -A small | tr '\n' ' ')"

  # A file with a second hard link, rewritten in place, in a folder that
  # takes no new file (no inode is left): the journal goes to the user's
  # folder for temporary files, and the next run, with room again, finishes
  # the copy.
  head -c 80000 /dev/zero | tr '\0' 'x' >bigger.htm
  put small/out.htm 'old'
  ln small/out.htm small/link.htm
  i=0
  while touch "small/$i" 2>/dev/null; do i=$((i + 1)); done
  run_tool bigger.htm small/out.htm
  mount -o remount,size=1m small
  temp=$("${emulator[@]}" cmd /c echo %TEMP% 2>/dev/null </dev/null | tr -d '\r')
  expect_kept "no room to rewrite in place, no file beside it" small/out.htm \
    bigger.htm "$("${emulator[@]}" winepath -u "$temp" 2>/dev/null)" \
    'vorlamint-journal.*.*'

  umount small 2>/dev/null || umount -l small
  rmdir small
else
  skip "no room to write into an output: needs root and tmpfs"
fi

finish
