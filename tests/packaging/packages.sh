# Checks the packages that cpack made in build folders (scripts/release
# leaves each platform's in BUILD/packages):
# - each package holds exactly the files `cmake --install` installs;
# - each .deb's Architecture is its program's, and its Depends is what its
#   programs need: for the building machine's architecture what
#   dpkg-shlibdeps says (and cmake/deb_depends.cmake, which a cross build
#   uses, says the same), for another one what cmake/deb_depends.cmake
#   says, and no less than the highest C library version of a symbol that
#   the program takes;
# - cpack leaves the manifest of `cmake --install` alone: after an install
#   into a prefix and a cpack run, the README's uninstall line deletes the
#   prefix's files and nothing else.
#
#   bash packages.sh BUILD...
set -u
shopt -s nullglob
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() {  # check WHAT GOT EXPECTED
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    echo "FAIL: $1"
    diff <(echo "$3") <(echo "$2")
    failed=$((failed + 1))
  fi
}
fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}

# elf_files DIR: the ELF files under DIR, one a line.
elf_files() {
  find "$1" -type f -print0 | sort -z | while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] &&
      echo "$file"
  done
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

for build in "$@"; do
  build=$(cd "$build" && pwd)
  name=$(basename "$build")
  packages=("$build"/packages/*.tar.gz "$build"/packages/*.deb "$build"/packages/*.zip)
  [ ${#packages[@]} -gt 0 ] || { fail "$name: no packages in $build/packages"; continue; }

  # What `cmake --install` installs, as paths under the prefix.
  prefix=$work/$name/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null ||
    { fail "$name: cmake --install failed"; continue; }
  installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)

  for package in "${packages[@]}"; do
    file=$(basename "$package")
    unpacked=$work/$name/$file
    mkdir -p "$unpacked"
    case $package in
      *.deb)
        dpkg-deb -x "$package" "$unpacked"
        check "$file holds what cmake --install installs" \
          "$(cd "$unpacked/usr" && find . -type f | sed 's|^\./||' | sort)" "$installed"

        mapfile -t programs < <(elf_files "$unpacked")
        [ ${#programs[@]} -gt 0 ] || { fail "$file: no program"; continue; }
        machine=$(readelf -h "${programs[0]}" | sed -n 's/^ *Machine: *//p')
        case $machine in
          AArch64) arch=arm64 ;;
          "Advanced Micro Devices X86-64") arch=amd64 ;;
          *) arch="unknown machine $machine" ;;
        esac
        check "$file: Architecture" "$(dpkg-deb -f "$package" Architecture)" "$arch"

        depends=$(dpkg-deb -f "$package" Depends)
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
        check "$file holds what cmake --install installs" \
          "$(cd "$unpacked"/*/ && find . -type f | sed 's|^\./||' | sort)" "$installed"
        ;;
    esac
  done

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

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
