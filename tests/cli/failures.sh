# What the command says and leaves behind when it cannot do its job.
. "$(dirname "$0")/../lib/cli.sh"

put in.htm '  <p>x</p>\n'
cp in.htm in.copy

run_tool missing.htm out.htm
expect "missing input" 1 "can't open missing.htm\n"
expect_absent "missing input: no output" out.htm

run_tool missing.htm
expect "missing input, one file" 1 "can't open missing.htm\n"
expect_absent "missing input, one file: not created" missing.htm

run_tool '%s%n%d.htm' out.htm
expect "a path is printed as data" 1 "can't open %s%n%d.htm\n"

# Vorlamint names its one file as given, byte for byte (vorlamint-many, with
# a list of them, shows each on one line).
run_tool $'two\nlines\\.htm' out.htm
expect "a path is printed as given" 1 "can't open two\nlines\\\\.htm\n"

mkdir folder
run_tool folder out.htm
expect "input is a directory" 1 "can't open folder\n"
expect_absent "input is a directory: no output" out.htm

run_tool in.htm no/such/dir/out.htm
expect "output folder missing" 1 "can't open no/such/dir/out.htm\n"
expect_same "output folder missing: input untouched" in.htm in.copy

run_tool in.htm ''
expect "empty output path" 1 "can't open \n"
run_tool '' out.htm
expect "empty input path" 1 "can't open \n"
expect_absent "empty input path: no output" out.htm

run_tool in.htm folder
expect "output is a directory" 1 "can't open folder\n"
expect_same "output is a directory: input untouched" in.htm in.copy

if [ $native = 1 ] && [ -r /proc/self/mem ]; then
  run_tool /proc/self/mem out.htm
  expect "input cannot be read" 1 "can't read /proc/self/mem\n"
  expect_absent "input cannot be read: no output" out.htm
  # Nor is an output that exists touched, the temporary file made by then.
  put out.htm 'old'
  run_tool /proc/self/mem out.htm
  expect "input cannot be read, output exists" 1 "can't read /proc/self/mem\n"
  expect_bytes "input cannot be read: output untouched" out.htm 'old'
  no_temp "input cannot be read"
  rm out.htm
else
  skip "a failing read: needs Linux's /proc/self/mem"
fi

if [ $native = 1 ] && [ -w /dev/full ]; then
  run_tool in.htm /dev/full
  expect "full device" 255 "can't write /dev/full\n"
else
  skip "a full device: needs Linux's /dev/full"
fi

# A line that starts with blanks waits until its line break shows whether
# they go, and a comment until its end shows whether it closes: beyond a few
# MiB they wait in unnamed temporary files, so a 300 MiB one fits in 64 MiB
# of address space. Where no temporary file can be had, the run fails
# before the output is touched.
if [ $native = 0 ]; then
  skip "memory limits: POSIX only"
elif [ "${VORLAMINT_SANITIZED:-0}" = 1 ]; then
  skip "memory limits do not apply under the sanitizers"
elif [ $emulated = 1 ]; then
  skip "memory limits would apply to the emulator"
elif command -v prlimit >/dev/null; then
  for shape in line comment; do
    if [ $shape = line ]; then printf '  ' >big.htm; else printf '<!--' >big.htm; fi
    truncate -s 300M big.htm
    put out.htm 'old'
    capture prlimit --as=$((64 * 1024 * 1024)) "${tool[@]}" big.htm out.htm
    expect "held $shape of 300 MiB in bounded memory" 0 ''
    # Neither shape loses a byte: no line break, and the comment never closes.
    expect_same "held $shape of 300 MiB in bounded memory" out.htm big.htm
    if can_fill_tmp; then
      put out.htm 'old'
      run_tool_tmp_full big.htm out.htm
      expect "held $shape, no room to spill" 1 "not enough memory for big.htm\n"
      expect_bytes "held $shape, no room to spill: output untouched" out.htm 'old'
      no_temp "held $shape, no room to spill"
    else
      skip "no room to spill: needs root to mount a small /tmp"
    fi
  done
  rm -f big.htm
else
  skip "no prlimit to limit memory"
fi

finish
