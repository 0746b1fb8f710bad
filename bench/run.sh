#!/usr/bin/env bash
# Measures Vorlamint against a plain streaming copy (the floor), cp and a
# Perl one-liner doing nearly the same job, on generated indented pages.
# Writes its tables to build/bench/ and draws bench/throughput.png.
#
#   bench/run.sh           pages of 1 to 256 MiB, hostile inputs, memory
#   bench/run.sh --huge    also a 2.5 GiB page (needs about 6 GiB of disk)
#
# Needs hyperfine, gnuplot, perl and GNU time (Debian: hyperfine
# gnuplot-nox perl time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/bench
data=$out/data
mkdir -p "$data"
huge=0
[ "${1:-}" = --huge ] && huge=1

cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
c++ -O2 -std=c++17 -o "$out/make_page" bench/make_page.cpp
c++ -O2 -std=c++17 -o "$out/copy" bench/copy.cpp
tool=$root/build/release/Vorlamint
perl_script='s/\x1a.*//s; s/\r//g; s/^[ \t]+(?=[^\n]*\n)//mg; s/<!--(?:-?>|.*?-->)//sg; s/\n//g'

mib=$((1024 * 1024))
sizes=(1 4 16 64 256)
[ $huge = 1 ] && sizes+=(2560)

# time_commands NAME RUNS COMMAND...: mean wall seconds of each command.
time_commands() {
  local name=$1 runs=$2
  shift 2
  hyperfine --style none --warmup 1 --runs "$runs" \
    --export-csv "$out/$name.csv" "$@" >/dev/null
}

printf 'size_mib\tcommand\tseconds\tmib_per_s\n' >"$out/throughput.tsv"
for size in "${sizes[@]}"; do
  page=$data/page$size.htm
  [ -f "$page" ] || "$out/make_page" $((size * mib)) >"$page"
  runs=5
  [ "$size" -ge 256 ] && runs=3
  commands=("$tool $page $data/out.vorlamint"
    "$out/copy $page $data/out.copy"
    "cp $page $data/out.cp")
  names=(Vorlamint copy cp)
  if [ "$size" -le 256 ]; then
    commands+=("perl -0777 -pe '$perl_script' $page > $data/out.perl")
    names+=(perl)
  fi
  time_commands "page$size" "$runs" "${commands[@]}"
  i=0
  tail -n +2 "$out/page$size.csv" | while IFS=, read -r _ mean _; do
    printf '%s\t%s\t%.4f\t%.1f\n' "$size" "${names[$i]}" "$mean" \
      "$(echo "$size / $mean" | bc -l)" >>"$out/throughput.tsv"
    i=$((i + 1))
  done
  rm -f "$data"/out.*
  [ "$size" = 2560 ] && rm -f "$page"
done

# Hostile inputs of 64 MiB each, against the typical 64 MiB page.
printf 'input\tseconds\tratio_to_page\n' >"$out/hostile.tsv"
page_time=$(awk -F'\t' '$1 == 64 && $2 == "Vorlamint" { print $3 }' "$out/throughput.tsv")
for kind in lf blanks blankline open partial comment lfevery; do
  input=$data/$kind.htm
  [ -f "$input" ] || "$out/make_page" $((64 * mib)) "$kind" >"$input"
  time_commands "hostile-$kind" 3 "$tool $input $data/out.hostile"
  mean=$(tail -n 1 "$out/hostile-$kind.csv" | cut -d, -f2)
  printf '%s\t%.4f\t%.2f\n' "$kind" "$mean" \
    "$(echo "$mean / $page_time" | bc -l)" >>"$out/hostile.tsv"
done
rm -f "$data"/out.*

# Peak resident memory.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
{
  printf 'run\tpeak_kib\n'
  printf '256 MiB page\t%s\n' "$(peak "$tool" "$data/page256.htm" "$data/out.mem")"
  # shellcheck disable=SC2002 # the tool is to read a pipe, not the file
  printf '256 MiB pipe\t%s\n' "$(cat "$data/page256.htm" | peak "$tool" /dev/stdin "$data/out.mem")"
  # shellcheck disable=SC2002 # the tool is to read a pipe, not the file
  printf '256 MiB pipe to /dev/stdout\t%s\n' "$(cat "$data/page256.htm" | peak "$tool" /dev/stdin /dev/stdout)"
} >"$out/memory.tsv"
if [ $huge = 1 ]; then
  "$out/make_page" $((2560 * mib)) >"$data/page2560.htm"
  printf '2.5 GiB page\t%s\n' "$(peak "$tool" "$data/page2560.htm" "$data/out.mem")" >>"$out/memory.tsv"
  rm -f "$data/page2560.htm"
fi
rm -f "$data"/out.*

# One block a command, in the order the chart names them.
for command in Vorlamint copy cp perl; do
  awk -F'\t' -v c="$command" '$2 == c' "$out/throughput.tsv"
  printf '\n\n'
done >"$out/throughput.dat"
gnuplot -e "data='$out/throughput.dat'; output='$root/bench/throughput.png'" bench/throughput.gp

for table in throughput hostile memory; do
  echo "== $table"
  column -t -s $'\t' "$out/$table.tsv"
done
