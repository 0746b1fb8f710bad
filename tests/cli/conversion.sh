# What the command makes of each input: bytes in, bytes out.
. "$(dirname "$0")/../lib/cli.sh"

# input bytes | output bytes
while IFS='|' read -r input output; do
  put in.htm "$input"
  rm -f out.htm
  run_tool in.htm out.htm
  expect "convert '$input'" 0 ''
  expect_bytes "convert '$input'" out.htm "$output"
done <<'CASES'
|
<p>x</p>|<p>x</p>
  <p>Hi</p>\r\n  <!-- note -->\r\n  <b>x</b>\r\n|<p>Hi</p><b>x</b>
a\r\nb|ab
  a\r\n  b\r\n|ab
  a\n  b|a  b
a\r  b|a  b
a\r\r\n\r  b|a  b
\r|
ab\x1acd\r\nef|ab
\x1a  a\n|
a\0b\n  c\0\n|a\0bc\0
\x80\xfe\xff\n  \xc3\xa9\n|\x80\xfe\xff\xc3\xa9
a<!--b-->c<!--d-->e|ace
x<!-- a\r\nb -->y|xy
<!-->x|x
<!--->x|x
<!-- <!-- x --> y -->| y -->
<!-- a -->  b\n|  b
a\n<!-- never closed\n  b\n|a<!-- never closedb
<script>s = "<!--";\n  go();\n</script>\n|<script>s = "<!--";go();</script>
\t \tx\n|x
a  \nb|a  b
CASES

# Sizes around the read buffers, with a carriage return and a line break at
# the boundary, given both as a file and through a pipe.
for size in 4095 4096 4097 65535 65536 65537 131073; do
  head -c "$((size - 4))" /dev/zero | tr '\0' 'x' >body
  { printf '  '; cat body; printf '\r\n  y'; } >in.htm
  { cat body; printf '  y'; } >want.htm
  run_tool in.htm out.htm
  expect "file of $size bytes" 0 ''
  expect_same "file of $size bytes" out.htm want.htm
  [ $native = 1 ] || continue
  "${tool[@]}" /dev/stdin out.htm <in.htm >"$work/.out" 2>"$work/.err"
  status=$?
  expect "pipe of $size bytes" 0 ''
  expect_same "pipe of $size bytes" out.htm want.htm
done

finish
