# The output is replaced whole or not at all, and keeps what it was: its
# permissions, owner, links and kind.
. "$(dirname "$0")/lib.sh"

put in.htm '  <p>a</p>\n  <!-- c -->\n'
result='<p>a</p>'

# stop PID SIGNAL: sends SIGNAL and waits for the process, killing it if
# it has not ended within ten seconds; sets status.
stop() {
  kill -"$2" "$1"
  local tries=0 state
  # A process that has ended stays a zombie (Z) until waited for.
  while [ $tries -lt 200 ]; do
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
    [ -n "$state" ] && [ "$state" != Z ] || break
    sleep 0.05
    tries=$((tries + 1))
  done
  kill -KILL "$1" 2>/dev/null
  { wait "$1"; } 2>/dev/null
  status=$?
}

# no_temp NAME: no temporary file was left beside the outputs.
no_temp() {
  local stray
  stray=$(find . -name '.*.htm.*' | head -3)
  if [ -n "$stray" ]; then
    fail "$1: left $stray"
    rm -f ./.*.htm.* ./*/.*.htm.*
  else
    passed=$((passed + 1))
  fi
}

# interrupt SIGNAL NAME: starts the tool on a FIFO input that stays open,
# sends SIGNAL once its temporary file exists, and checks that the output
# keeps its old content and the temporary file is gone; sets status.
interrupt() {
  rm -f feed
  mkfifo feed
  put out.htm 'old'
  env --default-signal="$1" "${tool[@]}" feed out.htm 2>"$work/.err" &
  local pid=$!
  exec 3>feed
  printf '  <p>partial' >&3
  for _ in $(seq 100); do
    [ -n "$(find . -maxdepth 1 -name '.out.htm.*')" ] && break
    sleep 0.05
  done
  [ -n "$(find . -maxdepth 1 -name '.out.htm.*')" ] ||
    fail "$2: no temporary file while running"
  stop "$pid" "$1" 2>/dev/null
  exec 3>&-
  expect_bytes "$2: output untouched" out.htm 'old'
  no_temp "$2"
}

vm in.htm out.htm
expect "new output" 0 ''
no_temp "new output"

# All the names of a file with hard links keep showing the same file.
put first.htm 'old'
ln first.htm second.htm
vm in.htm first.htm
expect "hard link" 0 ''
expect_bytes "hard link: other name" second.htm "$result"
[ "$(stat -c %i first.htm)" = "$(stat -c %i second.htm)" ] &&
  passed=$((passed + 1)) || fail "hard link broken"

# A full disk: writes fail beyond a file size limit.
head -c 100000 /dev/zero | tr '\0' 'x' >big.htm
put out.htm 'old'
(
  trap '' XFSZ
  exec prlimit --fsize=4096 "${tool[@]}" big.htm out.htm
) </dev/null >"$work/.out" 2>"$work/.err"
status=$?
expect "disk full" 255 "can't write out.htm\n"
expect_bytes "disk full: output untouched" out.htm 'old'
no_temp "disk full"

# The rest needs a POSIX system.
if [ $native = 0 ]; then
  # Under the emulator an interrupt arrives as Ctrl-C.
  interrupt INT Ctrl-C

  skip "permissions, links, devices, POSIX signals and users: POSIX only"
  finish
fi

for mode in 640 755 600 444; do
  put out.htm 'old'
  chmod "$mode" out.htm
  if [ "$mode" = 444 ] && [ "$(id -u)" != 0 ]; then continue; fi
  vm in.htm out.htm
  expect "mode $mode" 0 ''
  expect_bytes "mode $mode" out.htm "$result"
  [ "$(stat -c %a out.htm)" = "$mode" ] && passed=$((passed + 1)) ||
    fail "mode $mode became $(stat -c %a out.htm)"
done
rm -f out.htm

for mask in 022 027 077; do
  (umask "$mask" && "${tool[@]}" in.htm "new$mask.htm")
  want=$(printf '%o' $((0666 & ~8#$mask)))
  [ "$(stat -c %a "new$mask.htm")" = "$want" ] && passed=$((passed + 1)) ||
    fail "umask $mask: mode $(stat -c %a "new$mask.htm"), expected $want"
done

if [ "$(id -u)" = 0 ]; then
  put owned.htm 'old'
  chown 12345:23456 owned.htm
  vm in.htm owned.htm
  expect "owner kept" 0 ''
  [ "$(stat -c %u:%g owned.htm)" = 12345:23456 ] && passed=$((passed + 1)) ||
    fail "owner became $(stat -c %u:%g owned.htm)"
else
  skip "owner and group: changing them needs root"
fi

# Symbolic links stay links; the file they lead to gets the result.
put real.htm 'old'
ln -s real.htm link.htm
vm in.htm link.htm
expect "link as output" 0 ''
[ -L link.htm ] && passed=$((passed + 1)) || fail "link.htm is no longer a link"
expect_bytes "link as output" real.htm "$result"

mkdir sub
put target.htm '  <b>in place</b>\n'
ln -s ../target.htm sub/relative.htm
vm sub/relative.htm
expect "relative link in place" 0 ''
[ -L sub/relative.htm ] && passed=$((passed + 1)) || fail "sub/relative.htm is no longer a link"
expect_bytes "relative link in place" target.htm '<b>in place</b>'

ln -s fresh.htm dangling.htm
vm in.htm dangling.htm
expect "dangling link" 0 ''
expect_bytes "dangling link" fresh.htm "$result"
no_temp "links"

# Outputs that are not regular files are written, not replaced.
mkfifo fifo.out
cat fifo.out >got.htm &
vm in.htm fifo.out
wait
expect "FIFO output" 0 ''
expect_bytes "FIFO output" got.htm "$result"
[ -p fifo.out ] && passed=$((passed + 1)) || fail "fifo.out is no longer a FIFO"

vm in.htm /dev/null
expect "/dev/null" 0 ''
[ -c /dev/null ] && passed=$((passed + 1)) || fail "/dev/null replaced"

# A failing read after the temporary file was made.
if [ -r /proc/self/mem ]; then
  put out.htm 'old'
  vm /proc/self/mem out.htm
  expect "read error" 1 "can't read /proc/self/mem\n"
  expect_bytes "read error: output untouched" out.htm 'old'
  no_temp "read error"
fi

# Interrupted while waiting for its input: the temporary file goes, the
# output keeps its old content, and the signal ends the process.
for sig in TERM INT HUP; do
  interrupt "$sig" "SIG$sig"
  want=$((128 + $(kill -l "$sig")))
  [ "$status" = "$want" ] && passed=$((passed + 1)) ||
    fail "SIG$sig: exit status $status, expected $want"
done

# As a user who is not root: an output that may not be written, and one
# in a folder that may not be written (the one case written in place).
nobody=65534
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
  skip "unprivileged cases: need root and setpriv to become another user"
elif ! setpriv --reuid=$nobody --regid=$nobody --clear-groups \
  test -x "${tool[-1]}"; then
  skip "unprivileged cases: the tool is out of reach of user $nobody"
else
  as_nobody() {
    setpriv --reuid=$nobody --regid=$nobody --clear-groups "${tool[@]}" "$@" \
      </dev/null >"$work/.out" 2>"$work/.err"
    status=$?
  }
  chmod 755 "$work"
  chmod 644 in.htm
  put locked.htm 'old'
  chmod 644 locked.htm
  as_nobody in.htm locked.htm
  expect "output not writable" 1 "can't open locked.htm\n"
  expect_bytes "output not writable: untouched" locked.htm 'old'

  mkdir shut
  put shut/open.htm 'old, and longer than the result'
  chown $nobody shut/open.htm
  chmod 755 shut
  inode=$(stat -c %i shut/open.htm)
  as_nobody in.htm shut/open.htm
  expect "folder not writable" 0 ''
  expect_bytes "folder not writable: written in place" shut/open.htm "$result"
  [ "$(stat -c %i shut/open.htm)" = "$inode" ] && passed=$((passed + 1)) ||
    fail "folder not writable: the file was replaced"

  as_nobody in.htm shut/new.htm
  expect "new output, folder not writable" 1 "can't open shut/new.htm\n"
  expect_absent "new output, folder not writable" shut/new.htm
fi

finish
