# A failing device under the outputs that are written into rather than
# replaced: in place (a file with a second hard link) and by a copy (a file
# whose folder refuses the rename). The device, failing_fs.py, passes
# everything through to a folder beside it but for the failures it is told
# of: no room to set aside (fallocate), a write that fails midway through
# the result, a flush to storage (fsync) or a close that fails at the end.
# Nothing touches the output until the whole result, the room for it and a
# flushed journal of it are in hand, so a failure before leaves it as it
# was; after a failure that comes later the journal, beside the output (or,
# where it takes no byte there, in $TMPDIR), keeps the complete result,
# the second line of the message names it, and the next run, the device
# healed, finishes the copy.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
. "$(dirname "$0")/../lib/cli.sh"

if [ $native = 0 ]; then
  skip "failing device: a FUSE file system, POSIX only"
  finish
elif [ "$(id -u)" != 0 ]; then
  skip "failing device: mounting a FUSE file system needs root"
  finish
elif [ ! -c /dev/fuse ]; then
  skip "failing device: no /dev/fuse"
  finish
fi
# Debian's fusepy is the system's Python's, which may come after another.
python=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -B -c 'import sys; sys.path.insert(0, sys.argv[1])
import failing_fs' "$here" 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [ -z "$python" ]; then
  skip "failing device: needs Python's fusepy (python3-fusepy)"
  finish
fi

put small.htm '  <p>a</p>\n  <!-- c -->\n'
# A result of 650 KiB, which a copy takes in three pieces of 256 KiB.
seq 40000 | sed 's|.*|  <p>line &</p>\n  <!-- note -->|' >big.htm
# The old content of the outputs: longer than either result.
seq 100000 | sed 's/^/old /' >old.htm
for input in small big; do
  "${tool[@]}" $input.htm $input.want </dev/null ||
    fail "$input: no result to compare with"
done

# way: "link", written in place, or "copy", copied into (every rename is
#   refused); form: "pair" (in out) or "one" (inout, the output holds the
#   big input); failure: none, fallocate, write:OFFSET (the output takes no
#   byte at or past OFFSET), fsync, flush (its close fails), or both (fsync,
#   and the journal beside takes no byte); outcome: "written", "untouched"
#   (the output as it was, byte for byte) or "kept" (the complete result in
#   a journal).
# way | form | input | failure | outcome
cases='
link|pair|big|none|written
link|pair|big|fallocate|untouched
link|pair|big|write:300000|kept
link|pair|big|fsync|kept
link|pair|big|flush|kept
link|pair|small|none|written
link|pair|small|fallocate|untouched
link|pair|small|write:4|kept
link|pair|small|fsync|kept
link|pair|small|flush|kept
link|one|big|none|written
link|one|big|fallocate|untouched
link|one|big|write:300000|kept
link|one|big|fsync|kept
link|one|big|flush|kept
copy|pair|big|none|written
copy|pair|big|fallocate|untouched
copy|pair|big|write:300000|kept
copy|pair|big|fsync|kept
copy|pair|big|flush|kept
copy|pair|small|none|written
copy|pair|small|fallocate|untouched
copy|pair|small|write:4|kept
copy|pair|small|fsync|kept
copy|pair|small|flush|kept
copy|one|big|none|written
copy|one|big|fallocate|untouched
copy|one|big|write:300000|kept
copy|one|big|fsync|kept
copy|one|big|flush|kept
link|pair|big|both|kept
link|one|big|both|kept
'

# Each case has an output of its own, and its failure a rule naming it.
rules=(rename)
while IFS='|' read -r way form input failure outcome; do
  [ -n "$way" ] || continue
  out=$way-$form-$input-${failure%%:*}.htm
  case $failure in
    none) ;;
    write:*) rules+=("write:$out:${failure#write:}") ;;
    both) rules+=("fsync:$out" "write:$(journal_name "$out"):0") ;;
    *) rules+=("$failure:$out") ;;
  esac
done <<<"$cases"

mkdir back mnt tmp
export TMPDIR=$work/tmp
mkfifo fs.ready
"$python" "$here/failing_fs.py" back mnt "${rules[@]}" >fs.ready 2>fs.err &
fs=$!
trap 'fusermount3 -u "$work/mnt" 2>/dev/null || umount "$work/mnt" 2>/dev/null
  wait $fs; rm -rf "$work"' EXIT
read -r state <fs.ready
if [ "$state" != mounted ]; then
  fail "failing device: not mounted: $(head -c 300 fs.err)"
  finish
fi
view=$(cd mnt && pwd -P)  # the mount point, as the tool sees it

while IFS='|' read -r way form input failure outcome; do
  [ -n "$way" ] || continue
  out=$way-$form-$input-${failure%%:*}.htm
  name="$way, $form, $input result, $failure"
  # Set up beside the device, where its rules do not apply.
  if [ "$form" = one ]; then
    cp big.htm "back/$out"
  else
    cp old.htm "back/$out"
  fi
  cp "back/$out" before
  inode=$(stat -c %i "back/$out")
  [ "$way" = link ] && ln "mnt/$out" "mnt/$out.2"
  if [ "$form" = one ]; then
    run_tool "mnt/$out"
  else
    run_tool "$input.htm" "mnt/$out"
  fi
  case $outcome in
    written)
      expect "$name" 0 ''
      cmp -s "back/$out" "$input.want" && passed=$((passed + 1)) ||
        fail "$name: the output does not hold the result"
      ;;
    untouched)
      expect "$name" 255 "can't write mnt/$out\n"
      expect_same "$name: output untouched" "back/$out" before
      ;;
    kept)
      journal=$view/$(journal_name "$out")
      [ "$failure" = both ] && journal=$(journal_in "$TMPDIR" "mnt/$out")
      expect "$name" 255 "can't write mnt/$out\nresult kept in $journal\n"
      # The device healed, the next run finishes the copy.
      : >back/.healed
      if [ "$form" = one ]; then
        run_tool "mnt/$out"
      else
        run_tool "$input.htm" "mnt/$out"
      fi
      rm back/.healed
      expect "$name: the next run" 0 "finished an interrupted copy into mnt/$out\n"
      cmp -s "back/$out" "$input.want" && passed=$((passed + 1)) ||
        fail "$name: the next run did not finish the output"
      expect_absent "$name: the journal, once finished" "$journal"
      ;;
  esac
  # The output is the same file, with its links, and nothing is left.
  links=1
  [ "$way" = link ] && links=2
  [ "$(stat -c %i:%h "back/$out")" = "$inode:$links" ] &&
    passed=$((passed + 1)) ||
    fail "$name: the output was replaced, or lost its second link"
  stray=$(cd back && find . -name ".$out.*")
  [ -z "$stray" ] && passed=$((passed + 1)) || fail "$name: left $stray"
done <<<"$cases"

# The device itself met nothing it did not expect.
[ ! -s fs.err ] && passed=$((passed + 1)) ||
  fail "the device reported: $(head -c 600 fs.err)"
finish
