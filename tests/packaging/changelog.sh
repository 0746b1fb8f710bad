# Checks the Debian changelog made from CHANGELOG.md: the entry format, the
# dates (against date(1)), and that the project's own CHANGELOG.md gives a
# changelog whose newest entry is the project's version.
#
#   bash changelog.sh CMAKE SCRIPT CHANGELOG VERSION
set -u
cmake=$1 script=$2 changelog=$3 version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../lib/checks.sh"
convert() {  # convert IN OUT
  "$cmake" -DIN="$1" -DOUT="$2" -DPACKAGE=pkg "-DMAINTAINER=A B <a@b.example>" \
    -P "$script"
}

cat >"$work/CHANGELOG.md" <<'TEXT'
# Changes

Text before the first entry is left out.
- so is this list

## 1.1.0 (2024-02-29)

- Two items, the first
  continued on a second line.
- The second.

## 1.0.0 (2023-01-01)

- One.
TEXT
convert "$work/CHANGELOG.md" "$work/changelog"
check "entries" "$(cat "$work/changelog")" "pkg (1.1.0) unstable; urgency=medium

  * Two items, the first
    continued on a second line.
  * The second.

 -- A B <a@b.example>  Thu, 29 Feb 2024 12:00:00 +0000

pkg (1.0.0) unstable; urgency=medium

  * One.

 -- A B <a@b.example>  Sun, 01 Jan 2023 12:00:00 +0000"

for day in 1970-01-01 1999-12-31 2000-02-29 2000-03-01 2026-12-13 2100-02-28 \
  2100-03-01; do
  printf '## 1 (%s)\n- x\n' "$day" >"$work/one.md"
  convert "$work/one.md" "$work/one"
  check "date of $day" "$(sed -n 's/^ -- .*>  //p' "$work/one")" \
    "$(date -u -R -d "$day 12:00")"
done

printf '# Changes\n\nNothing yet.\n' >"$work/none.md"
convert "$work/none.md" "$work/none" 2>/dev/null
check "no entry is an error" "$?" 1

convert "$changelog" "$work/project"
if command -v dpkg-parsechangelog >/dev/null; then
  check "the newest entry is the project's version" \
    "$(dpkg-parsechangelog -l "$work/project" -S Version)" "$version"
else
  check "the newest entry is the project's version" \
    "$(sed -n '1s/^pkg (\([^)]*\)).*/\1/p' "$work/project")" "$version"
fi

finish
