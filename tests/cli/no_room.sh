# Where writing the result fails for want of room (a file size limit, a
# file system out of inodes or space, no room for a result that waits
# beyond memory), the output keeps its old content and nothing is left.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
. "$(dirname "$0")/../lib/cli.sh"

put in.htm '  <p>a</p>\n  <!-- c -->\n'

# A full disk: writes fail beyond a file size limit, whether or not the
# caller ignores the signal that the limit raises (a POSIX signal, which the
# emulator does not ignore for the Windows program).
head -c 100000 /dev/zero | tr '\0' 'x' >big.htm
xfsz_cases=(ignored default)
[ $native = 1 ] || xfsz_cases=(ignored)
for xfsz in "${xfsz_cases[@]}"; do
  put out.htm 'old'
  (
    [ "$xfsz" = ignored ] && trap '' XFSZ
    # The emulator's server, should it start under the limit, would crash
    # writing its own files: have it running already.
    [ $native = 1 ] || "${emulator[@]}" cmd /c exit >/dev/null 2>&1
    exec prlimit --fsize=4096 "${tool[@]}" big.htm out.htm
  ) </dev/null >"$work/.out" 2>"$work/.err"
  status=$?
  expect "disk full, SIGXFSZ $xfsz" 255 "can't write out.htm\n"
  expect_bytes "disk full, SIGXFSZ $xfsz: output untouched" out.htm 'old'
  no_temp "disk full, SIGXFSZ $xfsz"
done

if [ $native = 0 ]; then
  skip "closed standard error and small file systems: POSIX only"
  finish
fi

# A write error while standard error is a pipe nobody reads: the failure
# still shows in the exit status, and nothing is left behind.
put out.htm 'old'
{
  sleep 0.3
  prlimit --fsize=4096 "${tool[@]}" big.htm out.htm </dev/null
  echo $? >"$work/.status"
} 2>&1 | exit 0
status=$(cat "$work/.status")
[ "$status" = 255 ] && passed=$((passed + 1)) ||
  fail "closed standard error: exit status $status, expected 255"
expect_bytes "closed standard error: output untouched" out.htm 'old'
no_temp "closed standard error"

# Root only: file systems out of inodes or space.
if [ "$(id -u)" = 0 ] && mkdir full && mount -t tmpfs -o size=64k,nr_inodes=4 tmpfs full 2>/dev/null; then
  put full/out.htm 'old'
  i=0
  while touch "full/$i" 2>/dev/null; do i=$((i + 1)); done
  run_tool in.htm full/out.htm
  expect "no free inodes" 1 "can't open full/out.htm\n"
  expect_bytes "no free inodes: output untouched" full/out.htm 'old'
  rm -f full/[0-9]*
  run_tool big.htm full/out.htm
  expect "no free space" 255 "can't write full/out.htm\n"
  expect_bytes "no free space: output untouched" full/out.htm 'old'
  # shellcheck disable=SC2012 # the names are only compared and shown
  [ "$(ls -A full | tr '\n' ' ')" = "out.htm " ] && passed=$((passed + 1)) ||
    fail "full file system: left $(ls -A full | tr '\n' ' ')"
  umount full
else
  skip "full file systems: need root and tmpfs"
fi

# A result that must wait beyond memory, with no room in the folder for
# temporary files: the output is untouched.
if can_fill_tmp; then
  head -c 6000000 /dev/zero | tr '\0' 'x' >large.htm
  put linked.htm 'old'
  ln linked.htm linked2.htm
  run_tool_tmp_full large.htm linked.htm
  expect "no spill space" 1 "not enough memory for large.htm\n"
  expect_bytes "no spill space: output untouched" linked.htm 'old'
else
  skip "no spill space: needs root to mount a small /tmp"
fi

finish
