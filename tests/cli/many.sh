# vorlamint-many: lists of files, in place and into a folder, each output
# written once, the messages of each file that fails, the exit status, a
# list longer than the descriptor limit, and kills at random moments.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
. "$(dirname "$0")/../lib/cli.sh"

usage='Usage: vorlamint-many [--keep-page] [-o folder] file...\n       vorlamint-many [--keep-page] [-o folder] -0 <list\n'

# pages: fresh a.htm, b.htm, sub/a.htm and twice.htm, which compacts to
# "<!-->" and that again to nothing, so it shows a file compacted twice.
pages() {
  rm -rf ./* && mkdir sub out
  put a.htm '  <p>a</p>\n'
  put b.htm '  <p>b</p>\n  <!-- c -->\n'
  put sub/a.htm '\t<i>sub</i>\n'
  put twice.htm '<!-<!---->->'
}

for args in '' '-x a.htm' '-o' '-o out' '--keep-page' '--keep-page -o out' \
  '--keep-pages a.htm' '--keep-page=1 a.htm' '-keep-page a.htm'; do
  pages
  # shellcheck disable=SC2086 # the arguments are words
  run_tool $args
  expect "usage: '$args'" 1 "$usage"
done

pages
run_tool a.htm b.htm sub/a.htm
expect "in place" 0 ''
expect_bytes "in place: a" a.htm '<p>a</p>'
expect_bytes "in place: b" b.htm '<p>b</p>'
expect_bytes "in place: sub/a" sub/a.htm '<i>sub</i>'

pages
cp a.htm a.copy
run_tool -o out a.htm b.htm
expect "into a folder" 0 ''
expect_bytes "into a folder: a" out/a.htm '<p>a</p>'
expect_bytes "into a folder: b" out/b.htm '<p>b</p>'
expect_same "into a folder: the input is left alone" a.htm a.copy

pages
run_tool twice.htm twice.htm ./twice.htm sub/../twice.htm
expect "one file named four times" 0 ''
expect_bytes "one file named four times is compacted once" twice.htm '<!-->'

pages
run_tool a.htm none.htm b.htm
expect "a missing input among good ones" 1 "can't open none.htm\n"
expect_bytes "a missing input: the one before" a.htm '<p>a</p>'
expect_bytes "a missing input: the one after" b.htm '<p>b</p>'

pages
run_tool -o nowhere a.htm
expect "an output folder that does not exist" 1 "can't open nowhere/a.htm\n"

pages
run_tool -o out a.htm sub/a.htm
expect "two inputs of one name into a folder" 1 "can't open out/a.htm\n"
expect_bytes "two inputs of one name: the first is written" out/a.htm '<p>a</p>'

# A file that an earlier one writes is read as written, whether or not a
# batch ends between the two: the list does what its files one after the
# other would do, each output written once.
for gap in 0 1030; do
  fillers=()
  # pages_between: fresh pages and $gap more to go between the two.
  pages_between() {
    pages
    fillers=()
    for i in $(seq "$gap"); do
      put "f$i.htm" ' <p></p>'
      fillers+=("f$i.htm")
    done
  }
  pages_between
  run_tool -o out twice.htm "${fillers[@]}" out/twice.htm
  expect "a file written, then read, $gap between" 0 ''
  expect_bytes "a file written, then read, $gap between: written once" \
    out/twice.htm '<!-->'
  if [ $native = 1 ]; then
    pages_between
    cp twice.htm out/twice.htm
    ln -s out/twice.htm link.htm
    run_tool -o out out/twice.htm "${fillers[@]}" link.htm
    expect "in place, then into another file, $gap between" 0 ''
    expect_bytes "in place, then into another file, $gap between: the first" \
      out/twice.htm '<!-->'
    expect_bytes "in place, then into another file, $gap between: from it" \
      out/link.htm ''
  else
    skip "symbolic links are POSIX"
  fi
done

# A FIFO that no program writes to cannot be read now: refused, and the
# other files done. One with a writer is read as any file.
if [ $native = 1 ] && [ $emulated = 0 ] && [ -d /proc/self/fd ]; then
  pages
  mkfifo fifo
  capture timeout 20 "${tool[@]}" fifo a.htm
  expect "a FIFO without a writer, in place" 1 "can't open fifo\n"
  expect_bytes "a FIFO without a writer, in place: the next file" a.htm \
    '<p>a</p>'
  capture timeout 20 "${tool[@]}" -o out fifo b.htm
  expect "a FIFO without a writer, into a folder" 1 "can't open fifo\n"
  expect_bytes "a FIFO without a writer, into a folder: the next file" \
    out/b.htm '<p>b</p>'
  expect_absent "a FIFO without a writer, into a folder: no output" out/fifo
  # The writer holds the FIFO open until the run has opened it to read.
  # Until the tool starts, its process is a copy of this shell, holding the
  # writer's read-write descriptor: the FIFO, emptied once both close it,
  # must be seen open read-only (not O_PATH) by the tool itself.
  reading_fifo() {
    local fd flags
    for fd in /proc/"$1"/fd/*; do
      [[ $(readlink "$fd" 2>/dev/null) == */fifo ]] || continue
      flags=$(awk '/^flags:/ { print $2 }' "/proc/$1/fdinfo/${fd##*/}" \
        2>/dev/null) || continue
      [ -n "$flags" ] && (((8#$flags & 8#10000003) == 0)) && return 0
    done
    return 1
  }
  exec 4<>fifo
  "${tool[@]}" -o out fifo </dev/null >"$work/.out" 2>"$work/.err" 4>&- &
  run=$!
  while kill -0 $run 2>/dev/null && ! reading_fifo $run; do
    sleep 0.01
  done
  printf ' <p>f</p>\n' >&4
  exec 4>&-
  wait $run
  status=$?
  expect "a FIFO with a writer" 0 ''
  expect_bytes "a FIFO with a writer: read" out/fifo '<p>f</p>'
else
  skip "FIFOs: POSIX only, with the tool run natively"
fi

pages
put ' -x.htm' ' <p>x</p>\n'
put -y.htm ' <p>y</p>\n'
run_tool -- -y.htm ' -x.htm'
expect "names after --" 0 ''
expect_bytes "names after --" ./-y.htm '<p>y</p>'

# The list on standard input: NUL-separated, any byte in a name (a line
# break where the system allows one), the last NUL optional, and the names
# of the arguments too.
pages
odd=$'new\nline.htm'
[ $native = 1 ] || odd='new line.htm'
put "$odd" ' <b>n</b>\n'
run_tool_with_list "a.htm\\0$odd\\0sub/a.htm" -0 b.htm
expect "a list on standard input" 0 ''
expect_bytes "a list: a" a.htm '<p>a</p>'
expect_bytes "a list: the name '$odd'" "$odd" '<b>n</b>'
expect_bytes "a list: the last name without its NUL" sub/a.htm '<i>sub</i>'
expect_bytes "a list: an argument too" b.htm '<p>b</p>'

run_tool_with_list '' -0
expect "an empty list" 0 ''

# Names in messages, one line for each failure however odd the name: a
# control character as \t, \n, \r or \xHH, a backslash doubled (but on
# Windows, where it separates folders), other bytes as given. Each name is
# missing, given on the list and as an argument.
backslash="\\\\\\\\"
[ $native = 1 ] || backslash="\\\\"
shown_cases=(
  $'n1.htm\nlast.htm' 'n1.htm\\nlast.htm'
  $'tab\t.htm' 'tab\\t.htm'
  $'cr\r.htm' 'cr\\r.htm'
  $'esc\e[31m.htm' 'esc\\x1b[31m.htm'
  $'bell\a\x7f.htm' 'bell\\x07\\x7f.htm'
  'back\slash.htm' "back${backslash}slash.htm"
  'x\n.htm' "x${backslash}n.htm"
  'é.htm' 'é.htm'
)
for ((i = 0; i < ${#shown_cases[@]}; i += 2)); do
  name=${shown_cases[i]}
  shown=${shown_cases[i + 1]}
  pages
  printf '%s\0' "$name" | "${tool[@]}" -0 >"$work/.out" 2>"$work/.err"
  status=$?
  expect "the name $(printf %q "$name") on the list" 1 "can't open $shown\n"
  run_tool "$name"
  expect "the name $(printf %q "$name") as an argument" 1 "can't open $shown\n"
done
pages
run_tool -o $'no\nwhere' a.htm
expect "an output named with a line break" 1 "can't open no\\\\nwhere/a.htm\n"

if [ $native = 1 ] && [ -w /dev/full ]; then
  pages
  put full ' x\n'
  ln -s /dev/full out/full
  run_tool -o out full a.htm
  expect "a failed write" 255 "can't write out/full\n"
  expect_bytes "a failed write: the next file is still done" out/a.htm \
    '<p>a</p>'
else
  skip "no /dev/full to fail a write"
fi

# More files than the process may open at once, so in many batches, and
# one of them named in the first and in the last.
if [ $native = 1 ]; then
  pages
  names=(twice.htm)
  for i in $(seq 300); do
    put "$i.htm" "  <p>$i</p>\n"
    names+=("$i.htm")
  done
  (ulimit -n 24 && "${tool[@]}" "${names[@]}" ./twice.htm) \
    >"$work/.out" 2>"$work/.err"
  status=$?
  expect "300 files, 24 descriptors" 0 ''
  expect_bytes "300 files, 24 descriptors: the first" 1.htm '<p>1</p>'
  expect_bytes "300 files, 24 descriptors: the last" 300.htm '<p>300</p>'
  expect_bytes "a file in the first batch and the last is compacted once" \
    twice.htm '<!-->'
else
  skip "descriptor limits are POSIX"
fi

# Killed at random moments: every file holds its old or its new content.
# After a SIGTERM nothing else is left; after a SIGKILL only a temporary
# file that got its name just before its rename, which holds the complete
# result.
if [ $native = 1 ] && [ $emulated = 0 ]; then
  for signal in TERM KILL; do
    for delay in 0.005 0.01 0.02 0.04; do
      rm -rf ./* ./.[!.]*
      names=()
      for i in $(seq 400); do
        put "$i.htm" "  <p>$i</p>\n"
        names+=("$i.htm")
      done
      "${tool[@]}" "${names[@]}" 2>/dev/null &
      sleep "$delay"
      kill -s $signal $! 2>/dev/null
      wait $! 2>/dev/null
      bad=
      for i in $(seq 400); do
        content=$(cat "$i.htm")
        case $content in
          "  <p>$i</p>" | "<p>$i</p>") ;;
          *) bad="$i.htm holds '$content'" ;;
        esac
      done
      for left in .[!.]*; do
        [ -e "$left" ] || continue
        i=${left#.}
        i=${i%%.htm.*}
        if [ $signal = TERM ] || [ "$(cat "$left")" != "<p>$i</p>" ]; then
          bad="$left left behind"
        fi
      done
      [ -z "$bad" ] && passed=$((passed + 1)) ||
        fail "SIG$signal after ${delay}s: $bad"
    done
  done
else
  skip "killing the tool at random needs it run natively"
fi

finish
