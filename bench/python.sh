#!/usr/bin/env bash
# Measures the Python package (bench/python.py) against the Perl one-liner
# of BENCHMARKS.md and the command line: throughput and peak memory on the
# real-page corpus of many.sh (every HTML page of Debian's cmake-doc) and on
# generated pages of 50 KiB and 64 MiB, then pages per second on a local
# Dask cluster of two worker processes against vorlamint-many and a run of
# Vorlamint per page. minify-html is not packaged by Debian, so it is left
# out. Writes build/bench/python/python.md.
#
#   bench/python.sh        (installs what is missing first, as root)
#
# Needs cmake, g++, perl, cmake-doc and what bindings/python/ci.sh needs
# (Debian package names). ROUNDS=N sets the rounds (5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/bench/python
for package in cmake-doc perl python3-venv python3-dask python3-distributed; do
  dpkg-query -W -f='${Status}' $package 2>/dev/null | grep -q 'install ok installed' ||
    apt-get install -y -q $package
done
mkdir -p "$out"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
bindings/python/release.sh "$out/dist" >/dev/null
rm -rf "$out/venv"
/usr/bin/python3 -m venv --system-site-packages "$out/venv"
"$out/venv/bin/pip" install --no-index --quiet "$out"/dist/vorlamint-*-linux_x86_64.whl

c++ -O2 -std=c++17 -o "$out/make_page" bench/make_page.cpp
[ -f "$out/page50k.htm" ] || "$out/make_page" $((50 * 1024)) >"$out/page50k.htm"
[ -f "$out/page64m.htm" ] || "$out/make_page" $((64 * 1024 * 1024)) >"$out/page64m.htm"

cd "$out"
"$out/venv/bin/python" "$root/bench/python.py" --rounds "${ROUNDS:-5}" \
  --corpus /usr/share/doc/cmake-data/html --scratch "$out/site" \
  --cli "$root/build/release/Vorlamint" --many "$root/build/release/vorlamint-many" \
  "$out/page50k.htm" "$out/page64m.htm" | tee "$out/python.md"
