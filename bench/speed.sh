#!/usr/bin/env bash
# Measures the conversion's speed, side by side in one run:
#   - in memory: each kernel this processor supports on four shapes of a
#     64 MiB page, against memcpy (build/release/kernel_bench);
#   - whole runs on 256 MiB, 100 KiB and 4 KiB pages, taking turns: this
#     tree's tool, the tool built from REV (the "before"), a streaming copy,
#     and a durable copy (temporary file, flush, rename, flush of the
#     folder) that writes as many bytes as the tool's result, in C++ and in
#     plain C.
# Writes its tables to build/bench/ and draws bench/kernels.png.
#
#   bench/speed.sh [REV]     REV: the revision to compare with (main)
#
# Needs hyperfine, gnuplot and jq (Debian: hyperfine gnuplot-nox jq).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
before_rev=${1:-main}
out=$root/build/bench
data=$out/data
mkdir -p "$data"
cd "$root"

cmake --preset release >/dev/null
cmake --build --preset release --target Vorlamint kernel_bench >/dev/null
tool=$root/build/release/Vorlamint

# The tool as it was at REV, built the same way.
rm -rf "$out/before"
mkdir -p "$out/before/src"
git archive "$before_rev" | tar -x -C "$out/before/src"
cmake -S "$out/before/src" -B "$out/before/build" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$out/before/build" --target Vorlamint -j 2 >/dev/null
before=$out/before/build/Vorlamint

# The floors, with the C++ runtime linked in as the tool has it.
floor_flags=(-O2 -std=c++17 -static-libstdc++ -static-libgcc)
c++ "${floor_flags[@]}" -o "$out/make_page" bench/make_page.cpp
c++ "${floor_flags[@]}" -o "$out/copy" bench/copy.cpp
c++ "${floor_flags[@]}" -o "$out/durable_copy" bench/durable_copy.cpp
# The same in plain C: the floor without a C++ runtime to start.
cc -O2 -o "$out/durable_copy_c" bench/durable_copy.c

page64=$data/page64.htm
[ -f "$page64" ] || "$out/make_page" $((64 * 1024 * 1024)) >"$page64"
echo "== in memory, GB/s (best of 11)"
printf 'shape\tkernel\tgb_per_s\n' >"$out/kernels.tsv"
build/release/kernel_bench "$page64" >>"$out/kernels.tsv"
column -t -s $'\t' "$out/kernels.tsv"

# whole_runs NAME BYTES ROUNDS: the four commands on a page of BYTES bytes,
# taking turns for ROUNDS rounds (the disk's flush times drift, so the
# commands share the drift); records each command's median wall time and
# median processor time (user + system) in milliseconds.
whole_runs() {
  local name=$1 bytes=$2 rounds=$3
  local page=$data/$name.htm
  [ -f "$page" ] || "$out/make_page" "$bytes" >"$page"
  "$tool" "$page" "$data/out.result"
  local result_bytes
  result_bytes=$(stat -c %s "$data/out.result")
  local names=(after before streaming-copy durable-copy durable-copy-c)
  local commands=("$tool $page $data/out.after"
    "$before $page $data/out.before"
    "$out/copy $page $data/out.copy"
    "$out/durable_copy $page $data/out.durable $result_bytes"
    "$out/durable_copy_c $page $data/out.durable_c $result_bytes")
  local samples=$out/$name.samples
  : >"$samples"
  for command in "${commands[@]}"; do $command; done # warm-up
  for ((round = 0; round < rounds; round++)); do
    for i in "${!commands[@]}"; do
      # Untimed: what the last command left to write, which a flush would
      # otherwise write out with its own data.
      sync
      hyperfine -N --style none --runs 1 --export-json "$out/one.json" \
        "${commands[$i]}" >/dev/null 2>&1
      jq -r --arg c "${names[$i]}" '.results[0] |
        [$c, (.times[0] * 1000), ((.user + .system) * 1000)] | @tsv' \
        "$out/one.json" >>"$samples"
    done
  done
  for c in "${names[@]}"; do
    local wall cpu
    wall=$(awk -F'\t' -v c="$c" '$1 == c { print $2 }' "$samples" | sort -g |
      awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    cpu=$(awk -F'\t' -v c="$c" '$1 == c { print $3 }' "$samples" | sort -g |
      awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    printf '%s\t%s\t%.2f\t%.2f\n' "$name" "$c" "$wall" "$cpu" >>"$out/whole.tsv"
  done
  rm -f "$data"/out.*
}
printf 'page\tcommand\twall_ms\tcpu_ms\n' >"$out/whole.tsv"
whole_runs page256m $((256 * 1024 * 1024)) 7
whole_runs page100k $((100 * 1024)) 100
whole_runs page4k 4096 100
echo "== whole runs, median ms"
column -t -s $'\t' "$out/whole.tsv"

# One block a shape, one column a kernel.
awk -F'\t' 'NR > 1 { v[$1, $2] = $3; if (!($1 in s)) { s[$1]; shapes[++n] = $1 }
                     if (!($2 in k)) { k[$2]; kernels[++m] = $2 } }
  END { printf "shape"; for (j = 1; j <= m; j++) printf "\t%s", kernels[j]; print ""
        for (i = 1; i <= n; i++) { printf "%s", shapes[i]
          for (j = 1; j <= m; j++) printf "\t%s", v[shapes[i], kernels[j]]; print "" } }' \
  "$out/kernels.tsv" >"$out/kernels.dat"
gnuplot -e "data='$out/kernels.dat'; output='$root/bench/kernels.png'" bench/kernels.gp
