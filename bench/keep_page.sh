#!/usr/bin/env bash
# Vorlamint's page-keeping conversion beside its default one and three
# peers, on the same real pages, in one run that prints a Markdown table:
#   - speed in memory on a 50 KiB page (cmake-doc's module/UseJava.html,
#     51,098 bytes), MB/s: Vorlamint through the C interface
#     (vorlamint_compact, bench/keep_page.cpp), @minify-html/node and
#     html-minifier-terser in a Node process, minify as its command on
#     files (bench/keep_page.mjs);
#   - bytes saved on every .html page of Debian's cmake-doc and
#     python3.11-doc;
#   - pages kept: the render test's comparison (tests/render/compare.mjs)
#     of each one's copy of the trees against the original on the sample of
#     tests/render/pages.txt: body text and screenshot the same, and script
#     errors that were not there before;
#   - processor time of the page-keeping conversion over the default one on
#     a 64 MiB page (the pages of both trees one after another, in memory).
# The page-keeping reference (target keep_page_tool) has a row of its own
# for bytes and pages: the engine must give its bytes, which the run checks.
# The peers' options are in bench/keep_page.mjs (and its `options` output).
#
#   nice -n 19 bench/keep_page.sh [--no-render]
#
# --no-render leaves the comparison out: it loads each page twice in
# Chromium for every tree that differs from the ones compared before, about
# a quarter of an hour a tree on a busy machine of 2 cores.
#
# Needs the Debian packages minify, cmake-doc, python3.11-doc and chromium,
# Node with the peers (npm ci in bench/node, done here when missing) and
# puppeteer-core as the render test has it (npm ci in bindings/node).
# Writes its files to build/bench/keep_page/.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$repo/build/bench/keep_page
with_render=1
[[ ${1-} == --no-render ]] && with_render=0
. "$repo/tests/render/sample.sh"
page50=${roots[cmake]}/module/UseJava.html
candidates=(keep reference compact minify @minify-html/node html-minifier-terser)

check_needs() {
  if ! command -v minify >/dev/null; then
    echo "minify is missing: apt-get install minify" >&2
    exit 2
  fi
  if ((with_render)) && [[ ! -x /usr/bin/chromium ]]; then
    echo "/usr/bin/chromium is missing: apt-get install chromium" >&2
    exit 2
  fi
  if ((with_render)) && [[ ! -d $repo/bindings/node/node_modules/puppeteer-core ]]; then
    echo "puppeteer-core is missing: run npm ci in bindings/node" >&2
    exit 2
  fi
  if [[ ! -d $repo/bench/node/node_modules ]]; then
    (cd "$repo/bench/node" && npm ci --no-audit --no-fund)
  fi
}

build() {
  cmake --preset release >/dev/null
  build_tool "$repo/build/release" keep_page_bench >/dev/null
  bench=$tool
  build_tool "$repo/build/release" keep_page_tool >/dev/null
  reference=$tool
}

# The pages of both trees one after another (again, where they are not
# enough), cut at 64 MiB.
make_page64() {
  local list=$out/pages.list page=$out/page64.html
  find "${roots[cmake]}" "${roots[python]}" -name '*.html' -type f | LC_ALL=C sort >"$list"
  : >"$page"
  while (($(stat -c %s "$page") < 64 << 20)); do
    xargs -d '\n' cat <"$list" >>"$page"
  done
  truncate -s $((64 << 20)) "$page"
}

# compact_tree CANDIDATE DIR: compacts every .html page under DIR in place.
compact_tree() {
  case $1 in
    keep | compact) find "$2" -name '*.html' -type f -print0 | xargs -0 "$bench" files "$1" ;;
    reference) find "$2" -name '*.html' -type f -print0 | xargs -0 "$reference" ;;
    *) node "$repo/bench/keep_page.mjs" tree "$1" "$2" >"$out/refused.$(slug "$1")" ;;
  esac
}

slug() { tr -c 'A-Za-z0-9\n' _ <<<"$1"; }

html_bytes() { find "$1" -name '*.html' -type f -printf '%s\n' | awk '{ s += $1 } END { print s }'; }

make_trees() {
  rm -rf "$out/trees"
  for name in "${!roots[@]}"; do
    mkdir -p "$out/trees/original"
    cp -RL "${roots[$name]}" "$out/trees/original/$name"
  done
  for candidate in "${candidates[@]}"; do
    local dir
    dir=$out/trees/$(slug "$candidate")
    cp -R "$out/trees/original" "$dir"
    compact_tree "$candidate" "$dir"
  done
}

# saved CANDIDATE PACKAGE: "N MB (P %)" saved on the package's pages.
saved() {
  local before after refused=
  before=$(html_bytes "$out/trees/original/$2")
  after=$(html_bytes "$out/trees/$(slug "$1")/$2")
  if [[ -s $out/refused.$(slug "$1") && $(cat "$out/refused.$(slug "$1")") != 0 ]]; then
    refused=", $(cat "$out/refused.$(slug "$1")") pages refused"
  fi
  awk -v b="$before" -v a="$after" -v r="$refused" \
    'BEGIN { printf "%.2f MB (%.1f %%%s)", (b - a) / 1e6, 100 * (b - a) / b, r }'
}

same_tree() { diff -rq "$out/trees/$(slug "$1")" "$out/trees/$(slug "$2")" >/dev/null; }

# compare CANDIDATE: the comparison's verdicts on its tree, as table cells.
compare() {
  local log
  log=$out/render.$(slug "$1").log
  node "$repo/tests/render/compare.mjs" "$out/trees/original" \
    "$out/trees/$(slug "$1")" "$repo/tests/render/pages.txt" >"$log" 2>&1 || true
  if ! grep -q ' pages identical, ' "$log"; then
    echo "comparison failed (see $log) | | |"
    return
  fi
  printf '%s of %s | %s | %s | %s' "$(grep -c '^same ' "$log")" \
    "$(grep -cE '^(same|DIFFERS) ' "$log")" "$(grep -c 'text differs' "$log")" \
    "$(grep -cE 'screenshot differs|height [0-9]+ became' "$log")" \
    "$(grep -c 'new script errors' "$log")"
}

# The verdicts of every candidate. A tree byte for byte the original or one
# compared before takes its verdicts without loading its pages (a
# comparison takes minutes); the reference goes first, since the
# page-keeping conversion is to give its pages.
declare -A verdicts
render() {
  local listed candidate other
  listed=$(grep -cvE '^[[:space:]]*(#|$)' "$repo/tests/render/pages.txt")
  for candidate in reference "${candidates[@]}"; do
    [[ -n ${verdicts[$candidate]-} ]] && continue
    if same_tree original "$candidate"; then
      verdicts[$candidate]="$listed of $listed | 0 | 0 | 0"
      continue
    fi
    for other in "${!verdicts[@]}"; do
      if same_tree "$other" "$candidate"; then
        verdicts[$candidate]=${verdicts[$other]}
        continue 2
      fi
    done
    verdicts[$candidate]=$(compare "$candidate")
  done
}

measure_speed() {
  "$bench" speed "$page50" >"$out/speed.tsv"
  node "$repo/bench/keep_page.mjs" speed "$page50" >>"$out/speed.tsv"
  node "$repo/bench/keep_page.mjs" options >"$out/options.tsv"
}

field() { awk -F'\t' -v k="$2" '$1 == k { print $2 }' "$out/$1.tsv"; }

speed_cell() {
  case $1 in
    keep | compact) field speed "$1" ;;
    reference) echo — ;;
    minify) echo "$(field speed 'minify, 100 copies in one run') (one run per page: $(field speed 'minify, one run per page'))" ;;
    *) field speed "$1" ;;
  esac
}

version() { node -p "require('$repo/bench/node/node_modules/$1/package.json').version"; }

# shellcheck disable=SC2016 # Markdown code quotes, not expansions
label() {
  case $1 in
    keep) echo 'Vorlamint, page-keeping | C API, `conversion = VORLAMINT_KEEP_PAGE`' ;;
    reference) echo 'Vorlamint, page-keeping reference | `keep_page_tool`' ;;
    compact) echo 'Vorlamint, default mode | C API, `conversion = VORLAMINT_COMPACT`' ;;
    minify) echo "minify $(minify --version | sed 's/^minify v//') (command, on files) | \`$(field options minify)\`" ;;
    *) echo "$1 $(version "$1") | \`$(field options "$1")\`" ;;
  esac
}

print_table() {
  echo "Measured by \`bench/keep_page.sh\` at $(git -C "$repo" rev-parse --short HEAD), $(date -u +%F)."
  echo
  echo '| | options | 50 KiB page, MB/s | cmake-doc saved | python3.11-doc saved | pages identical | text differs | screenshot differs | new script errors |'
  echo '|---|---|---:|---:|---:|---:|---:|---:|---:|'
  for candidate in "${candidates[@]}"; do
    echo "| $(label "$candidate") | $(speed_cell "$candidate") | $(saved "$candidate" cmake) | $(saved "$candidate" python) | ${verdicts[$candidate]-— | — | — | —} |"
  done
  echo
  echo "64 MiB page, processor time of one call (median of 7):" \
    "page-keeping $(field processor keep) s, default $(field processor compact) s," \
    "ratio **$(field processor ratio)**."
  if diff -rq "$out/trees/keep" "$out/trees/reference" >/dev/null; then
    echo "The page-keeping conversion's pages are the reference's, byte for byte."
  else
    echo "The page-keeping conversion's pages differ from the reference's on" \
      "$(diff -rq "$out/trees/keep" "$out/trees/reference" | grep -c differ) pages."
  fi
}

main() {
  check_needs
  mkdir -p "$out"
  build
  make_page64
  measure_speed
  "$bench" processor "$out/page64.html" >"$out/processor.tsv"
  make_trees
  ((with_render)) && render
  print_table | tee "$out/table.md"
}

main
