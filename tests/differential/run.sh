#!/usr/bin/env bash
# The parser differential: compacts random pages (generate.py) and the pages
# the render test lists with the page-keeping conversion of the library
# (target keep_page_tool), parses each page before and after as a browser
# would, and checks that the trees agree but for the whitespace and comments
# the mode may drop (compare.py). Prints each page that differs, shrunk,
# saves it under BUILD_FOLDER/differential-failures, and exits non-zero when
# any page differs.
#
#   tests/differential/run.sh [--reference] BUILD_FOLDER [COUNT] [SEED]
#
# --reference compacts with the conversion's whole-text reference instead
# (the same tool).
# COUNT random pages (2000 by default) of seed SEED (1 by default): the
# same seed gives the same pages. Needs the Debian packages python3-html5lib,
# cmake-doc and python3.11-doc.
set -euo pipefail

tool_options=()
if [[ ${1-} == --reference ]]; then
  tool_options=(--reference)
  shift
fi
if [[ $# -lt 1 || $# -gt 3 ]]; then
  echo "usage: $0 [--reference] BUILD_FOLDER [COUNT] [SEED]" >&2
  exit 2
fi
build=$1
count=${2:-2000}
seed=${3:-1}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
list=$here/../render/pages.txt
# Debian's html5lib is installed for Debian's own Python.
python=/usr/bin/python3

if ! "$python" -c 'import html5lib' 2>/dev/null; then
  echo "html5lib is missing: apt-get install python3-html5lib" >&2
  exit 2
fi
. "$here/../render/sample.sh"

build_tool "$build" keep_page_tool
tool=$(cd "$(dirname "$tool")" && pwd)/keep_page_tool
failures=$(cd "$build" && pwd)/differential-failures
rm -rf "$failures"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs compare.py over the pages in $work/original, in two halves side by
# side; fails when either half does.
compare() {
  local names=()
  mapfile -t names < <(cd "$work/original" && find . -type f -printf '%P\n' | sort)
  cp -R "$work/original/." "$work/compacted"
  (cd "$work/compacted" &&
    printf '%s\0' "${names[@]}" | xargs -0 "$tool" "${tool_options[@]}")
  local half=$(((${#names[@]} + 1) / 2)) status=0
  nice -n 10 "$python" "$here/compare.py" "${tool_options[@]}" "$tool" \
    "$failures" "$work/original" "$work/compacted" "${names[@]:0:half}" &
  local first=$!
  nice -n 10 "$python" "$here/compare.py" "${tool_options[@]}" "$tool" \
    "$failures" "$work/original" "$work/compacted" "${names[@]:half}" ||
    status=1
  wait "$first" || status=1
  rm -rf "$work/original" "$work/compacted"
  return "$status"
}

status=0
echo "random pages: $count of seed $seed"
mkdir -p "$work/original" "$work/compacted"
nice -n 10 "$python" "$here/generate.py" "$seed" "$count" "$work/original"
compare || status=1

echo "the render test's pages"
mkdir -p "$work/original" "$work/compacted"
while read -r root page; do
  mkdir -p "$work/original/$root/$(dirname "$page")"
  cp -L "${roots[$root]}/$page" "$work/original/$root/$page"
done < <(grep -v '^#' "$list")
compare || status=1

if [[ $status -ne 0 ]]; then
  echo "pages differ: see above, and $failures"
fi
exit "$status"
