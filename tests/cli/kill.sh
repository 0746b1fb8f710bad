# Killed at any moment while it rewrites a large file in place, the tool
# leaves the file holding exactly the old or exactly the new content; or,
# where the file has other hard links and is written into, a journal of
# the new content that the next run copies in.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
. "$(dirname "$0")/../lib/cli.sh"

rounds=${KILL_ROUNDS:-25}
if [ $native = 0 ]; then
  skip "SIGKILL: POSIX only"
  finish
fi

# A page of about 215 MiB: an indented block with comments, doubled.
cat >old.htm <<'PAGE'
<div class="card">
    <!-- one card of the listing -->
    <h2>Title of the card</h2>
	<p>
	  Some words that stand inside the card, on a line of their own.
	</p>
    <!--
      A comment over
      several lines.
    -->
    <a href="/next">Next</a>
</div>
PAGE
for _ in $(seq 18); do cat old.htm old.htm >double.htm && mv double.htm old.htm; done
"${tool[@]}" old.htm new.htm || fail "conversion of the large page"
old_size=$(stat -c %s old.htm)
new_size=$(stat -c %s new.htm)

# time_run: runs the tool on page.htm in place; sets run_ms to how long
# that took, to spread the kills over.
time_run() {
  local start
  start=$(date +%s%N)
  "${tool[@]}" page.htm
  run_ms=$((($(date +%s%N) - start) / 1000000))
}

# kill_at_random: runs the tool on page.htm in place and kills it at a
# random moment of up to 1.2 times run_ms; sets delay to that moment (in
# ms), and counts in killed a kill that came while the tool ran.
kill_at_random() {
  local pid
  "${tool[@]}" page.htm &
  pid=$!
  delay=$((RANDOM % (run_ms + run_ms / 5 + 1)))
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -KILL "$pid" 2>/dev/null
  { wait "$pid"; } 2>/dev/null
  [ $? = 137 ] && killed=$((killed + 1))
  return 0
}

cp old.htm page.htm
time_run
cmp -s page.htm new.htm && passed=$((passed + 1)) || fail "in-place run"

killed=0
kept_old=0
for round in $(seq "$rounds"); do
  cp old.htm page.htm
  kill_at_random
  case $(stat -c %s page.htm) in
    "$old_size") cmp -s page.htm old.htm && kept_old=$((kept_old + 1)) ;;
    "$new_size") cmp -s page.htm new.htm ;;
    *) false ;;
  esac && passed=$((passed + 1)) || fail "round $round (after ${delay} ms): page.htm is neither old nor new"
  # A temporary file that the kill left behind.
  temp_files . | xargs -r rm -f --
done
echo "one run: ${run_ms} ms; killed mid-run $killed of $rounds times; old content kept $kept_old times"
[ "$killed" -gt 0 ] && passed=$((passed + 1)) || fail "no round killed the tool while it ran"

# A page of about 17 MiB with a second name is written into, not replaced.
# Killed at any moment, it holds the old or the new content; or the journal
# beside it, written whole or in part, is there, and the next run finishes
# what was started: the page is then new.
head -c $((old_size / 13)) old.htm >linked_old.htm
"${tool[@]}" linked_old.htm linked_new.htm || fail "conversion of the linked page"
cp linked_old.htm page.htm
ln -f page.htm link.htm
time_run
cmp -s page.htm linked_new.htm && passed=$((passed + 1)) ||
  fail "in-place run of the linked page"
killed=0
mixed=0
journals=0
journal=$(journal_name page.htm)
for round in $(seq "${LINKED_ROUNDS:-30}"); do
  cp linked_old.htm page.htm
  kill_at_random
  what="round $round (after ${delay} ms)"
  if [ -e "$journal" ]; then
    journals=$((journals + 1))
    cmp -s page.htm linked_old.htm || cmp -s page.htm linked_new.htm ||
      mixed=$((mixed + 1))
    "${tool[@]}" page.htm || fail "$what: the next run failed"
    [ -e "$journal" ] && fail "$what: the journal is left"
    cmp -s page.htm linked_new.htm && passed=$((passed + 1)) ||
      fail "$what: the next run did not finish page.htm"
  else
    cmp -s page.htm linked_old.htm || cmp -s page.htm linked_new.htm &&
      passed=$((passed + 1)) ||
      fail "$what: page.htm is neither old nor new, and no journal"
  fi
  cmp -s page.htm link.htm || fail "$what: the two names differ"
done
echo "one run of the linked page: ${run_ms} ms; killed mid-run $killed times; a journal left $journals times, $mixed of them beside a mixed page"
[ "$killed" -gt 0 ] && passed=$((passed + 1)) ||
  fail "no round killed the tool while it ran on the linked page"

finish
