# A replaced output keeps what it was: its permissions, owner, extended
# attributes and access lists; a new one gets the permissions the umask
# gives.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
. "$(dirname "$0")/../lib/cli.sh"

if [ $native = 0 ]; then
  skip "permissions, owners, attributes and access lists: POSIX only"
  finish
fi

put in.htm '  <p>a</p>\n  <!-- c -->\n'
result='<p>a</p>'

for mode in 640 755 600 444; do
  put out.htm 'old'
  chmod "$mode" out.htm
  if [ "$mode" = 444 ] && [ "$(id -u)" != 0 ]; then continue; fi
  run_tool in.htm out.htm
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
  run_tool in.htm owned.htm
  expect "owner kept" 0 ''
  [ "$(stat -c %u:%g owned.htm)" = 12345:23456 ] && passed=$((passed + 1)) ||
    fail "owner became $(stat -c %u:%g owned.htm)"
else
  skip "owner and group: changing them needs root"
fi

# Extended attributes and access lists.
put meta.htm 'old'
if setfattr -n user.note -v kept meta.htm 2>/dev/null; then
  run_tool in.htm meta.htm
  expect "extended attribute" 0 ''
  [ "$(getfattr --only-values -n user.note meta.htm 2>/dev/null)" = kept ] &&
    passed=$((passed + 1)) || fail "extended attribute user.note lost"
else
  skip "extended attributes: not supported here"
fi
put acl.htm 'old'
if setfacl -m u:65534:rw,g::rw,m::r acl.htm 2>/dev/null; then
  before=$(getfacl -cp acl.htm; stat -c %a acl.htm)
  run_tool in.htm acl.htm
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
  run_tool in.htm inherit/plain.htm
  expect "default access list" 0 ''
  [ "$(getfacl -cp --skip-base inherit/plain.htm 2>/dev/null)" = "" ] &&
    [ "$(stat -c %a inherit/plain.htm)" = 640 ] && passed=$((passed + 1)) ||
    fail "default access list widened plain.htm: $(getfacl -cp inherit/plain.htm | tr '\n' ' ')"
else
  skip "access lists: not supported here"
fi

# A set-user-ID file of its own owner keeps the bit: replaced where its
# group can be given to the new file, else rewritten in place.
if ! nobody_can_run; then
  skip "set-user-ID: needs root, setpriv and the tool within reach of user $nobody"
  finish
fi
chmod 755 "$work"
chmod 644 in.htm
mkdir own
chown $nobody own
for group in $nobody 0; do
  put own/setuid.htm 'old'
  chown "$nobody:$group" own/setuid.htm
  chmod 4755 own/setuid.htm
  run_tool_as_nobody in.htm own/setuid.htm
  expect "set-user-ID, group $group" 0 ''
  expect_bytes "set-user-ID, group $group" own/setuid.htm "$result"
  [ "$(stat -c %a:%u:%g own/setuid.htm)" = "4755:$nobody:$group" ] &&
    passed=$((passed + 1)) ||
    fail "set-user-ID, group $group: became $(stat -c %a:%u:%g own/setuid.htm)"
done

finish
