# Two runs that rewrite one hard-linked file in place at the same time take
# turns: the file ends up holding a whole result, never a mix.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
. "$(dirname "$0")/../lib/cli.sh"

rounds=${RACE_ROUNDS:-100}
if [ $native = 0 ]; then
  skip "hard links and concurrent runs: POSIX only"
  finish
fi

# About 2 MB of indented lines with comments, and its result.
for i in $(seq 20000); do
  printf '    <li><!-- item %d --><a href="/%d">item %d</a></li>\n' "$i" "$i" "$i"
done >page.htm
"${tool[@]}" page.htm result.htm || fail "conversion of the page"

mixed=0
for _ in $(seq "$rounds"); do
  cp page.htm first.htm
  ln -f first.htm second.htm
  "${tool[@]}" first.htm 2>"$work/.err1" &
  one=$!
  "${tool[@]}" second.htm 2>"$work/.err2" &
  two=$!
  wait $one
  first_status=$?
  wait $two
  second_status=$?
  if [ $first_status != 0 ] || [ $second_status != 0 ] || ! cmp -s first.htm result.htm; then
    mixed=$((mixed + 1))
  fi
done
[ $mixed = 0 ] && passed=$((passed + 1)) ||
  fail "$mixed of $rounds rounds left something other than the result"

finish
