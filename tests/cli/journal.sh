# A copy into an existing file writes the complete result to a journal
# before it overwrites a byte: where the copy then fails (here its last
# step, the ftruncate, fails), the journal stays, named as the result kept,
# and the next run on that output, of either command, finishes the copy.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
. "$(dirname "$0")/../lib/cli.sh"

many=("${tool[@]}")
many[-1]=$(dirname "${tool[-1]}")/vorlamint-many
if [ $native = 0 ]; then
  skip "journals: seccomp is POSIX only"
  finish
fi
if ! can_fail_truncate; then
  skip "journals: need python3 and seccomp"
  finish
fi

# Compacted once it gives `<!-- y -->`, and again nothing: a copy finished
# in place must not be compacted a second time. The old content is longer
# than the result, so a copy that stops before its end leaves a mix.
old='<!<!-- x -->-- y -->\n  <p>a</p>\n<!-- the longer old content -->\n'
put old.htm "$old"
put want.htm '<!-- y --><p>a</p>'
put other.htm '  <b>other</b>\n'
put other.want '<b>other</b>'
mkdir tmp
export TMPDIR=$work/tmp

# set_up: page.htm holds the old content, with a second name, so it is
# rewritten in place.
set_up() {
  rm -rf page.htm link.htm .page.htm.* tmp/*
  put page.htm "$old"
  ln page.htm link.htm
}

# fail_midway ARGS...: a run whose copy into page.htm fails at its end.
fail_midway() {
  capture python3 "$here/truncate_fails.py" "${tool[@]}" "$@"
}

# Where the journal goes: beside the output; in the temporary folder
# ($TMPDIR), named after the output's identity, where the name beside is
# taken (here by a folder); nowhere where both are, and then the output is
# not touched.
# case | journal names taken | where the journal is
while IFS='|' read -r name taken where; do
  [ -n "$name" ] || continue
  set_up
  in_tmp=$(journal_in "$work/tmp" page.htm)
  beside=$work/$(journal_name page.htm)
  names=()
  [[ $taken == *beside* ]] && names+=("$beside")
  [[ $taken == *tmp* ]] && names+=("$in_tmp")
  [ ${#names[@]} = 0 ] || mkdir "${names[@]}"
  journal=$beside
  [ "$where" = tmp ] && journal=$in_tmp
  fail_midway page.htm
  if [ "$where" = nowhere ]; then
    expect "$name" 255 "can't write page.htm\n"
    expect_bytes "$name: page untouched" page.htm "$old"
    rmdir "${names[@]}"
    continue
  fi
  expect "$name" 255 "can't write page.htm\nresult kept in $journal\n"
  # The copy stopped short of cutting the old content off.
  cmp -s page.htm want.htm && fail "$name: the copy did not fail" ||
    passed=$((passed + 1))
  [ -f "$journal" ] && passed=$((passed + 1)) || fail "$name: no journal"
  run_tool page.htm
  expect "$name: next run" 0 "finished an interrupted copy into page.htm\n"
  expect_bytes "$name: finished once" page.htm '<!-- y --><p>a</p>'
  expect_same "$name: the other name" link.htm page.htm
  expect_absent "$name: journal removed" "$journal"
  [ ${#names[@]} = 0 ] || rmdir "${names[@]}"
done <<'CASES'
nothing taken||beside
beside taken|beside|tmp
both taken|beside tmp|nowhere
CASES

# Who finishes: either command, on the output in place or from another
# input; from another input the new result follows the finished copy. The
# earlier run was in place, or not (its input other.htm).
# case | earlier run's input | next command | next input | result
while IFS='|' read -r name earlier command input result; do
  [ -n "$name" ] || continue
  set_up
  fail_midway "$earlier" page.htm
  [ -f "$journal" ] && passed=$((passed + 1)) ||
    fail "$name: no journal"
  run=("${tool[@]}")
  [ "$command" = many ] && run=("${many[@]}")
  args=(page.htm)
  [ "$input" = page.htm ] || args=("$input" page.htm)
  capture "${run[@]}" "${args[@]}"
  expect "$name: next run" 0 "finished an interrupted copy into page.htm\n"
  expect_same "$name: page" page.htm "$result"
  expect_absent "$name: journal removed" "$journal"
done <<'CASES'
in place, then in place|page.htm|one|page.htm|want.htm
in place, then in place, many|page.htm|many|page.htm|want.htm
in place, then another input|page.htm|one|other.htm|other.want
from another input, then another input|other.htm|one|other.htm|other.want
CASES

# A journal cut short (killed while it was written) or torn (a crash
# before it was flushed) is removed and never applied: the output, untouched
# then, is compacted as usual. The journal holds the result of other
# content than the page's.
set_up
fail_midway page.htm
cp "$journal" whole
for damage in 'cut 1' 'cut 40' 'torn'; do
  put page.htm '  <p>b</p>\n'
  cp whole "$journal"
  case $damage in
    cut*) truncate -s "-${damage#cut }" "$journal" ;;
    torn)
      # A byte of the result, which lies before the trailer's 16 bytes.
      printf X | dd of="$journal" bs=1 conv=notrunc status=none \
        seek=$(($(stat -c %s "$journal") - 20))
      ;;
  esac
  run_tool page.htm
  expect "journal $damage" 0 ''
  expect_bytes "journal $damage: compacted" page.htm '<p>b</p>'
  expect_absent "journal $damage: removed" "$journal"
done

finish
