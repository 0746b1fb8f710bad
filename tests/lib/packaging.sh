# What the tests of the installed library and its packages share, sourced by
# each after it has made its work folder, $work: the counts of checks,
# and a page that every program built against the library compacts.

# shellcheck source=SCRIPTDIR/../lib/checks.sh
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# shellcheck disable=SC2154 # work: the sourcing script's folder
printf '  <p>a</p>\r\n  <!-- c -->\n\t<b>x</b>\n' >"$work/page.htm"

# run_on_page NAME COMMAND...: COMMAND, a program built against the library
# (with an emulator before it, for a cross build), compacts the page.
run_on_page() {
  local name=$1 got
  shift
  got=$("$@" <"$work/page.htm" 2>&1)
  check "$name: the page compacted" "$got" '<p>a</p><b>x</b>'
}
