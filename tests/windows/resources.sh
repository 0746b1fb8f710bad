# Checks the resources of the built Vorlamint.exe: the version resource that
# Explorer's Details tab shows, and the application manifest that makes the
# program long-path aware. Wine ignores both, so they are read from the file.
#
#   bash resources.sh EXE WINDRES OBJDUMP VERSION
set -u
exe=$1 windres=$2 objdump=$3 version=$4
failed=0
fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}

"$objdump" -h "$exe" | grep -q ' \.rsrc ' || fail "no .rsrc section"

rc=$("$windres" -i "$exe" -O rc) || { echo "FAIL: $windres cannot read $exe"; exit 1; }
IFS=. read -r major minor patch <<<"$version"
expected=(
  "FILEVERSION $major, $minor, $patch, 0"
  "PRODUCTVERSION $major, $minor, $patch, 0"
  'VALUE "ProductName", "Vorlamint"'
  "VALUE \"ProductVersion\", \"$version\""
  "VALUE \"FileVersion\", \"$version\""
  'VALUE "FileDescription", "Compacts an HTML file into a single line"'
  'VALUE "OriginalFilename", "Vorlamint.exe"'
  'VALUE "Translation", 0x409, 1200'
  # The manifest: resource 1 of type 24 (RT_MANIFEST), the one a process
  # is started with.
  '1 24 /* RT_MANIFEST */'
  '<longPathAware xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">true</longPathAware>'
  '<requestedExecutionLevel level=""asInvoker"" uiAccess=""false""/>'
)
for line in "${expected[@]}"; do
  grep -qF -- "$line" <<<"$rc" || fail "missing: $line"
done
# One manifest only: a second one (say, a toolchain's default) would make
# the choice between them the loader's.
count=$(grep -c 'RT_MANIFEST' <<<"$rc")
[ "$count" = 1 ] || fail "$count manifests"

echo "$((${#expected[@]} + 2 - failed)) passed, $failed failed"
[ "$failed" = 0 ]
