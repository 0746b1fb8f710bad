# Another program appending lines to a large page while the page is compacted
# in place: whether the run fails with "changed while read", leaving the
# page to that program, or succeeds, every appended line is in the page
# afterwards. Run with Vorlamint and with vorlamint-many.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
. "$(dirname "$0")/../lib/cli.sh"

rounds=${APPENDING_ROUNDS:-3}
lines=4000
if [ $native = 0 ]; then
  skip "a writer beside the run: POSIX only"
  finish
fi

# About 30 MB of indented lines, so that the run lasts while lines come.
yes '    <li><!-- item --><a href="/x">item</a></li>' | head -n 600000 >big.htm

for round in $(seq "$rounds"); do
  cp big.htm page.htm
  # The writer starts before the run and appends its lines one by one.
  (for i in $(seq $lines); do echo "<p>line $i</p>" >>page.htm; done) &
  writer=$!
  run_tool page.htm
  wait $writer
  kept=$(grep -o '<p>line [0-9]*</p>' page.htm | sort -u | wc -l)
  [ "$kept" = $lines ] && passed=$((passed + 1)) ||
    fail "round $round: $((lines - kept)) of $lines appended lines lost (status $status)"
  if [ "$status" = 0 ]; then
    expect "round $round: done" 0 ''
  else
    expect "round $round: changed while read" 1 'changed while read page.htm\n'
    # Left as the writer made it: the old page and the lines after it.
    head -c "$(wc -c <big.htm)" page.htm | cmp -s - big.htm &&
      passed=$((passed + 1)) || fail "round $round: the page was changed"
  fi
done

finish
