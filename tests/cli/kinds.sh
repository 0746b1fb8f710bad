# Every kind of output gets the result the way that suits what it is, never
# by its name: regular files anywhere are replaced, descriptors the tool is
# given are written where they stand, and nothing is left behind.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
. "$(dirname "$0")/../lib/cli.sh"

if [ $native = 0 ]; then
  skip "descriptors, FIFOs, sockets and /dev/shm: POSIX only"
  finish
fi

put in.htm '  <p>a</p>\n  <!-- c -->\n'
result='<p>a</p>'

# Regular files wherever they stand, /dev/shm included, are replaced whole:
# a new inode, no temporary file left.
shm=
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  shm=$(mktemp -d /dev/shm/vorlamint.XXXXXX)
  trap 'rm -rf "$work" "$shm"' EXIT
fi
long=$(printf 'n%.0s' $(seq 250)).htm
longest=$(printf 'm%.0s' $(seq 251)).htm
deep=.
for _ in $(seq 15); do deep=$deep/$(printf 'd%.0s' $(seq 250)); done
mkdir -p "$deep"
# name | output path | exists before
while IFS='|' read -r name path exists; do
  [ -n "$path" ] || continue
  case $path in SHM/*) [ -n "$shm" ] || { skip "$name: no /dev/shm"; continue; } ;; esac
  path=${path/SHM/$shm}
  path=${path/N250/$long}
  path=${path/N255/$longest}
  path=${path/DEEP/$deep}
  rm -f "$path"
  [ "$exists" = yes ] && put "$path" 'old'
  run_tool in.htm "$path"
  expect "$name" 0 ''
  expect_bytes "$name" "$path" "$result"
  no_temp "$name" "$(dirname "$path")"
done <<CASES
new file on /dev/shm|SHM/new.htm|no
existing file on /dev/shm|SHM/old.htm|yes
name of 250 bytes, new|N250|no
name of 250 bytes, existing|N250|yes
name of 255 bytes, new|N255|no
name of 255 bytes, existing|N255|yes
path of 3,800 bytes, new|DEEP/x.htm|no
path of 3,800 bytes, existing|DEEP/x.htm|yes
CASES
rm -rf ./ddd*

if [ -n "$shm" ]; then
  ln -s "$shm/old.htm" to-shm.htm
  put "$shm/old.htm" 'old'
  inode=$(stat -c %i "$shm/old.htm")
  run_tool in.htm to-shm.htm
  expect "link into /dev/shm" 0 ''
  expect_bytes "link into /dev/shm" "$shm/old.htm" "$result"
  [ -L to-shm.htm ] && [ "$(stat -c %i "$shm/old.htm")" != "$inode" ] &&
    passed=$((passed + 1)) || fail "link into /dev/shm: not replaced whole"
fi

# Standard output is written where it stands: never truncated, never
# replaced. Each case: a shell command with TOOL for the tool, and what
# file f then holds (it starts as "old\n").
while IFS='#' read -r name command want; do
  [ -n "$name" ] || continue
  put f 'old\n'
  TOOL="${tool[*]}" bash -c "$command" </dev/null 2>"$work/.err"
  status=$?
  : >"$work/.out"
  expect "$name" 0 ''
  expect_bytes "$name" f "$want"
done <<'CASES'
/dev/stdout redirected with >#$TOOL in.htm /dev/stdout >f#<p>a</p>
/dev/stdout appended with >>#$TOOL in.htm /dev/stdout >>f#old\n<p>a</p>
grouped with other output#{ echo header; $TOOL in.htm /dev/stdout; echo; $TOOL in.htm /dev/fd/1; } >f#header\n<p>a</p>\n<p>a</p>
/proc/self/fd/N#$TOOL in.htm /proc/self/fd/3 3>>f#old\n<p>a</p>
the input's own file, appended#$TOOL f /dev/stdout >>f#old\nold
a pipe in, a file out#cat in.htm | $TOOL /dev/stdin /dev/stdout >>f#old\n<p>a</p>
another spelling of /dev/fd/N#$TOOL in.htm /dev//fd/./3 3>>f#old\n<p>a</p>
/proc/PID/fd/N of its own#exec $TOOL in.htm /proc/$$/fd/3 3>>f#old\n<p>a</p>
/proc/self/fd/../fd/1#$TOOL in.htm /proc/self/fd/../fd/1 >>f#old\n<p>a</p>
/dev/fd/../fd/1#$TOOL in.htm /dev/fd/../fd/1 >>f#old\n<p>a</p>
/proc/self/../self/fd/1#$TOOL in.htm /proc/self/../self/fd/1 >>f#old\n<p>a</p>
CASES

# A descriptor on the input's own file whose position is inside it would
# overwrite input that is not part of the result: refused.
put f '  <p>a</p>\n'
cp f f.copy
"${tool[@]}" f /dev/stdout 1<>f </dev/null 2>"$work/.err"
status=$?
: >"$work/.out"
expect "the input's own file, opened with <>" 1 "can't open /dev/stdout\n"
expect_same "the input's own file, opened with <>: untouched" f f.copy

# A closed standard stream names no file: the run fails and the input, which
# might otherwise have taken its number, is untouched.
cp in.htm in.copy
for name in stdout stderr; do
  if [ $name = stdout ]; then
    "${tool[@]}" in.htm /dev/fd/./1 </dev/null >&- 2>"$work/.err"
  else
    "${tool[@]}" in.htm /dev/stderr </dev/null >"$work/.out" 2>&-
  fi
  status=$?
  [ "$status" = 1 ] && passed=$((passed + 1)) ||
    fail "closed $name: exit status $status, expected 1"
  expect_same "closed $name: input untouched" in.htm in.copy
done
printf '  x\n' | "${tool[@]}" /dev/stdin /dev/stdout 0<&- >"$work/.out" 2>"$work/.err"
status=$?
expect "closed standard input" 1 "can't open /dev/stdin\n"
# Spelt with "..", standard input closed: the output is untouched.
put out.htm 'old'
"${tool[@]}" /dev/fd/../fd/0 out.htm <&- >"$work/.out" 2>"$work/.err"
status=$?
expect "closed standard input as /dev/fd/../fd/0" 1 \
  "can't open /dev/fd/../fd/0\n"
expect_bytes "closed standard input as /dev/fd/../fd/0: output untouched" \
  out.htm 'old'

# In place on a pipe: a clear message, never a hang.
printf '  x\n' | timeout 10 "${tool[@]}" /dev/stdin >"$work/.out" 2>"$work/.err"
status=$?
expect "in place on a pipe" 1 "can't open /dev/stdin\n"
rm -f fifo
mkfifo fifo
printf '  x\n' >fifo &
capture timeout 10 "${tool[@]}" fifo
wait
expect "in place on a FIFO" 1 "can't open fifo\n"

# A FIFO output takes the result as it comes, and stays a FIFO; so does
# a device.
rm -f fifo
mkfifo fifo
cat fifo >got.htm &
run_tool in.htm fifo
wait
expect "FIFO output" 0 ''
expect_bytes "FIFO output" got.htm "$result"
[ -p fifo ] && passed=$((passed + 1)) || fail "fifo is no longer a FIFO"
run_tool in.htm /dev/null
expect "/dev/null" 0 ''
[ -c /dev/null ] && passed=$((passed + 1)) || fail "/dev/null replaced"

# A socket as standard input and output (as a service is started): read to
# the end, the result written back.
if command -v python3 >/dev/null; then
  got=$(python3 - "${tool[@]}" <<'PY'
import socket, subprocess, sys
ours, theirs = socket.socketpair()
tool = subprocess.Popen(sys.argv[1:] + ["/dev/stdin", "/dev/stdout"],
                        stdin=theirs, stdout=theirs, stderr=subprocess.PIPE)
theirs.close()
ours.sendall(b"  <p>a</p>\n  <!-- c -->\n")
ours.shutdown(socket.SHUT_WR)
got = b""
while chunk := ours.recv(65536):
    got += chunk
err = tool.communicate(timeout=10)[1]
print(tool.returncode, got.decode(), err.decode(), sep="|")
PY
)
  [ "$got" = "0|$result|" ] && passed=$((passed + 1)) ||
    fail "socket as standard input and output: got '$got'"
else
  skip "socket pair: needs python3"
fi

# The result of a hard-linked file, rewritten in place, waits beyond memory
# in an unnamed temporary file: a result larger than the memory part comes
# out whole, under every name of the file.
head -c 6000000 /dev/zero | tr '\0' 'x' >big.htm
cp big.htm first.htm
ln first.htm second.htm
run_tool first.htm
expect "hard link, 6 MB in place" 0 ''
expect_same "hard link, 6 MB in place" second.htm big.htm
no_temp "hard link, 6 MB in place" .

finish
