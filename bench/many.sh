#!/usr/bin/env bash
# Times the README's "Many files" ways on a tree of real pages, every HTML
# page of Debian's cmake-doc, each run on a fresh copy and ended by a
# `sync`, so that a way that flushes nothing pays for its writes too:
# vorlamint-many over the whole tree; one run of Vorlamint per page
# (xargs); the floor of that (a durable copy of each page over itself, as
# many bytes as the tool's result: a temporary file, a flush, a rename, a
# flush of the folder); Debian's minify, recursive, in place; the Perl
# one-liner of run.sh over all pages in one process. Then single pages.
#
#   bench/many.sh        (installs what is missing first, as root)
#
# Needs hyperfine, jq, perl and minify (Debian: hyperfine jq perl minify
# cmake-doc). ROUNDS=N sets the rounds of the many-pages runs (5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/bench/many
pages=/usr/share/doc/cmake-data/html
for package in cmake-doc minify hyperfine jq; do
  dpkg-query -W -f='${Status}' $package 2>/dev/null | grep -q 'install ok installed' ||
    apt-get install -y -q $package
done
mkdir -p "$out"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
tool=$root/build/release/Vorlamint
many=$root/build/release/vorlamint-many
perl_script='s/\x1a.*//s; s/\r//g; s/^[ \t]+(?=[^\n]*\n)//mg; s/<!--(?:-?>|.*?-->)//sg; s/\n//g'

count=$(find "$pages" -name '*.html' -type f | wc -l)
bytes=$(find "$pages" -name '*.html' -type f -print0 | du -cb --files0-from=- | tail -n 1 | cut -f 1)
echo "$count pages, $((bytes / 1024)) KiB, in $pages"

# The floor's arguments: each page of the copy, twice, and the size of the
# tool's result for it.
c++ -O2 -std=c++17 -static-libstdc++ -static-libgcc -o "$out/durable_copy" \
  bench/durable_copy.cpp
rm -rf "$out/site" && cp -r "$pages" "$out/site"
find "$out/site" -name '*.html' -type f -print0 | xargs -0 -n 1 "$tool"
find "$out/site" -name '*.html' -type f -printf '%p\0%p\0%s\0' >"$out/durable.args"

# The ways take turns, round after round, each on a fresh copy made and
# flushed before its clock starts: the disk's flush times drift a lot, and
# so every way shares the drift. Each way's median wall time and median
# processor time (user + system) are kept.
copy="rm -rf $out/site && cp -r $pages $out/site && find $out/site -type l -delete && sync"
find_pages="find $out/site -name '*.html' -type f -print0"
names=('vorlamint-many' 'Vorlamint, xargs -P 2' 'Vorlamint, xargs -P 1'
  'durable copy, xargs -P 2' 'minify -r' 'perl, one process')
commands=("$find_pages | $many -0 && sync"
  "$find_pages | xargs -0 -n 1 -P 2 $tool && sync"
  "$find_pages | xargs -0 -n 1 -P 1 $tool && sync"
  "xargs -0 -n 3 -P 2 $out/durable_copy <$out/durable.args && sync"
  "cd $out/site && minify -r --match '\.html\$' -o ./ . >/dev/null && sync"
  "$find_pages | xargs -0 perl -0777 -i -pe '$perl_script' && sync")
rounds=${ROUNDS:-5}
samples=$out/many.samples
: >"$samples"
for ((round = 0; round < rounds; round++)); do
  for i in "${!commands[@]}"; do
    hyperfine --style none --runs 1 --prepare "$copy" --export-json "$out/one.json" \
      "${commands[$i]}" >/dev/null 2>&1
    jq -r --arg c "${names[$i]}" '.results[0] |
      [$c, .times[0], (.user + .system)] | @tsv' "$out/one.json" >>"$samples"
  done
done
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
{
  printf '| way | wall, median of %d | processor |\n|---|---:|---:|\n' "$rounds"
  for c in "${names[@]}"; do
    wall=$(awk -F'\t' -v c="$c" '$1 == c { print $2 }' "$samples" | median)
    cpu=$(awk -F'\t' -v c="$c" '$1 == c { print $3 }' "$samples" | median)
    printf '| %s | %.2f s | %.2f s |\n' "$c" "$wall" "$cpu"
  done
} >"$out/many.md"

# Single pages: the median page and the largest, each in place on a copy;
# the median page to /dev/null, which is written without a flush; and the
# cost of starting a process, the tool's own (its usage message) and the
# system's (true).
mapfile -t sorted < <(find "$pages" -name '*.html' -type f -printf '%s %p\n' | sort -n)
median=${sorted[$((${#sorted[@]} / 2))]#* }
largest=${sorted[-1]#* }
echo "median page $(stat -c %s "$median") bytes, largest $(stat -c %s "$largest") bytes"
hyperfine --warmup 3 --runs 50 --export-markdown "$out/single.md" -N \
  --prepare "cp $median $out/median.html" -n 'median page' "$tool $out/median.html" \
  --prepare "cp $largest $out/largest.html" -n 'largest page' "$tool $out/largest.html" \
  --prepare true -n 'median page to /dev/null' "$tool $median /dev/null" \
  --prepare true -n 'usage message' -i "$tool" \
  --prepare true -n 'true' true
cat "$out/many.md" "$out/single.md"
