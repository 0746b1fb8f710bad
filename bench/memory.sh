#!/usr/bin/env bash
# Peak resident memory and time per byte for the input shapes that make the
# tool hold bytes, and for every kind of output where the result waits,
# against an ordinary page of the same size.
#
#   [SIZES="256 1024"] bench/memory.sh [LABEL=TOOL ...]
#
# (default: the release build; sizes in MiB, default 256 1024 2560).
#
# Several tools are measured side by side on the same inputs (an older build
# against this one, say). Needs GNU time (Debian: time). Writes
# build/bench/memory.tsv; the largest inputs take about 8 GiB of disk for a
# while.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/bench
data=$out/data
mkdir -p "$data"
cd "$root"
tools=("$@")
if [ ${#tools[@]} = 0 ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release >/dev/null
  tools=("Vorlamint=$root/build/release/Vorlamint")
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

# measure LABEL RUN BYTES COMMAND...: peak KiB and seconds of one run.
measure() {
  local label=$1 run=$2 bytes=$3
  shift 3
  /usr/bin/time -o "$out/time.txt" -f '%M\t%e' "$@" >/dev/null 2>&1 || true
  printf '%s\t%s\t%s\t%s\n' "$label" "$run" "$bytes" "$(tail -n 1 "$out/time.txt")" |
    tee -a "$out/memory.tsv"
}

printf 'tool\trun\tbytes\tpeak_kib\tseconds\n' >"$out/memory.tsv"
for size in ${SIZES:-256 1024 2560}; do
  for shape in page line comment; do
    input=$data/$shape$size.htm
    make "$shape" "$size" "$input"
    bytes=$(stat -c %s "$input")
    for entry in "${tools[@]}"; do
      label=${entry%%=*}
      tool=${entry#*=}
      measure "$label" "$shape, $size MiB, new file" "$bytes" "$tool" "$input" "$data/out.htm"
      rm -f "$data/out.htm"
      [ $shape = page ] && continue
      # The result waits: a hard-linked output, the input's own file as
      # standard output; and pipes in and out.
      cp "$input" "$data/linked.htm"
      ln -f "$data/linked.htm" "$data/linked2.htm"
      measure "$label" "$shape, $size MiB, hard-linked in place" "$bytes" "$tool" "$data/linked.htm"
      rm -f "$data/linked.htm" "$data/linked2.htm"
      cp "$input" "$data/self.htm"
      # shellcheck disable=SC2016 # the inner shell expands its own arguments
      measure "$label" "$shape, $size MiB, own file as standard output" "$bytes" \
        sh -c 'exec "$1" "$2" /dev/stdout >>"$2"' sh "$tool" "$data/self.htm"
      rm -f "$data/self.htm"
      # shellcheck disable=SC2016 # the inner shell expands its own arguments
      measure "$label" "$shape, $size MiB, pipe in and out" "$bytes" \
        sh -c 'cat "$2" | exec "$1" /dev/stdin /dev/stdout' sh "$tool" "$input"
    done
    rm -f "$input"
  done
done

# Time per byte relative to the ordinary page of the same size and tool.
awk -F'\t' 'NR == 1 { print $0 "\tper_byte_vs_page"; next }
  { split($2, w, ", "); k = $1 " " w[2]; if (w[1] == "page") base[k] = $5 / $3
    rows[NR] = $0; key[NR] = k; rate[NR] = $5 / $3 }
  END { for (i = 2; i <= NR; ++i)
          printf "%s\t%.2f\n", rows[i], rate[i] / base[key[i]] }' \
  "$out/memory.tsv" >"$out/memory-relative.tsv"
column -t -s $'\t' "$out/memory-relative.tsv"
