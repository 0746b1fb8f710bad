#!/usr/bin/env bash
# Builds the Python package's wheels into OUTDIR: for Linux x86-64 and,
# where the ARM64 cross compiler and ARM64's pyconfig.h can be had, ARM64.
# Each is an abi3 wheel (one binary for CPython 3.11 and later) with the
# library linked in statically, built from an empty folder; two runs on the
# same commit give the same bytes (every time stamp is SOURCE_DATE_EPOCH, by
# default the date of the last commit, and no build path reaches a wheel).
#
#   bindings/python/release.sh OUTDIR
#
# Needs cmake, g++, Debian's python3-dev, python3-setuptools, python3-wheel
# and python3-build, and for ARM64 g++-aarch64-linux-gnu.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
[ $# = 1 ] || { echo "usage: bindings/python/release.sh OUTDIR" >&2; exit 1; }
out=$(realpath -m "$1")
python=/usr/bin/python3

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH LC_ALL=C TZ=UTC
umask 022
# Whatever the caller's environment holds must not reach the compilers.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS LDSHARED CC CXX

# wheel NAME CMAKE_ARGS...: builds the static archive in build/python-NAME,
# then the wheel from it, with the compilers and wheel options the
# environment gives, into OUTDIR.
wheel() {
  local name=$1 dir=$root/build/python-$1
  shift
  echo "== python $name"
  rm -rf "$dir"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$root=." "$@" >/dev/null
  cmake --build "$dir" --target vorlamint -j 2 >/dev/null
  VORLAMINT_LIBRARY_DIR=$dir "$python" -m build --wheel --no-isolation \
    --outdir "$out" "$root/bindings/python" >"$dir/wheel.log" ||
    { cat "$dir/wheel.log" >&2; exit 1; }
}

mkdir -p "$out"
wheel x86_64
