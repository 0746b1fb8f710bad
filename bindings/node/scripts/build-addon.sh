#!/usr/bin/env bash
# Builds the Node-API addon for Linux ARCH (x64 or arm64): the static
# library with CMake in build/node-ARCH, then the addon with node-gyp over
# it, offline, against the Node headers in /usr/include/node, in a copy of
# binding.gyp and src/ in build/node-ARCH/addon so that nothing is written
# beside the sources. The stripped result goes to
# OUTDIR/linux-ARCH/vorlamint.node (OUTDIR: bindings/node/prebuilds). Two
# builds of the same sources give the same bytes: no build path reaches
# the binary.
#
#   bindings/node/scripts/build-addon.sh ARCH [OUTDIR]
#
# Needs cmake, g++, make, python3, Node with npm (whose node-gyp it runs;
# NODE_GYP may name another node-gyp.js) and its headers (Debian: nodejs),
# and g++-aarch64-linux-gnu for arm64.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=$(cd "$here/../.." && pwd)

usage() {
  echo "usage: $0 x64|arm64 [OUTDIR]" >&2
  exit 2
}
(($# >= 1 && $# <= 2)) || usage
arch=$1
out=$(realpath -m "${2:-$here/prebuilds}")
case $arch in
  x64)
    toolchain=()
    compilers=()
    strip="strip"
    ;;
  arm64)
    toolchain=(--toolchain "$root/cmake/aarch64-linux-gnu.cmake")
    compilers=(CC=aarch64-linux-gnu-gcc CXX=aarch64-linux-gnu-g++)
    strip=aarch64-linux-gnu-strip
    ;;
  *) usage ;;
esac

export LC_ALL=C TZ=UTC
umask 022
# Whatever the caller's environment holds must not reach the compiler.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS CC CXX

# The node-gyp that npm brings: where npm says its global prefix is, or
# beside npm itself wherever that is installed.
find_node_gyp() {
  local npm_dir candidates=()
  [ -n "${NODE_GYP:-}" ] && candidates+=("$NODE_GYP")
  if command -v npm >/dev/null; then
    candidates+=("$(npm prefix -g 2>/dev/null)/lib/node_modules/npm/node_modules/node-gyp/bin/node-gyp.js")
    npm_dir=$(dirname "$(dirname "$(readlink -f "$(command -v npm)")")")
    candidates+=("$npm_dir/node_modules/node-gyp/bin/node-gyp.js")
  fi
  local gyp
  for gyp in "${candidates[@]}"; do
    if [ -f "$gyp" ]; then
      echo "$gyp"
      return
    fi
  done
  echo "$0: no node-gyp found (set NODE_GYP to its bin/node-gyp.js)" >&2
  exit 1
}
node_gyp=$(find_node_gyp)
[ -f /usr/include/node/node_api.h ] || {
  echo "$0: no Node headers in /usr/include/node (Debian: nodejs)" >&2
  exit 1
}

build=$root/build/node-$arch
echo "== libvorlamint.a for $arch in $build"
cmake -S "$root" -B "$build" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DBUILD_SHARED_LIBS=OFF \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$root=." >/dev/null
cmake --build "$build" --target vorlamint -j 2 >/dev/null

echo "== vorlamint.node for $arch"
stage=$build/addon
rm -rf "$stage"
mkdir -p "$stage/src"
cp "$here/binding.gyp" "$stage/"
cp "$here/src/addon.c" "$stage/src/"
# --nodedir: the headers here, never downloaded; --devdir: nothing goes to
# the user's cache.
(cd "$stage" && env "${compilers[@]}" node "$node_gyp" rebuild \
  --nodedir=/usr --devdir="$build/node-gyp" --arch="$arch" --jobs=2 \
  --loglevel=warn --vorlamint_lib_dir="$build" \
  --vorlamint_include_dir="$root/include")

mkdir -p "$out/linux-$arch"
"$strip" --strip-unneeded -o "$out/linux-$arch/vorlamint.node" \
  "$stage/build/Release/vorlamint.node"
chmod 0644 "$out/linux-$arch/vorlamint.node"
echo "$out/linux-$arch/vorlamint.node"
