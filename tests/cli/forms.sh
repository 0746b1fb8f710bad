# The command-line forms.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
. "$(dirname "$0")/../lib/cli.sh"

usage='Usage: Vorlamint in out\n       Vorlamint inout \n'

run_tool
expect "no arguments" 1 "$usage"

put page.htm '  <p>a</p>\r\n  <!-- c -->\r\n'
run_tool page.htm
expect "one file" 0 ''
expect_bytes "one file is rewritten in place" page.htm '<p>a</p>'

put a.htm '  <i>a</i>\n'
cp a.htm a.copy
run_tool a.htm b.htm
expect "two files" 0 ''
expect_same "two files: the input is left alone" a.htm a.copy
expect_bytes "two files: the output is created" b.htm '<i>a</i>'
no_temp "two files"

put b.htm 'a much longer old content than the result\n'
run_tool a.htm b.htm
expect "existing output" 0 ''
expect_bytes "existing output is replaced" b.htm '<i>a</i>'
no_temp "existing output"

# More than two, as `Vorlamint *.htm` gives: no page is taken for an output.
put b.htm ' <b>b</b>\n'
cp b.htm b.copy
for args in 'a.htm b.htm c.htm' 'a.htm b.htm a.htm b.htm'; do
  # shellcheck disable=SC2086 # the arguments are words
  run_tool $args
  expect "arguments '$args'" 1 "$usage"
  expect_same "arguments '$args': the first is left alone" a.htm a.copy
  expect_same "arguments '$args': the second is left alone" b.htm b.copy
  expect_absent "arguments '$args': nothing created" c.htm
done

# Vorlamint takes no options: --keep-page is the name of an input, here
# missing, and the page is no output of it.
run_tool --keep-page a.htm
expect "--keep-page" 1 "can't open --keep-page\n"
expect_same "--keep-page: the page is left alone" a.htm a.copy

mkdir -p 'dir with space'
put 'dir with space/in put.htm' ' x\n'
run_tool 'dir with space/in put.htm' 'dir with space/out put.htm'
expect "paths with spaces" 0 ''
expect_bytes "paths with spaces" 'dir with space/out put.htm' 'x'

# Names in other scripts, as the user typed them, also in messages.
for name in 'café.htm' 'Ωμέγα σελίδα.htm' '页面.htm'; do
  put "$name" '  <p>x</p>\n'
  run_tool "$name" "out $name"
  expect "name $name" 0 ''
  expect_bytes "name $name" "out $name" '<p>x</p>'
  run_tool "$name"
  expect "name $name in place" 0 ''
  expect_bytes "name $name in place" "$name" '<p>x</p>'
  run_tool "missing $name"
  expect "name $name missing" 1 "can't open missing $name\n"
done

# As a filter: from standard input to standard output.
if [ $native = 1 ] && [ -e /dev/stdout ]; then
  printf '  <p>piped</p>\n  <!-- c -->\n' |
    "${tool[@]}" /dev/stdin /dev/stdout >piped.htm 2>"$work/.err"
  status=$?
  expect "filter" 0 ''
  expect_bytes "filter" piped.htm '<p>piped</p>'
  # Writing to standard output never replaces the file behind it.
  : >stdout.htm
  inode=$(stat -c %i stdout.htm)
  "${tool[@]}" a.htm /dev/stdout >stdout.htm
  expect_bytes "standard output to a file" stdout.htm '<i>a</i>'
  [ "$(stat -c %i stdout.htm)" = "$inode" ] && passed=$((passed + 1)) ||
    fail "standard output: the file behind it was replaced"
fi

finish
