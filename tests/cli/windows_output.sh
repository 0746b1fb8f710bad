# Outputs that only Windows has: its null device under the names it goes
# by, names longer than a folder takes, and an output that another program
# holds open without letting it be replaced, which the result is copied
# into instead. The helper that holds a file open comes in
# VORLAMINT_HOLD_OPEN.
. "$(dirname "$0")/lib.sh"

if [ $native = 1 ]; then
  skip "the null device, long names and files held open: Windows only"
  finish
fi
emulator=("${tool[@]:0:${#tool[@]}-1}")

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
    fail "$name: the folder holds $(echo $have)"
  fi
}

# The null device takes the result as /dev/null does on Linux, whatever
# the spelling, and no file of that name appears.
while read -r name; do
  [ -n "$name" ] || continue
  vm in.htm "$name"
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
  vm in.htm "$path"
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
  vm $args
  release
  expect "$name" 0 ''
  expect_bytes "$name" "$held" "$result"
  only "$name: nothing left" in.htm in.copy "$held"
  rm -f "$held"
done <<'CASES'
held output|out.htm|an old content longer than the result|in.htm out.htm
held output, in place|page.htm|  <p>a</p>\n  <!-- c -->\n|page.htm
CASES

# A copy into a held output that fails midway, here for want of room: the
# complete result is kept beside the output, and the message says where.
# Where room is set aside before the copy (Windows), the copy is refused
# before the output is touched instead.
if [ "$(id -u)" = 0 ] && mkdir full &&
  mount -t tmpfs -o size=64k tmpfs full 2>/dev/null; then
  # Room for the temporary file, not for a second copy of the result.
  head -c 40000 /dev/zero | tr '\0' 'x' >big.htm
  put full/out.htm 'old'
  if hold full/out.htm; then
    vm big.htm full/out.htm
    release
    kept=$(sed -n '2s/^result kept in \(.*\)\r$/\1/p' "$work/.err")
    folder="Z:$(printf '%s' "$PWD/full/" | tr / '\\')"
    if [ -z "$kept" ]; then
      expect "no room to copy into a held output" 255 "can't write full/out.htm\n"
      expect_bytes "no room to copy into a held output: untouched" full/out.htm 'old'
    elif [[ $kept == "$folder".out.htm.?????? ]]; then
      expect "no room to copy into a held output" 255 \
        "can't write full/out.htm\nresult kept in ${kept//\\/\\\\}\n"
      expect_same "no room to copy into a held output: the result kept" \
        "full/${kept##*\\}" big.htm
      rm -f "full/${kept##*\\}"
    else
      fail "no room to copy into a held output: kept in '$kept', not beside full/out.htm"
    fi
  else
    fail "no room to copy into a held output: the file could not be held"
  fi
  rm -f full/rf*.tmp
  [ -z "$(ls -A full | grep -vx out.htm)" ] && passed=$((passed + 1)) ||
    fail "no room to copy into a held output: left $(ls -A full | tr '\n' ' ')"
  umount full 2>/dev/null || umount -l full
  rmdir full
else
  skip "no room to copy into a held output: needs root and tmpfs"
fi

finish
