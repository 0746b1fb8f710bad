# vorlamint-many --keep-page: the page-keeping conversion's bytes out for
# bytes in; in place, into a folder and from a list, the option anywhere
# among the others; its messages and exit statuses. (The usage is many.sh's;
# the rules themselves are checked on the whole text, with the reference.)
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
. "$(dirname "$0")/../lib/cli.sh"

# Pages on which the two conversions differ: what a browser shows stays.
# input bytes | output bytes
while IFS='|' read -r input output; do
  put in.htm "$input"
  run_tool --keep-page in.htm
  expect "keep '$input'" 0 ''
  expect_bytes "keep '$input'" in.htm "$output"
done <<'CASES'
|
<p>one\ntwo</p>\n|<p>one two</p>
  <div>\n    <p>a  b</p>\n  </div>\n|<div><p>a b</p></div>
<html>\n<body>\n  <p>x</p>\n</body>\n</html>\n|<html><body><p>x</p></body></html>
<b>a</b>\n<i>b</i>|<b>a</b> <i>b</i>
text\t \n<p>x</p>|text <p>x</p>
<pre>\n  a\n    b\n</pre>\n|<pre>\n  a\n    b\n</pre>
<textarea>\n  a\n</textarea>\n|<textarea>\n  a\n</textarea>
<script>\n  var x = 1; // one\n  var y = 2;\n</script>\n|<script>\n  var x = 1; // one\n  var y = 2;\n</script>
<style>\n  p { x: 1 }\n</style>\n|<style>\n  p { x: 1 }\n</style>
<!-- only -->|
<p>a\n<!-- c -->\nb</p>|<p>a b</p>
<!-- a -->x<!--[if IE]><p>ie</p><![endif]-->\n|x<!--[if IE]><p>ie</p><![endif]-->
<p title="a\n  b">x</p>|<p title="a\n  b">x</p>
<p\n   class="a"\n   id=b>x</p>|<p class="a" id=b>x</p>
a\r\nb|a b
a\r\n\x1a  b\r\n|a \x1a b
\xff\xfe<\0p\0>\0\n\0 \0 \0|\xff\xfe<\0p\0>\0\n\0 \0 \0
CASES

# Whitespace and a comment across the end of a read buffer (128 KiB, at
# byte 131072), cut at each of their parts, given as a file and through a
# pipe: the page's text up to byte $at, then ' \r\n<!-- c -->\t y'.
for at in 131060 131062 131066 131069 131070 131072; do
  head -c "$at" /dev/zero | tr '\0' 'x' >body
  page() { cat body && printf ' \r\n<!-- c -->\t y'; }
  page >in.htm
  { cat body; printf ' y'; } >want.htm
  rm -rf out && mkdir out
  run_tool --keep-page -o out in.htm
  expect "whitespace from byte $at" 0 ''
  expect_same "whitespace from byte $at" out/in.htm want.htm
  [ $native = 1 ] || continue
  # More than a pipe holds: the writer is still there when the tool opens it.
  page | "${tool[@]}" --keep-page -o out /dev/stdin >"$work/.out" \
    2>"$work/.err"
  status=$?
  expect "whitespace from byte $at, through a pipe" 0 ''
  expect_same "whitespace from byte $at, through a pipe" out/stdin want.htm
done

# pages: fresh a.htm and sub/b.htm, and what each becomes.
pages() {
  rm -rf ./* && mkdir sub out
  put a.htm '<p>one\ntwo</p>\n'
  put sub/b.htm '  <div>\n    <p>a  b</p>\n  </div>\n'
}
a_kept='<p>one two</p>'
b_kept='<div><p>a b</p></div>'
a_blind='<p>onetwo</p>'

pages
run_tool a.htm
expect "without the option" 0 ''
expect_bytes "without the option, the blind conversion" a.htm "$a_blind"

for args in '--keep-page a.htm sub/b.htm' 'a.htm --keep-page sub/b.htm' \
  'a.htm sub/b.htm --keep-page' '--keep-page a.htm --keep-page sub/b.htm'; do
  pages
  # shellcheck disable=SC2086 # the arguments are words
  run_tool $args
  expect "in place: '$args'" 0 ''
  expect_bytes "in place: '$args': a" a.htm "$a_kept"
  expect_bytes "in place: '$args': sub/b" sub/b.htm "$b_kept"
done

for args in '--keep-page -o out a.htm sub/b.htm' \
  '-o out --keep-page a.htm sub/b.htm' '-o out a.htm sub/b.htm --keep-page'; do
  pages
  cp a.htm a.copy
  # shellcheck disable=SC2086 # the arguments are words
  run_tool $args
  expect "into a folder: '$args'" 0 ''
  expect_bytes "into a folder: '$args': a" out/a.htm "$a_kept"
  expect_bytes "into a folder: '$args': b" out/b.htm "$b_kept"
  expect_same "into a folder: '$args': the input is left alone" a.htm a.copy
done

pages
run_tool_with_list 'a.htm\0' -0 --keep-page sub/b.htm
expect "a list on standard input" 0 ''
expect_bytes "a list: the name on the list" a.htm "$a_kept"
expect_bytes "a list: the argument" sub/b.htm "$b_kept"

# After --, --keep-page is a file's name.
pages
put --keep-page '<p>one\ntwo</p>\n'
run_tool -- --keep-page a.htm
expect "--keep-page after --" 0 ''
expect_bytes "--keep-page after --: a file, compacted" ./--keep-page "$a_blind"
expect_bytes "--keep-page after --: no option" a.htm "$a_blind"
put --keep-page '<p>one\ntwo</p>\n'
run_tool --keep-page -- --keep-page
expect "--keep-page, then -- and a file of that name" 0 ''
expect_bytes "--keep-page, then -- and a file of that name" ./--keep-page \
  "$a_kept"

# The messages and exit statuses of vorlamint-many, the other files done.
pages
run_tool --keep-page a.htm none.htm sub/b.htm
expect "a missing input" 1 "can't open none.htm\n"
expect_bytes "a missing input: the one before" a.htm "$a_kept"
expect_bytes "a missing input: the one after" sub/b.htm "$b_kept"

pages
run_tool --keep-page -o nowhere a.htm
expect "an output folder that does not exist" 1 "can't open nowhere/a.htm\n"

if [ $native = 1 ] && [ -w /dev/full ]; then
  pages
  ln -s /dev/full out/full
  put full ' x\n'
  run_tool --keep-page -o out full a.htm
  expect "a failed write" 255 "can't write out/full\n"
  expect_bytes "a failed write: the next file is still done" out/a.htm \
    "$a_kept"
else
  skip "no /dev/full to fail a write"
fi

finish
