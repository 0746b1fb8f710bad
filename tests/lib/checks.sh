# The counts that every test script keeps, sourced by each: a check passes
# or fails (with a line "FAIL: ..."), a case that cannot run here is
# skipped with a line that says why, and the script ends with a line
# "N passed, N failed, N skipped", failing if any check failed.

passed=0
failed=0
skipped=0

# fail MESSAGE...: a check failed.
fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}

# check WHAT GOT EXPECTED: GOT is EXPECTED; else fails, and shows how the
# two differ.
check() {
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    fail "$1"
    diff <(echo "$3") <(echo "$2")
  fi
}

# skip REASON: says why a case, or a set of cases, cannot run here. The
# line names the script as ctest does (FOLDER.SCRIPT, say cli.forms): ctest
# shows a passing test's output only in its log, Testing/Temporary/
# LastTest.log of the build folder, where `grep '^SKIP '` then finds every
# skip and its test.
skip() {
  echo "SKIP $(basename "$(dirname "$0")").$(basename "$0" .sh): $*"
  skipped=$((skipped + 1))
}

# finish: the closing line, and the script's exit status.
finish() {
  echo "$passed passed, $failed failed, $skipped skipped"
  [ "$failed" = 0 ]
  exit
}
