#!/usr/bin/env bash
# Measures the conversion's speed, side by side in one run:
#   - in memory: each kernel this processor supports on four shapes of a
#     64 MiB page, against memcpy (build/release/kernel_bench);
#   - whole runs on 256 MiB, 100 KiB and 4 KiB pages: this tree's tool, the
#     tool built from REV (the "before"), a streaming copy, and a durable
#     copy (temporary file, flush, rename, flush of the folder) that writes
#     as many bytes as the tool's result.
# Writes its tables to build/bench/ and draws bench/kernels.png.
#
#   bench/speed.sh [REV]     REV: the revision to compare with (main)
#
# Needs hyperfine, gnuplot, jq and bc (Debian: hyperfine gnuplot-nox jq bc).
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

page64=$data/page64.htm
[ -f "$page64" ] || "$out/make_page" $((64 * 1024 * 1024)) >"$page64"
echo "== in memory, GB/s (best of 7)"
printf 'shape\tkernel\tgb_per_s\n' >"$out/kernels.tsv"
build/release/kernel_bench "$page64" >>"$out/kernels.tsv"
column -t -s $'\t' "$out/kernels.tsv"

# whole_runs NAME BYTES RUNS: the four commands on a page of BYTES bytes;
# prints and records mean wall time and processor time (user + system).
whole_runs() {
  local name=$1 bytes=$2 runs=$3
  local page=$data/$name.htm
  [ -f "$page" ] || "$out/make_page" "$bytes" >"$page"
  "$tool" "$page" "$data/out.result"
  local result_bytes
  result_bytes=$(stat -c %s "$data/out.result")
  hyperfine -N --style none --warmup 3 --runs "$runs" \
    --export-json "$out/$name.json" \
    -n after "$tool $page $data/out.after" \
    -n before "$before $page $data/out.before" \
    -n streaming-copy "$out/copy $page $data/out.copy" \
    -n durable-copy "$out/durable_copy $page $data/out.durable $result_bytes" \
    >/dev/null
  jq -r --arg page "$name" '.results[] |
    [$page, .command, (.mean * 1000), ((.user + .system) * 1000)] | @tsv' \
    "$out/$name.json" >>"$out/whole.tsv"
  rm -f "$data"/out.*
}
printf 'page\tcommand\twall_ms\tcpu_ms\n' >"$out/whole.tsv"
whole_runs page256m $((256 * 1024 * 1024)) 5
whole_runs page100k $((100 * 1024)) 200
whole_runs page4k 4096 300
echo "== whole runs, mean ms"
column -t -s $'\t' "$out/whole.tsv"

# One block a shape, one column a kernel.
awk -F'\t' 'NR > 1 { v[$1, $2] = $3; if (!($1 in s)) { s[$1]; shapes[++n] = $1 }
                     if (!($2 in k)) { k[$2]; kernels[++m] = $2 } }
  END { printf "shape"; for (j = 1; j <= m; j++) printf "\t%s", kernels[j]; print ""
        for (i = 1; i <= n; i++) { printf "%s", shapes[i]
          for (j = 1; j <= m; j++) printf "\t%s", v[shapes[i], kernels[j]]; print "" } }' \
  "$out/kernels.tsv" >"$out/kernels.dat"
gnuplot -e "data='$out/kernels.dat'; output='$root/bench/kernels.png'" bench/kernels.gp
