# Checks the packages that cpack made in build folders (scripts/release
# leaves each platform's in BUILD/packages):
# - each package of the command holds exactly the files `cmake --install`
#   installs; the .zip, where the build names a shared build of the
#   library (VORLAMINT_SHARED_BUILD), also what that build installs of the
#   component "library";
# - each .deb's Architecture is its build's, and its Depends is what its
#   programs need: for the building machine's architecture what
#   dpkg-shlibdeps says (and cmake/deb_depends.cmake, which a cross build
#   uses, says the same), for another one what cmake/deb_depends.cmake
#   says, and no less than the highest C library version of a symbol that
#   the program takes;
# - where the build names a shared build, the library's .debs are there:
#   libvorlamint0 (named after the SONAME) with the versioned library,
#   which exports the functions vorlamint.h declares and nothing else, its
#   SONAME link, a shlibs file and the ldconfig trigger; libvorlamint-dev
#   with the headers, the link, the static library and the CMake and
#   pkg-config files, which lead to the multiarch library folder, and
#   depending on libvorlamint0 of its own version alone. Each holds its
#   files and no other, and neither has a maintainer script;
# - the Windows programs need no DLL but Windows' own, and the DLL exports
#   the functions vorlamint.h declares and nothing else;
# - run as root (as in CI), the library's .debs of the machine's own
#   architecture are installed with dpkg, a C and a C++ program built
#   against them with find_package and with pkg-config (shared, and static
#   with --static), each run on a page, and the packages removed again,
#   whatever happened. Where either package is installed already, that
#   fails, and the machine's packages are left alone;
# - cpack leaves the manifest of `cmake --install` alone: after an install
#   into a prefix and a cpack run, the README's uninstall line deletes the
#   prefix's files and nothing else.
#
#   bash packages.sh BUILD...
set -u
shopt -s nullglob
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
# The packages this script installed into the machine, removed on any
# exit, a failed check or a signal included.
installed_here=()
# shellcheck disable=SC2317 # run by the trap on EXIT
cleanup() {
  if ((${#installed_here[@]})); then
    dpkg -r "${installed_here[@]}" >/dev/null 2>&1 ||
      echo "FAIL: could not remove ${installed_here[*]}; remove them with dpkg -r"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
# shellcheck source=SCRIPTDIR/../lib/packaging.sh
. "$root/tests/lib/packaging.sh"

header=$root/include/vorlamint/vorlamint.h
version=$(sed -n 's/^#define VORLAMINT_VERSION_STRING "\(.*\)"$/\1/p' "$header")
major=${version%%.*}
library=libvorlamint$major
[ -n "$version" ] || { echo "no version in $header"; exit 1; }
# The functions the header declares, which the shared library exports.
declared=$(tr '\n' ' ' <"$header" | grep -o 'VORLAMINT_API [^(;]*(' |
  grep -o 'vorlamint_[a-z0-9_]*($' | tr -d '(' | sort)
[ -n "$declared" ] || { echo "no function in $header"; exit 1; }

# elf_files DIR: the ELF files under DIR, one a line.
elf_files() {
  find "$1" -type f -print0 | sort -z | while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] &&
      echo "$file"
  done
}

# deb_arch ELF: the Debian architecture of an ELF file.
deb_arch() {
  case $(readelf -h "$1" | sed -n 's/^ *Machine: *//p') in
    AArch64) echo arm64 ;;
    "Advanced Micro Devices X86-64") echo amd64 ;;
    *) echo "unknown machine of $1" ;;
  esac
}

# control_files DEB: the files of DEB's control archive.
control_files() {
  dpkg-deb --ctrl-tarfile "$1" | tar -t | sed -n 's|^\./\(.\)|\1|p' | sort
}

# listing DIR: the files and links under DIR, a link as "PATH -> TARGET".
listing() {
  (cd "$1" && find . ! -type d | sed 's|^\./||' | sort | while IFS= read -r file; do
    if [ -L "$file" ]; then
      echo "$file -> $(readlink "$file")"
    else
      echo "$file"
    fi
  done)
}

# deb_depends FILES...: what cmake/deb_depends.cmake says of FILES.
deb_depends() {
  local IFS=';'
  cmake -DREADELF=readelf "-DFILES=$*" -P "$root/cmake/deb_depends.cmake"
}

# shlibdeps FILES...: what dpkg-shlibdeps says of FILES, which lie in a
# package tree (dpkg-shlibdeps wants a debian/control above them).
shlibdeps() {
  local tree=$1
  shift
  mkdir -p "$tree/debian"
  : >"$tree/debian/control"
  (cd "$tree" && dpkg-shlibdeps -O "${@#"$tree"/}" 2>/dev/null) |
    sed -n 's/^shlibs:Depends=//p'
  rm -r "$tree/debian"
}

# What each of the library's .debs holds, for a multiarch triplet.
runtime_files() {
  printf '%s\n' "usr/lib/$1/libvorlamint.so.$major -> libvorlamint.so.$version" \
    "usr/lib/$1/libvorlamint.so.$version" \
    "usr/share/doc/$library/changelog.gz" "usr/share/doc/$library/copyright" | sort
}
dev_files() {
  {
    (cd "$root/include" && find vorlamint -type f | sed 's|^|usr/include/|')
    printf '%s\n' "usr/lib/$1/cmake/vorlamint/vorlamintConfig.cmake" \
      "usr/lib/$1/cmake/vorlamint/vorlamintConfigVersion.cmake" \
      "usr/lib/$1/cmake/vorlamint/vorlamintTargets-release.cmake" \
      "usr/lib/$1/cmake/vorlamint/vorlamintTargets.cmake" \
      "usr/lib/$1/libvorlamint.a" "usr/lib/$1/libvorlamint.so -> libvorlamint.so.$major" \
      "usr/lib/$1/pkgconfig/vorlamint.pc" \
      "usr/share/doc/libvorlamint-dev/changelog.gz" "usr/share/doc/libvorlamint-dev/copyright"
  } | sort
}

# A project that finds the library with find_package and writes where its
# CMake package says the library and the headers are.
mkdir -p "$work/probe"
cat >"$work/probe/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(probe NONE)
find_package(vorlamint REQUIRED CONFIG)
get_target_property(location vorlamint::vorlamint IMPORTED_LOCATION_RELEASE)
get_target_property(includes vorlamint::vorlamint INTERFACE_INCLUDE_DIRECTORIES)
file(WRITE "${CMAKE_BINARY_DIR}/found" "${location}\n${includes}\n")
EOF

# check_library_debs NAME RUNTIME_DEB DEV_DEB TRIPLET: the CMake and
# pkg-config files of the -dev package, unpacked with the shared library
# as they are installed together, lead to the multiarch library folder.
check_library_debs() {
  local name=$1 tree=$work/$1/library
  mkdir -p "$tree"
  dpkg-deb -x "$2" "$tree"
  dpkg-deb -x "$3" "$tree"
  local usr
  usr=$(realpath "$tree/usr")
  if cmake -S "$work/probe" -B "$work/$name/probe" \
    -Dvorlamint_DIR="$tree/usr/lib/$4/cmake/vorlamint" >"$work/$name/probe.log" 2>&1; then
    check "$name: find_package gives the library and headers in the multiarch folders" \
      "$(while IFS= read -r path; do realpath -m "$path"; done <"$work/$name/probe/found")" \
      "$(printf '%s\n' "$usr/lib/$4/libvorlamint.so.$version" "$usr/include")"
  else
    cat "$work/$name/probe.log"
    fail "$name: find_package(vorlamint) in the unpacked libvorlamint-dev"
  fi
  local variable
  for variable in libdir includedir; do
    got=$(PKG_CONFIG_PATH=$tree/usr/lib/$4/pkgconfig pkg-config --variable=$variable vorlamint)
    [ -n "$got" ] && got=$(realpath -m "$got")
    expected=$usr/include
    [ $variable = libdir ] && expected=$usr/lib/$4
    check "$name: vorlamint.pc's $variable" "$got" "$expected"
  done
}

# System DLLs, those of Windows itself: a program or DLL in the .zip may
# need these and no other.
windows_dlls='^(kernel32|msvcrt|ntdll|advapi32|user32|shell32|ole32|ws2_32|bcrypt|crypt32|shlwapi|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'

# The library's .debs of this machine's architecture, installed below.
native_runtime=""
native_dev=""

for build in "$@"; do
  build=$(cd "$build" && pwd)
  name=$(basename "$build")
  packages=("$build"/packages/*.tar.gz "$build"/packages/*.deb "$build"/packages/*.zip)
  [ ${#packages[@]} -gt 0 ] || { fail "$name: no packages in $build/packages"; continue; }
  shared=$(sed -n 's/^VORLAMINT_SHARED_BUILD:[A-Z]*=//p' "$build/CMakeCache.txt")

  # What `cmake --install` installs, as paths under the prefix, and what
  # the shared build installs of the library.
  prefix=$work/$name/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null ||
    { fail "$name: cmake --install failed"; continue; }
  installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
  with_library=$installed
  if [ -n "$shared" ]; then
    cmake --install "$shared" --component library --prefix "$work/$name/library" >/dev/null ||
      { fail "$name: cmake --install $shared --component library failed"; continue; }
    with_library=$(sort <(echo "$installed") \
      <(cd "$work/$name/library" && find . -type f | sed 's|^\./||'))
  fi

  runtime_deb=""
  dev_deb=""
  for package in "${packages[@]}"; do
    file=$(basename "$package")
    unpacked=$work/$name/$file
    mkdir -p "$unpacked"
    case $package in
      *.deb)
        dpkg-deb -x "$package" "$unpacked"
        mapfile -t programs < <(elf_files "$unpacked")
        if [ ${#programs[@]} -gt 0 ]; then
          arch=$(deb_arch "${programs[0]}")
        else
          arch=$(deb_arch "$build/Vorlamint")
        fi
        case $arch in
          amd64) triplet=x86_64-linux-gnu ;;
          arm64) triplet=aarch64-linux-gnu ;;
          *) triplet="no triplet for $arch" ;;
        esac
        check "$file: Architecture" "$(dpkg-deb -f "$package" Architecture)" "$arch"
        depends=$(dpkg-deb -f "$package" Depends)

        case $(dpkg-deb -f "$package" Package) in
          vorlamint)
            check "$file holds what cmake --install installs" \
              "$(cd "$unpacked/usr" && find . -type f | sed 's|^\./||' | sort)" "$installed"
            ;;
          "$library")
            runtime_deb=$package
            check "$file holds the shared library and its SONAME link" \
              "$(listing "$unpacked")" "$(runtime_files "$triplet")"
            so=$unpacked/usr/lib/$triplet/libvorlamint.so.$version
            check "$file: the library's SONAME names the package" \
              "$(readelf -d "$so" 2>/dev/null | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')" \
              "libvorlamint.so.$major"
            check "$file: exports the functions vorlamint.h declares, and nothing else" \
              "$(readelf --dyn-syms --wide "$so" 2>/dev/null |
                awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $5 != "LOCAL" { print $8 }' |
                sort)" "$declared"
            check "$file: shlibs" "$(dpkg-deb -I "$package" shlibs 2>&1)" \
              "libvorlamint $major $library (>= $version)"
            check "$file: triggers" "$(dpkg-deb -I "$package" triggers 2>&1)" \
              "activate-noawait ldconfig"
            # No maintainer script: the trigger does what one would.
            check "$file: control files" "$(control_files "$package")" \
              "$(printf '%s\n' control md5sums shlibs triggers)"
            ;;
          libvorlamint-dev)
            dev_deb=$package
            check "$file holds the headers, the link, the static library, CMake and pkg-config files" \
              "$(listing "$unpacked")" "$(dev_files "$triplet")"
            check "$file: Depends" "$depends" "$library (= $version)"
            check "$file: control files" "$(control_files "$package")" \
              "$(printf '%s\n' control md5sums)"
            ;;
          *)
            fail "$file: a package of no known name"
            ;;
        esac

        [ ${#programs[@]} -gt 0 ] || continue
        check "$file: Depends is what cmake/deb_depends.cmake reads from its programs" \
          "$depends" "$(deb_depends "${programs[@]}")"
        if [ "$arch" = "$(dpkg --print-architecture)" ]; then
          check "$file: Depends is what dpkg-shlibdeps says" \
            "$depends" "$(shlibdeps "$unpacked" "${programs[@]}")"
        fi
        # No symbol asks for more than Depends gives.
        highest=$(for program in "${programs[@]}"; do
            readelf --dyn-syms --wide "$program"
          done | grep -o '@GLIBC_[0-9.]*' | sed 's/@GLIBC_//' | sort -V | tail -n 1)
        if [ -n "$highest" ]; then
          given=$(sed -n 's/^libc6 (>= \([0-9.]*\))$/\1/p' <<<"$depends")
          if [ -z "$given" ]; then
            fail "$file: Depends '$depends' does not name a libc6 version, the program takes GLIBC_$highest"
          elif [ "$(printf '%s\n' "$highest" "$given" | sort -V | tail -n 1)" != "$given" ]; then
            fail "$file: Depends '$depends', the program takes GLIBC_$highest"
          else
            passed=$((passed + 1))
          fi
        fi
        ;;
      *.tar.gz)
        tar -xzf "$package" -C "$unpacked"
        check "$file holds what cmake --install installs" \
          "$(cd "$unpacked"/*/ && find . -type f | sed 's|^\./||' | sort)" "$installed"
        ;;
      *.zip)
        unzip -q "$package" -d "$unpacked"
        check "$file holds what cmake --install installs, with the shared build's library" \
          "$(cd "$unpacked"/*/ && find . -type f | sed 's|^\./||' | sort)" "$with_library"
        while IFS= read -r -d '' binary; do
          dump=$(x86_64-w64-mingw32-objdump -p "$binary")
          check "$file: ${binary#"$unpacked"/*/} needs no DLL but Windows' own" \
            "$(sed -n 's/^\tDLL Name: //p' <<<"$dump" | grep -viE "$windows_dlls")" ""
          case $binary in
            *.dll)
              check "$file: ${binary#"$unpacked"/*/} exports the functions vorlamint.h declares, and nothing else" \
                "$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' <<<"$dump" |
                  sort)" "$declared"
              ;;
          esac
        done < <(find "$unpacked" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
        ;;
    esac
  done

  if [ -n "$shared" ] && [ -n "$(find "$build/packages" -maxdepth 1 -name '*.deb')" ]; then
    if [ -z "$runtime_deb" ] || [ -z "$dev_deb" ]; then
      fail "$name: a shared build is named, and there is no $library or libvorlamint-dev .deb"
    else
      check_library_debs "$name" "$runtime_deb" "$dev_deb" "$triplet"
      if [ "$(dpkg-deb -f "$runtime_deb" Architecture)" = "$(dpkg --print-architecture)" ]; then
        native_runtime=$runtime_deb
        native_dev=$dev_deb
      fi
    fi
  fi

  # An install into a prefix, then cpack, then the README's uninstall line.
  uninstall=$(grep -m 1 '^xargs .*install_manifest\.txt *# uninstall$' "$root/README.md" |
    sed 's/ *# uninstall$//')
  if [ -z "$uninstall" ]; then
    fail "no uninstall line in the README"
    continue
  fi
  prefix=$work/$name/uninstall
  cmake --install "$build" --prefix "$prefix" >/dev/null ||
    { fail "$name: cmake --install failed"; continue; }
  (cd "$build" && cpack -B "$work/$name/cpack" >"$work/$name/cpack.log" 2>&1) ||
    { cat "$work/$name/cpack.log"; fail "$name: cpack failed"; continue; }
  # The paths as written (prefix/./file where the destination is ".").
  listed=$(xargs -r -d '\n' realpath -m -s -- <"$build/install_manifest.txt" | sort)
  check "$name: after cpack, install_manifest.txt lists the prefix's files" \
    "$listed" "$(find "$prefix" -type f | sort)"
  # Run only a line whose every path lies in the prefix, whatever the check
  # above found: a faulty manifest may list the machine's own /usr.
  if grep -qv "^$prefix/" <<<"$listed"; then
    fail "$name: the manifest lists files outside the prefix; the uninstall line was not run"
    continue
  fi
  (cd "$root" && bash -c "${uninstall//build\/release/$build}") ||
    fail "$name: the uninstall line failed"
  check "$name: the uninstall line leaves no file in the prefix" \
    "$(find "$prefix" -type f)" ""
done

# The library's .debs as a user installs them: into this machine, with
# dpkg, and removed again.
# needs NAME PROGRAM EXPECTED: whether PROGRAM loads the shared library.
needs() {
  local got=no
  readelf -d "$2" | grep -q "(NEEDED).*\[libvorlamint\.so\.$major\]" && got=yes
  check "$1: needs libvorlamint.so.$major" "$got" "$3"
}
installed_test() {
  local package tree=$work/installed triplet
  triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  for package in "$library" libvorlamint-dev; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q ' installed$'; then
      fail "$package is installed on this machine already; the .debs were not installed"
      return
    fi
  done
  mkdir -p "$tree"
  installed_here=(libvorlamint-dev "$library")
  if ! dpkg -i "$native_runtime" "$native_dev" >"$tree/dpkg.log" 2>&1; then
    cat "$tree/dpkg.log"
    fail "dpkg -i $(basename "$native_runtime") $(basename "$native_dev")"
    return
  fi
  # What the machine has, and nothing from the caller's environment.
  unset CMAKE_PREFIX_PATH PKG_CONFIG_PATH PKG_CONFIG_LIBDIR LD_LIBRARY_PATH
  local consumer=$root/tests/packaging/consumer program
  if cmake -S "$consumer" -B "$tree/consumer" -DCMAKE_BUILD_TYPE=Release >"$tree/log" 2>&1 &&
    cmake --build "$tree/consumer" >>"$tree/log" 2>&1; then
    for program in c_user cpp_user; do
      run_on_page "installed, find_package, $program" "$tree/consumer/$program"
      needs "installed, find_package, $program" "$tree/consumer/$program" yes
    done
  else
    cat "$tree/log"
    fail "installed: the consumer did not build with find_package"
  fi
  check "installed: vorlamint.pc's libdir" \
    "$(realpath -m "$(pkg-config --variable=libdir vorlamint)")" "/usr/lib/$triplet"
  # shellcheck disable=SC2046 # the flags are words
  if cc -o "$tree/c_pc" "$consumer/main.c" $(pkg-config --cflags --libs vorlamint) &&
    c++ -std=c++17 -o "$tree/cpp_pc" "$consumer/main.cpp" \
      $(pkg-config --cflags --libs vorlamint); then
    run_on_page "installed, pkg-config, C" "$tree/c_pc"
    needs "installed, pkg-config, C" "$tree/c_pc" yes
    run_on_page "installed, pkg-config, C++" "$tree/cpp_pc"
    needs "installed, pkg-config, C++" "$tree/cpp_pc" yes
  else
    fail "installed: the consumer did not build with pkg-config"
  fi
  # A static link, of the C library and the C++ runtime too: the static
  # library, with what pkg-config --static adds for it.
  # shellcheck disable=SC2046 # the flags are words
  if cc -static -o "$tree/c_pc_static" "$consumer/main.c" \
    $(pkg-config --static --cflags --libs vorlamint); then
    run_on_page "installed, pkg-config --static" "$tree/c_pc_static"
    needs "installed, pkg-config --static" "$tree/c_pc_static" no
  else
    fail "installed: the consumer did not build with pkg-config --static"
  fi

  if dpkg -r "${installed_here[@]}" >"$tree/dpkg.log" 2>&1; then
    installed_here=()
  else
    cat "$tree/dpkg.log"
    fail "dpkg -r ${installed_here[*]}"
  fi
  check "installed: the packages are removed, and their files" \
    "$(dpkg-query -W -f='${Status}\n' "$library" libvorlamint-dev 2>/dev/null | grep ' installed$'
      ls -d /usr/include/vorlamint /usr/lib/"$triplet"/libvorlamint* \
        /usr/lib/"$triplet"/cmake/vorlamint /usr/lib/"$triplet"/pkgconfig/vorlamint.pc 2>/dev/null)" ""
}
if [ -z "$native_runtime" ]; then
  :
elif [ "$(id -u)" != 0 ]; then
  skip "installing the library's .debs needs root"
else
  installed_test
fi

finish
