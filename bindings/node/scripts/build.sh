#!/usr/bin/env bash
# Builds what the package holds beside its sources, from the repository's
# sources: the WebAssembly module (vorlamint.wasm), the addon for each
# Linux processor (prebuilds/linux-ARCH/vorlamint.node), the CommonJS twins
# of the modules the web shares with Node, the CommonJS copies of the
# types, and the licence. Then `npm pack` in this folder makes the package.
#
#   bindings/node/scripts/build.sh [ARCH...]     (default: x64 arm64)
#
# Needs what the repository's wasm preset needs (clang, lld, wasi-libc and
# the C++ library for wasm32), g++ (and g++-aarch64-linux-gnu for arm64)
# and Node with its headers (Debian: nodejs).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=$(cd "$here/../.." && pwd)
((${#@})) || set -- x64 arm64

wasm=$root/build/node-wasm
# The flags go through CXXFLAGS, which CMake adds to the toolchain's.
CXXFLAGS="-ffile-prefix-map=$root=." cmake -S "$root" -B "$wasm" \
  --toolchain "$root/cmake/wasm32.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$wasm" --target vorlamint_module -j 2 >/dev/null
cp "$wasm/vorlamint.wasm" "$here/vorlamint.wasm"

for arch; do
  bash "$here/scripts/build-addon.sh" "$arch"
done

node "$here/scripts/cjs.mjs" core wasm
for types in web index stream; do
  sed 's/\.mjs"/.cjs"/' "$here/lib/$types.d.mts" >"$here/lib/$types.d.cts"
done
cp "$root/LICENSE" "$here/LICENSE"
