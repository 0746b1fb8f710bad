#!/usr/bin/env bash
# shellcheck disable=SC2015 # "test && pass || fail": pass never fails
# The library as a user installs and uses it. For a static and a shared
# build: installed into a prefix of its own, which is then moved, a C and a
# C++ program built against it with find_package and the C program with
# pkg-config, each run on a page and its output checked; the shared
# library exports nothing but the C interface, and programs load it by its
# SONAME (Linux) or, through the import library, by its DLL's name
# (Windows). A cross build builds the library and the programs with its
# toolchain file and C compiler, and runs the programs through its emulator.
#
#   installed.sh CMAKE SOURCE_DIR SYSTEM [TOOLCHAIN_FILE C_COMPILER EMULATOR...]
set -u
cmake=$1
source=$2
system=$3
toolchain=()
[ $# -gt 3 ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$4")
cc=${5:-cc}
emulator=("${@:6}")
consumer=$(cd "$(dirname "$0")/consumer" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../lib/packaging.sh"

# What differs by system: the programs' suffix, and what a static C
# program is linked with besides pkg-config's flags: on Windows the
# compiler's runtime, as the toolchain file links programs, for its DLLs
# lie on no path the programs search.
case $system in
  Windows)
    exe=.exe static_link=(-static)
    export WINEDEBUG=-all
    # A first run sets up the emulator, and says so on standard error.
    "${emulator[@]}" cmd /c exit >/dev/null 2>&1 </dev/null
    ;;
  *) exe='' static_link=() ;;
esac

for kind in static shared; do
  shared=OFF
  [ $kind = shared ] && shared=ON
  build=$work/build-$kind
  if ! { "$cmake" -S "$source" -B "$build" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF -DBUILD_SHARED_LIBS=$shared &&
    "$cmake" --build "$build" --target vorlamint -j 2 &&
    "$cmake" --install "$build" --component library --prefix "$work/installed"; } \
    >"$work/log" 2>&1; then
    cat "$work/log"
    fail "$kind: the library did not build and install"
    continue
  fi
  # The build's own tools read what it built.
  nm=$(sed -n 's/^CMAKE_NM:FILEPATH=//p' "$build/CMakeCache.txt")
  objdump=$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$build/CMakeCache.txt")
  # Moved after installing: nothing may depend on where it was installed.
  prefix=$work/moved-$kind
  mv "$work/installed" "$prefix"
  libdir=$(dirname "$(dirname "$(find "$prefix" -name vorlamint.pc | head -1)")")
  # Programs find the shared library where it lies in the prefix.
  if [ "$system" = Windows ]; then
    WINEPATH=$("${emulator[@]}" winepath -w "$prefix/bin")
    export WINEPATH
  else
    export LD_LIBRARY_PATH=$libdir
  fi

  # A toolchain may search its target's root alone for packages
  # (aarch64-linux-gnu.cmake does); the staging prefix it searches too.
  staging=()
  [ ${#toolchain[@]} = 1 ] && staging=(-DCMAKE_STAGING_PREFIX="$prefix")
  if "$cmake" -S "$consumer" -B "$work/consumer-$kind" "${toolchain[@]}" "${staging[@]}" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/log" 2>&1 &&
    "$cmake" --build "$work/consumer-$kind" >>"$work/log" 2>&1; then
    run_on_page "$kind, C, find_package" "${emulator[@]}" "$work/consumer-$kind/c_user$exe"
    run_on_page "$kind, C++, find_package" "${emulator[@]}" "$work/consumer-$kind/cpp_user$exe"
  else
    cat "$work/log"
    fail "$kind: find_package"
  fi

  static=()
  link=()
  [ $kind = static ] && static=(--static) link=("${static_link[@]}")
  # pkg-config sees the prefix alone, as set up for a cross build.
  # shellcheck disable=SC2086 # the flags are words
  if flags=$(PKG_CONFIG_PATH='' PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config \
    "${static[@]}" --cflags --libs vorlamint) &&
    "$cc" -o "$work/c_pc_$kind$exe" "$consumer/main.c" $flags "${link[@]}"; then
    run_on_page "$kind, C, pkg-config" "${emulator[@]}" "$work/c_pc_$kind$exe"
  else
    fail "$kind: pkg-config"
  fi

  if [ $kind = shared ]; then
    if [ "$system" = Windows ]; then
      exports=$("$objdump" -p "$prefix/bin/libvorlamint.dll" |
        sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p')
      [ -f "$libdir/libvorlamint.dll.a" ] && passed=$((passed + 1)) ||
        fail "no import library in $libdir"
      loads=$("$objdump" -p "$work/c_pc_shared.exe" | sed -n 's/^\tDLL Name: //p' |
        grep -i vorlamint)
      [ "$loads" = libvorlamint.dll ] && passed=$((passed + 1)) ||
        fail "a program linked with -lvorlamint loads '$loads'"
    else
      exports=$("$nm" -D --defined-only "$libdir"/libvorlamint.so | awk '{ print $3 }')
      soname=$("$objdump" -p "$libdir"/libvorlamint.so | awk '$1 == "SONAME" { print $2 }')
      [ "$soname" = libvorlamint.so.0 ] && passed=$((passed + 1)) ||
        fail "SONAME $soname"
    fi
    others=$(grep -v -e '^vorlamint_' -e '^$' <<<"$exports" | head -5 | tr '\n' ' ')
    [ -n "$exports" ] && [ -z "$others" ] && passed=$((passed + 1)) ||
      fail "the shared library exports ${others:-nothing}"
  fi
done
finish
