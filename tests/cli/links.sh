# Links on the way to the output: all the names of a file with hard links
# keep showing the same file; symbolic links stay links, and the file they
# lead to gets the result, however long the chain or the path; a link that
# someone else planted in a sticky folder is not followed.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
. "$(dirname "$0")/../lib/cli.sh"

put in.htm '  <p>a</p>\n  <!-- c -->\n'
result='<p>a</p>'

put first.htm 'old'
ln first.htm second.htm
run_tool in.htm first.htm
expect "hard link" 0 ''
expect_bytes "hard link: other name" second.htm "$result"
[ "$(stat -c %i first.htm)" = "$(stat -c %i second.htm)" ] &&
  passed=$((passed + 1)) || fail "hard link broken"

if [ $native = 0 ]; then
  skip "symbolic links: POSIX only"
  finish
fi

put real.htm 'old'
ln -s real.htm link.htm
run_tool in.htm link.htm
expect "link as output" 0 ''
[ -L link.htm ] && passed=$((passed + 1)) || fail "link.htm is no longer a link"
expect_bytes "link as output" real.htm "$result"

mkdir sub
put target.htm '  <b>in place</b>\n'
ln -s ../target.htm sub/relative.htm
run_tool sub/relative.htm
expect "relative link in place" 0 ''
[ -L sub/relative.htm ] && passed=$((passed + 1)) || fail "sub/relative.htm is no longer a link"
expect_bytes "relative link in place" target.htm '<b>in place</b>'

ln -s fresh.htm dangling.htm
run_tool in.htm dangling.htm
expect "dangling link" 0 ''
expect_bytes "dangling link" fresh.htm "$result"
no_temp "links"

# A long chain of relative links, each through a long folder name: it is
# followed as the system would, without the path growing past its limit.
long=$(printf 'd%.0s' $(seq 200))
mkdir chain "chain/$long"
for i in $(seq 0 24); do ln -s "$long/../l$((i + 1))" "chain/l$i"; done
put chain/l25 'old'
run_tool in.htm chain/l0
expect "long chain of links" 0 ''
expect_bytes "long chain of links" chain/l25 "$result"

# A folder whose absolute path is 4,085 bytes long, so that no file in it
# has an absolute path the system takes (at most 4,095 bytes), with a
# relative link in it: reached from inside and from outside. Each case: a
# shell command with TOOL for the tool and DEEP for the folder's path from
# here.
printf '<p>a</p>' >in.want
old='old, and longer than the result'
deep=$PWD
while [ $((${#deep} + 201)) -lt 3900 ]; do
  deep=$deep/$(printf 'd%.0s' $(seq 200))
done
deep=$deep/$(printf 'e%.0s' $(seq $((4085 - ${#deep} - 1))))
mkdir -p "$deep"
deep=${deep#"$PWD"/}
cp in.htm "$deep/in.htm"
ln -s target.htm "$deep/link.htm"
ln -s "$deep" short  # for the checks and their messages
while IFS='#' read -r name command; do
  [ -n "$name" ] || continue
  put short/target.htm "$old"
  TOOL="${tool[*]}" DEEP=$deep bash -c "$command" </dev/null \
    >"$work/.out" 2>"$work/.err"
  status=$?
  expect "$name" 0 ''
  expect_same "$name" short/target.htm in.want
  expect_true "$name" "link.htm is no longer a link" test -L short/link.htm
  no_temp "$name" short/
done <<'CASES'
a link at 4,085 bytes, from inside#cd "$DEEP" && $TOOL in.htm link.htm
a link at 4,085 bytes, in place, from inside#cd "$DEEP" && cp in.htm target.htm && $TOOL link.htm
a link at 4,085 bytes, from outside#$TOOL in.htm "$DEEP/link.htm"
a link at 4,085 bytes, to a hard-linked file#ln -f "$DEEP/target.htm" hard.htm && $TOOL in.htm "$DEEP/link.htm"
CASES

# A link to a folder, on the way to the output, in a sticky folder that
# anyone may write: followed when its owner is the user running the tool,
# refused when someone else planted it.
if [ "$(id -u)" = 0 ]; then
  # owner of the link | status | message | what the file it leads to holds
  mkdir shared real
  chmod 1777 shared
  ln -s ../real shared/site
  while IFS='|' read -r owner want_status message want; do
    [ -n "$owner" ] || continue
    name="a link on the way, owned by $owner"
    put real/out.htm "$old"
    chown -h "$owner" shared/site
    run_tool in.htm shared/site/out.htm
    expect "$name" "$want_status" "$message"
    expect_bytes "$name" real/out.htm "$want"
    no_temp "$name" shared real
  done <<CASES
$nobody|1|can't open shared/site/out.htm\n|$old
0|0||<p>a</p>
CASES
else
  skip "a link on the way, owned by another user: needs root"
fi

# A link to a file, planted by another user in a sticky folder anyone may
# write, is not followed (as the kernel's own protection of such links
# would not).
if nobody_can_run; then
  chmod 755 "$work"
  mkdir planted
  chmod 1777 planted
  put victim.htm 'old'
  "${as_nobody[@]}" ln -s ../victim.htm planted/link.htm
  run_tool in.htm planted/link.htm
  expect "planted link" 1 "can't open planted/link.htm\n"
  expect_bytes "planted link: its target untouched" victim.htm 'old'
else
  skip "planted link: needs root, setpriv and the tool within reach of user $nobody"
fi

finish
