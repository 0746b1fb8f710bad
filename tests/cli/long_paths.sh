# Paths of more than 260 characters (MAX_PATH), which Windows opens only
# for a long-path-aware program or in their \\?\ form; and ".." within
# them, which that form would take literally.
. "$(dirname "$0")/../lib/cli.sh"

deep=$(printf 'folder-%03d/' {1..30})
deep=${deep%/}  # 329 characters
mkdir -p "$deep"
put "$deep/page.htm" '  <p>a</p>\n  <!-- c -->\n'
cp "$deep/page.htm" page.copy

run_tool "$deep/page.htm" "$deep/out.htm"
expect "long relative paths" 0 ''
expect_bytes "long relative paths" "$deep/out.htm" '<p>a</p>'

if [ $native = 1 ]; then
  absolute=$PWD/$deep
else
  absolute=Z:$PWD/$deep  # Wine's drive for the root folder
fi
rm -f "$deep/out.htm"
run_tool "$absolute/page.htm" "$absolute/out.htm"
expect "long absolute paths" 0 ''
expect_bytes "long absolute paths" "$deep/out.htm" '<p>a</p>'

rm -f "$deep/out.htm"
run_tool "$deep/../folder-030/page.htm" "$deep/out.htm"
expect "'..' in a long path" 0 ''
expect_bytes "'..' in a long path" "$deep/out.htm" '<p>a</p>'

run_tool "$deep/missing.htm" "$deep/out.htm"
expect "a missing long path is named as given" 1 "can't open $deep/missing.htm\n"

expect_same "the input is left alone" "$deep/page.htm" page.copy
if [ $native = 1 ]; then
  run_tool "$deep/page.htm"
  expect "a long path in place" 0 ''
  expect_bytes "a long path in place" "$deep/page.htm" '<p>a</p>'
else
  # Wine's ReplaceFileW refuses paths of about 350 characters with
  # ERROR_INVALID_NAME, in the \\?\ form too; Windows takes them.
  skip "a long path in place: Wine cannot replace a file at such a path"
fi

finish
