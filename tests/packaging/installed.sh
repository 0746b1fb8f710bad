#!/usr/bin/env bash
# shellcheck disable=SC2015 # "test && pass || fail": pass never fails
# The library as a user installs and uses it. For a static and a shared
# build: installed into a prefix of its own, which is then moved, a C and a
# C++ program built against it with find_package and the C program with
# pkg-config, each run on a page and its output checked; the shared
# library exports nothing but the C interface.
#
#   installed.sh CMAKE SOURCE_DIR
set -u
cmake=$1
source=$2
consumer=$(cd "$(dirname "$0")/consumer" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}
check() { # NAME COMMAND...: the command's output is the compacted page
  local name=$1
  shift
  if [ "$("$@" <"$work/page.htm" 2>&1)" = '<p>a</p><b>x</b>' ]; then
    passed=$((passed + 1))
  else
    fail "$name: $("$@" <"$work/page.htm" 2>&1 | head -c 200)"
  fi
}
printf '  <p>a</p>\r\n  <!-- c -->\n\t<b>x</b>\n' >"$work/page.htm"

for kind in static shared; do
  shared=OFF
  [ $kind = shared ] && shared=ON
  build=$work/build-$kind
  if ! { "$cmake" -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF -DBUILD_SHARED_LIBS=$shared &&
    "$cmake" --build "$build" --target vorlamint -j 2 &&
    "$cmake" --install "$build" --component library --prefix "$work/installed"; } \
    >"$work/log" 2>&1; then
    cat "$work/log"
    fail "$kind: the library did not build and install"
    continue
  fi
  # Moved after installing: nothing may depend on where it was installed.
  prefix=$work/moved-$kind
  mv "$work/installed" "$prefix"
  libdir=$(dirname "$(find "$prefix" -name 'libvorlamint.*' | head -1)")
  export LD_LIBRARY_PATH=$libdir

  if "$cmake" -S "$consumer" -B "$work/consumer-$kind" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/log" 2>&1 &&
    "$cmake" --build "$work/consumer-$kind" >>"$work/log" 2>&1; then
    check "$kind, C, find_package" "$work/consumer-$kind/c_user"
    check "$kind, C++, find_package" "$work/consumer-$kind/cpp_user"
  else
    cat "$work/log"
    fail "$kind: find_package"
  fi

  static=()
  [ $kind = static ] && static=(--static)
  # shellcheck disable=SC2086 # the flags are words
  if flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config "${static[@]}" \
    --cflags --libs vorlamint) &&
    cc -o "$work/c_pc_$kind" "$consumer/main.c" $flags; then
    check "$kind, C, pkg-config" "$work/c_pc_$kind"
  else
    fail "$kind: pkg-config"
  fi

  if [ $kind = shared ]; then
    others=$(nm -D --defined-only "$libdir"/libvorlamint.so |
      awk '{ print $3 }' | grep -v '^vorlamint_')
    [ -z "$others" ] && passed=$((passed + 1)) ||
      fail "the shared library exports $(echo "$others" | head -5 | tr '\n' ' ')"
    soname=$(objdump -p "$libdir"/libvorlamint.so | awk '$1 == "SONAME" { print $2 }')
    [ "$soname" = libvorlamint.so.0 ] && passed=$((passed + 1)) ||
      fail "SONAME $soname"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
