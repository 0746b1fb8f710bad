#!/usr/bin/env bash
# Builds the JavaScript package from the repository and runs its tests
# with node's test runner: both builds against the command line in BIN
# (a folder with Vorlamint and vorlamint-many; build/release by default),
# the file calls, the packed package installed offline and run in Node,
# Deno and workerd (development packages from npm), and the web build in
# headless Chromium (Debian: chromium).
#
#   bindings/node/ci.sh [BIN]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$(realpath "${1:-$root/build/release}")

bash "$here/scripts/build.sh"
cd "$here"
# --ignore-scripts: npm would otherwise build binding.gyp in place.
npm ci --no-audit --no-fund --ignore-scripts
VORLAMINT_BIN=$bin node --test test/*.test.mjs
