#!/usr/bin/env bash
# The Python package's checks, run from the repository's root by .ci/run:
# builds the command line to compare with and the wheel (release.sh), then
# runs every Python test with the wheel installed offline into a virtual
# environment of Debian's Python, which also sees Debian's pytest and Dask;
# then, where release.sh built one, the ARM64 wheel's tests of the calls and
# the file calls under qemu, in Debian's ARM64 Python (its packages
# downloaded with apt-get and unpacked, never installed) embedded in a small
# program (tests/embed.c).
#
#   bindings/python/ci.sh
#
# Needs what release.sh needs, and Debian's python3-venv, python3-pytest,
# python3-dask and python3-distributed, and for ARM64 qemu-user.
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

# test_arm64 WHEEL: the ARM64 wheel's tests under qemu. The permission case
# is left out: it starts a Python of its own, and there is none here.
test_arm64() {
  local dir=$out/arm64 version
  version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  mkdir -p "$dir/debs" "$dir/wheel"
  (cd "$dir/debs" && apt-get download -q -o APT::Sandbox::User=root \
    "libpython$version-dev:arm64" "libpython$version:arm64" \
    "libpython$version-minimal:arm64" "libpython$version-stdlib:arm64" \
    libexpat1:arm64 zlib1g:arm64) >/dev/null
  for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$dir/root"; done
  local libs=$dir/root/usr/lib/aarch64-linux-gnu:$dir/root/lib/aarch64-linux-gnu
  aarch64-linux-gnu-gcc -I"$dir/root/usr/include/python$version" \
    -I"$dir/root/usr/include" "$root/bindings/python/tests/embed.c" \
    -L"$dir/root/usr/lib/aarch64-linux-gnu" "-lpython$version" \
    -Wl,-rpath-link,"$libs" -o "$dir/python"
  unzip -q "$1" -d "$dir/wheel"
  PYTHONHOME=$dir/root/usr PYTHONPATH=$dir/wheel:/usr/lib/python3/dist-packages \
    PYTEST_DISABLE_PLUGIN_AUTOLOAD=1 LD_LIBRARY_PATH=$libs \
    VORLAMINT_CLI=$root/build/release/Vorlamint \
    qemu-aarch64 -L /usr/aarch64-linux-gnu "$dir/python" "
import sys, pytest, vorlamint
print('ARM64:', vorlamint.__file__, vorlamint.kernel)
sys.argv = ['pytest']
sys.exit(pytest.main(['-p', 'no:cacheprovider', '-rs', '-k', 'not no_permission',
                      '$root/bindings/python/tests/test_compact.py',
                      '$root/bindings/python/tests/test_files.py']))"
}
arm64_wheel=$(find "$out/dist" -name 'vorlamint-*-cp311-abi3-linux_aarch64.whl')
if [ -n "$arm64_wheel" ]; then
  test_arm64 "$arm64_wheel"
fi
