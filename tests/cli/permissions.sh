# What the user may do to an output and its folder decides how it gets the
# result: one that may not be written is refused, one in a folder that may
# not be written is rewritten in place, another user's file in a sticky
# folder is copied into; and someone else's lock delays nothing.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
. "$(dirname "$0")/../lib/cli.sh"

if [ $native = 0 ]; then
  skip "permissions, users and locks: POSIX only"
  finish
fi

put in.htm '  <p>a</p>\n  <!-- c -->\n'
result='<p>a</p>'

# Someone else's lock on a file that is replaced delays nothing.
if command -v flock >/dev/null; then
  put locked-by-other.htm 'old'
  flock -s locked-by-other.htm sleep 30 &
  holder=$!
  sleep 0.2
  capture timeout 10 "${tool[@]}" in.htm locked-by-other.htm
  kill $holder 2>/dev/null
  wait $holder 2>/dev/null
  expect "another's lock" 0 ''
  expect_bytes "another's lock" locked-by-other.htm "$result"
else
  skip "another's lock: needs flock"
fi

# As a user who is not root: an output that may not be written, and one
# in a folder that may not be written (written in place).
if ! nobody_can_run; then
  skip "unprivileged cases: need root, setpriv and the tool within reach of user $nobody"
  finish
fi
chmod 755 "$work"
chmod 644 in.htm
put locked.htm 'old'
chmod 644 locked.htm
run_tool_as_nobody in.htm locked.htm
expect "output not writable" 1 "can't open locked.htm\n"
expect_bytes "output not writable: untouched" locked.htm 'old'

mkdir shut
put shut/open.htm 'old, and longer than the result'
chown $nobody shut/open.htm
chmod 755 shut
inode=$(stat -c %i shut/open.htm)
run_tool_as_nobody in.htm shut/open.htm
expect "folder not writable" 0 ''
expect_bytes "folder not writable: written in place" shut/open.htm "$result"
[ "$(stat -c %i shut/open.htm)" = "$inode" ] && passed=$((passed + 1)) ||
  fail "folder not writable: the file was replaced"

run_tool_as_nobody in.htm shut/new.htm
expect "new output, folder not writable" 1 "can't open shut/new.htm\n"
expect_absent "new output, folder not writable" shut/new.htm

# Another user's writable file in a sticky folder may be written but not
# replaced: the result is copied into it.
mkdir sticky
chmod 1777 sticky
put sticky/shared.htm 'old, and longer than the result'
chmod 666 sticky/shared.htm
inode=$(stat -c %i sticky/shared.htm)
run_tool_as_nobody in.htm sticky/shared.htm
expect "sticky folder" 0 ''
expect_bytes "sticky folder" sticky/shared.htm "$result"
[ "$(stat -c %i:%u sticky/shared.htm)" = "$inode:0" ] &&
  passed=$((passed + 1)) || fail "sticky folder: the file was replaced"
no_temp "sticky folder"

finish
