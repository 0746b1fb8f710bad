#!/usr/bin/env bash
# The Python package's checks, run from the repository's root by .ci/run:
# builds the command line to compare with and the wheel (release.sh), then
# runs every Python test with the wheel installed offline into a virtual
# environment of Debian's Python, which also sees Debian's pytest and Dask.
#
#   bindings/python/ci.sh
#
# Needs what release.sh needs, and Debian's python3-venv, python3-pytest,
# python3-dask and python3-distributed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
out=$root/build/python-ci

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

rm -rf "$out"
bindings/python/release.sh "$out/dist"
wheel=$(find "$out/dist" -name 'vorlamint-*-cp311-abi3-linux_x86_64.whl')
/usr/bin/python3 -m venv --system-site-packages "$out/venv"
"$out/venv/bin/pip" install --no-index --quiet "$wheel"

# Run from outside the sources, so that the package comes from the wheel.
cd "$out"
VORLAMINT_WHEEL=$wheel VORLAMINT_CLI=$root/build/release/Vorlamint \
  "$out/venv/bin/python" -m pytest -p no:cacheprovider -rs \
  "$root/bindings/python/tests"
