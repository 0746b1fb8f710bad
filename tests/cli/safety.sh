# The output is replaced whole or not at all, and keeps what it was: its
# permissions, owner, links and kind.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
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
    if [ -z "$state" ] || [ "$state" = Z ]; then break; fi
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

# has_temp PID: the tool running as PID has its temporary file: a named one
# beside the output, or an unnamed one among its open files.
has_temp() {
  # shellcheck disable=SC2010 # ls -l shows where each descriptor leads
  [ -n "$(find . -maxdepth 1 -name '.out.htm.*')" ] ||
    ls -l "/proc/$1/fd" 2>/dev/null | grep -q "$work/#.*(deleted)"
}

# interrupt SIGNAL NAME: starts the tool on a FIFO input that stays open,
# sends SIGNAL once its temporary file exists, and checks that the output
# keeps its old content and the temporary file is gone; sets status.
interrupt() {
  rm -f feed
  mkfifo feed
  put out.htm 'old'
  env --default-signal="$1" "${tool[@]}" feed out.htm 2>"$work/.err" </dev/null &
  local pid=$!
  exec 3>feed
  printf '  <p>partial' >&3
  for _ in $(seq 100); do
    has_temp "$pid" && break
    sleep 0.05
  done
  has_temp "$pid" || fail "$2: no temporary file while running"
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
    [ $native = 1 ] || "${tool[@]:0:${#tool[@]}-1}" cmd /c exit >/dev/null 2>&1
    exec prlimit --fsize=4096 "${tool[@]}" big.htm out.htm
  ) </dev/null >"$work/.out" 2>"$work/.err"
  status=$?
  expect "disk full, SIGXFSZ $xfsz" 255 "can't write out.htm\n"
  expect_bytes "disk full, SIGXFSZ $xfsz: output untouched" out.htm 'old'
  no_temp "disk full, SIGXFSZ $xfsz"
done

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
for sig in TERM INT HUP QUIT USR1 USR2 ALRM XCPU VTALRM PROF; do
  interrupt "$sig" "SIG$sig"
  want=$((128 + $(kill -l "$sig")))
  [ "$status" = "$want" ] && passed=$((passed + 1)) ||
    fail "SIG$sig: exit status $status, expected $want"
done

# As a user who is not root: an output that may not be written, and one
# in a folder that may not be written (the one case written in place).
nobody=65534
# A long chain of relative links, each through a long folder name: it is
# followed as the system would, without the path growing past its limit.
long=$(printf 'd%.0s' $(seq 200))
mkdir chain "chain/$long"
for i in $(seq 0 24); do ln -s "$long/../l$((i + 1))" "chain/l$i"; done
put chain/l25 'old'
vm in.htm chain/l0
expect "long chain of links" 0 ''
expect_bytes "long chain of links" chain/l25 "$result"

# Someone else's lock on a file that is replaced delays nothing.
if command -v flock >/dev/null; then
  put locked-by-other.htm 'old'
  flock -s locked-by-other.htm sleep 30 &
  holder=$!
  sleep 0.2
  timeout 10 "${tool[@]}" in.htm locked-by-other.htm </dev/null >"$work/.out" 2>"$work/.err"
  status=$?
  kill $holder 2>/dev/null
  wait $holder 2>/dev/null
  expect "another's lock" 0 ''
  expect_bytes "another's lock" locked-by-other.htm "$result"
fi

# A signal while a hard-linked file is being rewritten in place takes
# effect only once the file is whole.
if command -v python3 >/dev/null; then
  got=$(python3 - "${tool[@]}" <<'PY'
import os, signal, subprocess, sys
with open("signalled.htm", "w") as f:
    f.write("".join("  <p>%d</p>\n" % i for i in range(1500000)))
os.link("signalled.htm", "signalled2.htm")
subprocess.run(sys.argv[1:] + ["signalled.htm", "signalled-result.htm"], check=True)
want = open("signalled-result.htm", "rb").read()
old = os.path.getsize("signalled.htm")
tool = subprocess.Popen(sys.argv[1:] + ["signalled.htm"])
while os.path.getsize("signalled.htm") == old and tool.poll() is None:
    pass
tool.send_signal(signal.SIGINT)
tool.wait()
print("whole" if open("signalled.htm", "rb").read() == want else "cut short")
PY
)
  [ "$got" = whole ] && passed=$((passed + 1)) ||
    fail "signal during an in-place rewrite: the file was $got"
  rm -f signalled*.htm
else
  skip "signal during an in-place rewrite: needs python3"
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

# Metadata the output has is kept: extended attributes and access lists.
put meta.htm 'old'
if setfattr -n user.note -v kept meta.htm 2>/dev/null; then
  vm in.htm meta.htm
  expect "extended attribute" 0 ''
  [ "$(getfattr --only-values -n user.note meta.htm 2>/dev/null)" = kept ] &&
    passed=$((passed + 1)) || fail "extended attribute user.note lost"
else
  skip "extended attributes: not supported here"
fi
put acl.htm 'old'
if setfacl -m u:65534:rw,g::rw,m::r acl.htm 2>/dev/null; then
  before=$(getfacl -cp acl.htm; stat -c %a acl.htm)
  vm in.htm acl.htm
  expect "access list" 0 ''
  expect_bytes "access list" acl.htm "$result"
  after=$(getfacl -cp acl.htm; stat -c %a acl.htm)
  [ "$after" = "$before" ] && passed=$((passed + 1)) ||
    fail "access list changed: '$before' became '$after'"
  # A folder's default list must not reach a file that had none.
  mkdir inherit
  put inherit/plain.htm 'old'
  chmod 640 inherit/plain.htm
  setfacl -d -m u:65534:rwx,o::rw inherit
  vm in.htm inherit/plain.htm
  expect "default access list" 0 ''
  [ "$(getfacl -cp --skip-base inherit/plain.htm 2>/dev/null)" = "" ] &&
    [ "$(stat -c %a inherit/plain.htm)" = 640 ] && passed=$((passed + 1)) ||
    fail "default access list widened plain.htm: $(getfacl -cp inherit/plain.htm | tr '\n' ' ')"
else
  skip "access lists: not supported here"
fi

# Root only: file systems out of inodes or space, and a file mounted on
# another.
if [ "$(id -u)" = 0 ] && mkdir full && mount -t tmpfs -o size=64k,nr_inodes=4 tmpfs full 2>/dev/null; then
  put full/out.htm 'old'
  i=0
  while touch "full/$i" 2>/dev/null; do i=$((i + 1)); done
  vm in.htm full/out.htm
  expect "no free inodes" 1 "can't open full/out.htm\n"
  expect_bytes "no free inodes: output untouched" full/out.htm 'old'
  rm -f full/[0-9]*
  vm big.htm full/out.htm
  expect "no free space" 255 "can't write full/out.htm\n"
  expect_bytes "no free space: output untouched" full/out.htm 'old'
  # shellcheck disable=SC2012 # the names are only compared and shown
  [ "$(ls -A full | tr '\n' ' ')" = "out.htm " ] && passed=$((passed + 1)) ||
    fail "full file system: left $(ls -A full | tr '\n' ' ')"
  umount full

  # A result that must wait beyond memory, with no room in the folder for
  # temporary files: the output is untouched.
  head -c 6000000 /dev/zero | tr '\0' 'x' >large.htm
  put linked.htm 'old'
  ln linked.htm linked2.htm
  if can_fill_tmp; then
    vm_tmp_full large.htm linked.htm
    expect "no spill space" 1 "not enough memory for large.htm\n"
    expect_bytes "no spill space: output untouched" linked.htm 'old'
  fi

  put mounted.htm 'old, and longer than the result'
  put source.htm 'old'
  if mount --bind source.htm mounted.htm 2>/dev/null; then
    vm in.htm mounted.htm
    expect "mounted file" 0 ''
    expect_bytes "mounted file" mounted.htm "$result"
    umount mounted.htm
    expect_bytes "mounted file: the file mounted" source.htm "$result"
  fi
else
  skip "full file systems and mounts: need root and tmpfs"
fi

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

  # Another user's writable file in a sticky folder may be written but not
  # replaced: the result is copied into it.
  mkdir sticky
  chmod 1777 sticky
  put sticky/shared.htm 'old, and longer than the result'
  chmod 666 sticky/shared.htm
  inode=$(stat -c %i sticky/shared.htm)
  as_nobody in.htm sticky/shared.htm
  expect "sticky folder" 0 ''
  expect_bytes "sticky folder" sticky/shared.htm "$result"
  [ "$(stat -c %i:%u sticky/shared.htm)" = "$inode:0" ] &&
    passed=$((passed + 1)) || fail "sticky folder: the file was replaced"
  no_temp "sticky folder"

  # A link that someone else planted in a sticky folder anyone may write is
  # not followed (as the kernel's own protection of such links would not).
  mkdir planted
  chmod 1777 planted
  put victim.htm 'old'
  setpriv --reuid=$nobody --regid=$nobody --clear-groups ln -s ../victim.htm planted/link.htm
  vm in.htm planted/link.htm
  expect "planted link" 1 "can't open planted/link.htm\n"
  expect_bytes "planted link: its target untouched" victim.htm 'old'

  # A set-user-ID file of its own owner keeps the bit: replaced where its
  # group can be given to the new file, else rewritten in place.
  mkdir own
  chown $nobody own
  for group in $nobody 0; do
    put own/setuid.htm 'old'
    chown "$nobody:$group" own/setuid.htm
    chmod 4755 own/setuid.htm
    as_nobody in.htm own/setuid.htm
    expect "set-user-ID, group $group" 0 ''
    expect_bytes "set-user-ID, group $group" own/setuid.htm "$result"
    [ "$(stat -c %a:%u:%g own/setuid.htm)" = "4755:$nobody:$group" ] &&
      passed=$((passed + 1)) ||
      fail "set-user-ID, group $group: became $(stat -c %a:%u:%g own/setuid.htm)"
  done
fi

finish
