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
# Needs hyperfine, perl and minify (Debian: hyperfine perl minify cmake-doc).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/bench/many
pages=/usr/share/doc/cmake-data/html
for package in cmake-doc minify hyperfine; do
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
find "$out/site" -name '*.html' -type f -printf '%p %p %s\n' >"$out/durable.args"

# Each run works on a fresh copy, made and flushed before the clock starts.
copy="rm -rf $out/site && cp -r $pages $out/site && find $out/site -type l -delete && sync"
find_pages="find $out/site -name '*.html' -type f -print0"
hyperfine --warmup 1 --runs 5 --prepare "$copy" --export-markdown "$out/many.md" \
  -n 'vorlamint-many' "$find_pages | $many -0 && sync" \
  -n 'Vorlamint, xargs -P 2' "$find_pages | xargs -0 -n 1 -P 2 $tool && sync" \
  -n 'Vorlamint, xargs -P 1' "$find_pages | xargs -0 -n 1 -P 1 $tool && sync" \
  -n 'durable copy, xargs -P 2' "xargs -n 3 -P 2 $out/durable_copy <$out/durable.args && sync" \
  -n 'minify -r' "cd $out/site && minify -r --match '\.html\$' -o ./ . >/dev/null && sync" \
  -n 'perl, one process' "$find_pages | xargs -0 perl -0777 -i -pe '$perl_script' && sync"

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
