#!/usr/bin/env bash
# Builds the Python package's wheels into OUTDIR: for Linux x86-64 and, with
# the ARM64 cross compiler, ARM64, against ARM64's pyconfig.h from Debian's
# libpython3.11-dev:arm64 (downloaded once with apt-get into
# build/python-arm64-python and unpacked there, never installed; apt must
# know the architecture: dpkg --add-architecture arm64 && apt-get update).
# Each is an abi3 wheel (one binary for CPython 3.11 and later) with the
# library linked in statically, built from an empty folder; two runs on the
# same commit give the same bytes (every time stamp is SOURCE_DATE_EPOCH, by
# default the date of the last commit, and no build path reaches a wheel).
#
#   bindings/python/release.sh OUTDIR
#
# Needs cmake, g++, Debian's python3-dev, python3-setuptools, python3-wheel
# and python3-build, and for ARM64 g++-aarch64-linux-gnu and dpkg-dev;
# where either is missing, the ARM64 wheel is left out, with a message.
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
unset VORLAMINT_PYTHON_INCLUDE VORLAMINT_PLAT_NAME
version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')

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
    --outdir "$out" "$root/bindings/python" >"$dir/wheel.log" 2>&1 ||
    { cat "$dir/wheel.log" >&2; exit 1; }
}

# arm64_python: unpacks libpython3.X-dev:arm64 into build/python-arm64-python
# unless it is there already; fails where apt cannot download it.
arm64_python() {
  local dir=$root/build/python-arm64-python
  [ -f "$dir/usr/include/aarch64-linux-gnu/python$version/pyconfig.h" ] && return
  rm -rf "$dir"
  mkdir -p "$dir/debs"
  (cd "$dir/debs" &&
    apt-get download -q -o APT::Sandbox::User=root "libpython$version-dev:arm64") >/dev/null &&
    dpkg-deb -x "$dir"/debs/*.deb "$dir"
}

mkdir -p "$out"
wheel x86_64
if ! command -v aarch64-linux-gnu-g++ >/dev/null; then
  echo "ARM64 wheel left out: no aarch64-linux-gnu-g++ (g++-aarch64-linux-gnu)" >&2
elif ! arm64_python; then
  echo "ARM64 wheel left out: apt cannot download libpython$version-dev:arm64" \
    "(dpkg --add-architecture arm64 && apt-get update)" >&2
else
  CC=aarch64-linux-gnu-gcc CXX=aarch64-linux-gnu-g++ VORLAMINT_PLAT_NAME=linux_aarch64 \
    VORLAMINT_PYTHON_INCLUDE=$root/build/python-arm64-python/usr/include \
    wheel arm64 --toolchain "$root/cmake/aarch64-linux-gnu.cmake"
fi
