#!/usr/bin/env bash
# A kernel's object defines no function that another object may define too
# (a weak symbol: an inline function of a header, a template's instance):
# the linker keeps one copy of such a function for the whole program, and
# if it were the copy built for a kernel's instruction set, a processor
# without it would run it.
#
#   shared_code.sh NM 'OBJECT;OBJECT;...'   (a target's objects; the kernels'
#                                            are those under kernels/ but the
#                                            portable one)
set -u
nm=$1
IFS=';' read -r -a objects <<<"$2"
checked=0
failed=0
for object in "${objects[@]}"; do
  case $object in
    */kernels/portable.cpp.o*) continue ;;
    */kernels/*) ;;
    *) continue ;;
  esac
  checked=$((checked + 1))
  shared=$("$nm" --defined-only -C "$object" | awk '$2 == "W" || $2 == "w"')
  if [ -n "$shared" ]; then
    echo "FAIL: ${object##*/} defines functions other objects may share:"
    echo "$shared" | head -10
    failed=$((failed + 1))
  fi
done
echo "$checked kernel objects checked, $failed failed"
[ "$checked" -gt 0 ] && [ "$failed" = 0 ]
