#!/usr/bin/env bash
# Peak resident memory and time per byte for the input shapes that make the
# tool hold bytes, and for every kind of output, against an ordinary page.
#
#   bench/memory.sh [TOOL]     (default: the release build)
#
# Needs GNU time (Debian: time). Writes build/bench/memory.tsv; the largest
# inputs take about 8 GiB of disk for a while.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/bench
data=$out/data
mkdir -p "$data"
cd "$root"
if [ $# -ge 1 ]; then
  tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  cmake --preset release >/dev/null
  cmake --build --preset release >/dev/null
  tool=$root/build/release/Vorlamint
fi
c++ -O2 -std=c++17 -o "$out/make_page" bench/make_page.cpp
mib=$((1024 * 1024))

# make SHAPE MIB FILE: writes an input of about MIB MiB.
make() {
  case $1 in
    page) "$out/make_page" $(($2 * mib)) >"$3" ;;
    line) { printf ' '; head -c $(($2 * mib)) /dev/zero | tr '\0' 'x'; } >"$3" ;;
    comment) { printf '<p>x</p>\n<!--'; head -c $(($2 * mib)) /dev/zero | tr '\0' 'x'; } >"$3" ;;
  esac
}

# measure NAME BYTES COMMAND...: peak KiB and seconds of one run.
measure() {
  local name=$1 bytes=$2
  shift 2
  local report
  report=$( { /usr/bin/time -f '%M %e' "$@" >/dev/null 2>/dev/null; } 2>&1 | tail -n 1)
  printf '%s\t%s\t%s\t%s\n' "$name" "$bytes" ${report} | tee -a "$out/memory.tsv"
}

printf 'run\tbytes\tpeak_kib\tseconds\n' >"$out/memory.tsv"
for size in 256 1024 2560; do
  for shape in page line comment; do
    input=$data/$shape$size.htm
    make $shape $size "$input"
    bytes=$(stat -c %s "$input")
    measure "$shape, $size MiB, new file" "$bytes" "$tool" "$input" "$data/out.htm"
    if [ $shape != page ] && [ $size != 2560 ]; then
      # The result waits: a hard-linked output, and the input's own file
      # as standard output.
      cp "$input" "$data/linked.htm"
      ln -f "$data/linked.htm" "$data/linked2.htm"
      measure "$shape, $size MiB, hard-linked in place" "$bytes" "$tool" "$data/linked.htm"
      cp "$input" "$data/self.htm"
      measure "$shape, $size MiB, own file as standard output" "$bytes" \
        sh -c 'exec "$1" "$2" /dev/stdout >>"$2"' sh "$tool" "$data/self.htm"
      measure "$shape, $size MiB, pipe in and out" "$bytes" \
        sh -c 'cat "$2" | exec "$1" /dev/stdin /dev/stdout' sh "$tool" "$input"
      rm -f "$data/linked.htm" "$data/linked2.htm" "$data/self.htm"
    fi
    rm -f "$input" "$data/out.htm"
  done
done
# Time per byte relative to the ordinary page of the same size.
awk -F'\t' 'NR == 1 { print $0 "\tper_byte_vs_page"; next }
  { split($1, w, ", "); if (w[1] == "page") base[w[2]] = $4 / $2
    rows[NR] = $0; key[NR] = w[2]; rate[NR] = $4 / $2 }
  END { for (i = 2; i <= NR; ++i)
          printf "%s\t%.2f\n", rows[i], rate[i] / base[key[i]] }' \
  "$out/memory.tsv" | column -t -s $'\t'

