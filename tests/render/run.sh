#!/usr/bin/env bash
# The render test: compacts a copy of the pages listed in pages.txt (with
# their whole documentation trees) and compares, in headless Chromium, what
# each page shows before and after. Prints the bytes saved on the listed
# pages, a line per page, and exits non-zero when any page differs.
#
#   tests/render/run.sh [--reference | --baseline] BUILD_FOLDER
#
# By default the pages are compacted with the page-keeping conversion of the
# library (target keep_page_tool); --reference compacts them with its
# whole-text reference instead (the same tool), and --baseline with the
# default conversion (target Vorlamint), which is blind to HTML and is
# expected to change most pages.
#
# Needs the Debian packages cmake-doc, python3.11-doc and chromium, and
# puppeteer-core as bindings/node installs it (npm ci there).
set -euo pipefail

mode=keep
case ${1-} in
  --reference) mode=reference && shift ;;
  --baseline) mode=baseline && shift ;;
esac
if [[ $# -ne 1 ]]; then
  echo "usage: $0 [--reference | --baseline] BUILD_FOLDER" >&2
  exit 2
fi
build=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
list=$here/pages.txt

. "$here/sample.sh"
if [[ ! -x /usr/bin/chromium ]]; then
  echo "/usr/bin/chromium is missing: apt-get install chromium" >&2
  exit 2
fi
if [[ ! -d $here/../../bindings/node/node_modules/puppeteer-core ]]; then
  echo "puppeteer-core is missing: run npm ci in bindings/node" >&2
  exit 2
fi

if [[ $mode == baseline ]]; then
  build_tool "$build" Vorlamint
  # The default conversion compacts one page in place per run.
  compact=(xargs -0 -n 1 "$tool")
else
  build_tool "$build" keep_page_tool
  compact=(xargs -0 "$tool")
  if [[ $mode == reference ]]; then
    compact+=(--reference)
  fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Links (to Debian's shared scripts) are followed, so that both copies are
# whole and served alike.
for name in "${!roots[@]}"; do
  mkdir -p "$work/original" "$work/compacted"
  cp -RL "${roots[$name]}" "$work/original/$name"
  cp -R "$work/original/$name" "$work/compacted/$name"
done

find "$work/compacted" -name '*.html' -print0 | "${compact[@]}"

pages=()
while read -r root page; do
  pages+=("$root/$page")
done < <(grep -v '^#' "$list")
before=$(cd "$work/original" && cat "${pages[@]}" | wc -c)
after=$(cd "$work/compacted" && cat "${pages[@]}" | wc -c)
echo "$mode: the ${#pages[@]} listed pages went from $before to $after bytes," \
  "$((before - after)) saved ($(awk "BEGIN { printf \"%.2f\", 100 * ($before - $after) / $before }")%)"

nice -n 10 node "$here/compare.mjs" "$work/original" "$work/compacted" "$list"
