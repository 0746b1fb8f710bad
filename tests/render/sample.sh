# Sourced by the render test and the parser differential: the documentation
# trees that pages.txt names, and the program that compacts their copies.

# The package roots that pages.txt names.
declare -A roots=(
  [cmake]=/usr/share/doc/cmake-doc/html
  [python]=/usr/share/doc/python3.11/html
)
for root in "${roots[@]}"; do
  if [[ ! -d $root ]]; then
    echo "$root is missing: apt-get install cmake-doc python3.11-doc" >&2
    exit 2
  fi
done

# build_tool BUILD_FOLDER TARGET: builds TARGET and sets tool to its path.
build_tool() {
  nice -n 10 cmake --build "$1" --target "$2" -j2
  tool=$(find "$1" -maxdepth 2 -type f -name "$2" -perm -u+x | head -n 1)
  if [[ -z $tool ]]; then
    echo "$2 not found under $1" >&2
    exit 2
  fi
}
