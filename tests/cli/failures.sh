# What the command says and leaves behind when it cannot do its job.
. "$(dirname "$0")/lib.sh"

put in.htm '  <p>x</p>\n'
cp in.htm in.copy

vm missing.htm out.htm
expect "missing input" 1 "can't open missing.htm\n"
expect_absent "missing input: no output" out.htm

vm missing.htm
expect "missing input, one file" 1 "can't open missing.htm\n"
expect_absent "missing input, one file: not created" missing.htm

vm '%s%n%d.htm' out.htm
expect "a path is printed as data" 1 "can't open %s%n%d.htm\n"

mkdir folder
vm folder out.htm
expect "input is a directory" 1 "can't open folder\n"
expect_absent "input is a directory: no output" out.htm

vm in.htm no/such/dir/out.htm
expect "output folder missing" 1 "can't open no/such/dir/out.htm\n"
expect_same "output folder missing: input untouched" in.htm in.copy

vm in.htm ''
expect "empty output path" 1 "can't open \n"
vm '' out.htm
expect "empty input path" 1 "can't open \n"
expect_absent "empty input path: no output" out.htm

vm in.htm folder
expect "output is a directory" 1 "can't open folder\n"
expect_same "output is a directory: input untouched" in.htm in.copy

if [ $native = 1 ] && [ -r /proc/self/mem ]; then
  vm /proc/self/mem out.htm
  expect "input cannot be read" 1 "can't read /proc/self/mem\n"
  expect_absent "input cannot be read: no output" out.htm
else
  skip "a failing read: needs Linux's /proc/self/mem"
fi

if [ $native = 1 ] && [ -w /dev/full ]; then
  vm in.htm /dev/full
  expect "full device" 255 "can't write /dev/full\n"
else
  skip "a full device: needs Linux's /dev/full"
fi

# A line that starts with blanks waits whole until its line break shows
# whether they go: here it outgrows the memory the tool may take.
if [ $native = 0 ]; then
  skip "memory limits: POSIX only"
elif [ "${VORLAMINT_SANITIZED:-0}" = 1 ]; then
  skip "memory limits do not apply under the sanitizers"
elif [ $emulated = 1 ]; then
  skip "memory limits would apply to the emulator"
elif command -v prlimit >/dev/null; then
  printf '  ' >big.htm
  truncate -s 300M big.htm
  put out.htm 'old'
  prlimit --as=$((200 * 1024 * 1024)) "${tool[@]}" big.htm out.htm \
    </dev/null >"$work/.out" 2>"$work/.err"
  status=$?
  expect "not enough memory" 1 "not enough memory for big.htm\n"
  expect_bytes "not enough memory: output untouched" out.htm 'old'
  expect_absent "not enough memory: no temporary file" \
    "$(find . -maxdepth 1 -name '.out.htm.*' | head -n 1)"
  rm -f big.htm
else
  skip "no prlimit to limit memory"
fi

finish
