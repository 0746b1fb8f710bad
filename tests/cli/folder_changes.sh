# A folder that stops taking new names, or any names, while the tool runs:
# the result is copied into the output and no temporary name is left. The
# tool waits on a FIFO input until its temporary file exists; then the
# folder changes.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
own_mounts=1
. "$(dirname "$0")/../lib/cli.sh"

if [ $native = 0 ]; then
  skip "folders changed while running: POSIX only"
  finish
fi
need_mounts "folders changed while running"

printf '<p>a</p>' >in.want
old='old, and longer than the result'
chmod 755 "$work"
as_user=1
nobody_can_run || as_user=0

# change | user
mkfifo feed
while IFS='|' read -r change user; do
  [ -n "$change" ] || continue
  name="folder changed by $change while running"
  if [ "$user" = nobody ] && [ $as_user = 0 ]; then
    skip "$name: the tool is out of reach of user $nobody"
    continue
  elif [[ $change == chattr* ]] && [ $chattr_ok = 0 ]; then
    skip "$name: no append-only or immutable folders on tmpfs"
    continue
  fi
  folder changed 8m 755
  put changed/out.htm "$old"
  run=("${tool[@]}")
  if [ "$user" = nobody ]; then
    chown $nobody:$nobody changed changed/out.htm
    run=("${as_nobody[@]}" "${run[@]}")
  fi
  inode=$(stat -c %i changed/out.htm)
  "${run[@]}" feed changed/out.htm </dev/null >"$work/.out" 2>"$work/.err" &
  pid=$!
  exec 3>feed
  printf '  <p>a</p>\n' >&3
  for _ in $(seq 200); do
    has_temp "$pid" changed && break
    sleep 0.05
  done
  has_temp "$pid" changed || fail "$name: no temporary file while running"
  $change changed
  printf '  <!-- c -->\n' >&3
  exec 3>&-
  wait $pid
  status=$?
  expect "$name" 0 ''
  expect_same "$name" changed/out.htm in.want
  [ "$(stat -c %i changed/out.htm)" = "$inode" ] && passed=$((passed + 1)) ||
    fail "$name: the output was replaced"
  no_temp "$name" changed
  chattr -a -i changed
  umount changed
done <<'CASES'
chattr +a|root
chattr +i|root
chmod 555|nobody
CASES

finish
