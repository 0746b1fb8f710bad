# The outputs that are written into rather than replaced: in place (a file
# with other hard links, or one whose folder refuses new files) and by a
# copy (a file that cannot be replaced: one mounted over another, one in an
# append-only folder, one whose attributes a new file cannot get, another
# user's file in a sticky folder). Nothing touches such an output before
# everything needed to finish is in hand, so whatever fails first leaves it
# as it was, byte for byte; a copy that fails midway all the same says so
# and keeps the complete result in a file beside it. Also: the names of the
# process's own descriptors spelt with "..", links on the way to the output,
# and a folder whose path is almost as long as a path may be.

# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail

# As root, the group runs in a mount namespace of its own, which takes every
# file system mounted below away when it ends.
if [ $# = 1 ] && [ "$(id -u)" = 0 ] && [ -z "${VORLAMINT_OWN_MOUNTS-}" ] &&
  unshare -m true 2>/dev/null; then
  VORLAMINT_OWN_MOUNTS=1 exec unshare -m bash "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"

if [ $native = 0 ]; then
  skip "links, descriptors, mounts and users: POSIX only"
  finish
fi

put in.htm '  <p>a</p>\n  <!-- c -->\n'
printf '<p>a</p>' >in.want
# A result of about 600 KB, and one of 6 MB, more than waits in memory.
seq 50000 | sed 's|.*|  <p>&</p>|' >mid.htm
sed 's/^ *//' mid.htm | tr -d '\n' >mid.want
head -c 6000000 /dev/zero | tr '\0' x >big.htm
cp big.htm big.want
old='old, and longer than the result'
nobody=65534

# expect_result NAME FILE WANT: FILE holds exactly what the file WANT holds.
expect_result() {
  if cmp -s "$2" "$3"; then
    passed=$((passed + 1))
  else
    fail "$1: $2 does not hold the result ($(head -c 40 "$2" | cat -A))"
  fi
}

# expect_true NAME MESSAGE COMMAND...: COMMAND succeeds, else fails with
# MESSAGE.
expect_true() {
  local name=$1 message=$2
  shift 2
  if "$@"; then
    passed=$((passed + 1))
  else
    fail "$name: $message"
  fi
}

# no_temp NAME FOLDER...: no temporary file (.NAME.XXXXXX) in the folders.
no_temp() {
  local name=$1 stray
  shift
  stray=$(find "$@" -maxdepth 1 -name '.*.??????' | head -3)
  if [ -n "$stray" ]; then
    fail "$name: left $stray"
  else
    passed=$((passed + 1))
  fi
}

# --- A descriptor name spelt with "..", with that descriptor closed (the
# other spellings are in kinds.sh's table of descriptors).
put out.htm "$old"
"${tool[@]}" /dev/fd/../fd/0 out.htm <&- >"$work/.out" 2>"$work/.err"
status=$?
expect "closed standard input as /dev/fd/../fd/0" 1 \
  "can't open /dev/fd/../fd/0\n"
expect_bytes "closed standard input as /dev/fd/../fd/0: output untouched" \
  out.htm "$old"

# --- A folder whose absolute path is 4,085 bytes long, so that no file in
# it has an absolute path the system takes (at most 4,095 bytes), with a
# relative link in it: reached from inside and from outside. Each case: a
# shell command with TOOL for the tool and DEEP for the folder's path from
# here.
deep=$PWD
while [ $((${#deep} + 201)) -lt 3900 ]; do
  deep=$deep/$(printf 'd%.0s' $(seq 200))
done
deep=$deep/$(printf 'e%.0s' $(seq $((4085 - ${#deep} - 1))))
mkdir -p "$deep"
deep=${deep#"$PWD"/}
cp in.htm "$deep/in.htm"
ln -s target.htm "$deep/link.htm"
ln -s "$deep" short  # for the checks and their messages
while IFS='#' read -r name command; do
  [ -n "$name" ] || continue
  put short/target.htm "$old"
  TOOL="${tool[*]}" DEEP=$deep bash -c "$command" </dev/null \
    >"$work/.out" 2>"$work/.err"
  status=$?
  expect "$name" 0 ''
  expect_result "$name" short/target.htm in.want
  expect_true "$name" "link.htm is no longer a link" test -L short/link.htm
  no_temp "$name" short/
done <<'CASES'
a link at 4,085 bytes, from inside#cd "$DEEP" && $TOOL in.htm link.htm
a link at 4,085 bytes, in place, from inside#cd "$DEEP" && cp in.htm target.htm && $TOOL link.htm
a link at 4,085 bytes, from outside#$TOOL in.htm "$DEEP/link.htm"
a link at 4,085 bytes, to a hard-linked file#ln -f "$DEEP/target.htm" hard.htm && $TOOL in.htm "$DEEP/link.htm"
CASES

# --- The rest mounts file systems and changes owners.
mkdir probe
if [ "$(id -u)" != 0 ] || [ -z "${VORLAMINT_OWN_MOUNTS-}" ] ||
  ! mount -t tmpfs -o size=64k tmpfs probe 2>/dev/null; then
  skip "in place and copies that fail: need root, mount namespaces and tmpfs"
  finish
fi
# Append-only and immutable folders need chattr and a tmpfs that takes
# those flags.
chattr_ok=0
chattr +a probe 2>/dev/null && chattr -a probe && chattr_ok=1
umount probe
rmdir probe

# undo_mounts: takes away every file system mounted under the work folder.
undo_mounts() {
  local at
  awk -v w="$work/" 'index($2, w) == 1 { print $2 }' /proc/self/mounts |
    sort -r | while read -r at; do
    umount "$at"
  done
}
trap 'undo_mounts; rm -rf "$work"' EXIT

# folder FOLDER SIZE MODE [OPTIONS]: FOLDER, new and empty, with MODE: on a
# tmpfs of SIZE of its own, mounted with any further OPTIONS, or with SIZE
# "-" on the work folder's own file system.
folder() {
  if [ "$2" = - ]; then
    mkdir -m "$3" "$1"
  else
    mkdir -p "$1" && mount -t tmpfs -o "size=$2,mode=$3${4:+,$4}" tmpfs "$1"
  fi
}

chmod 755 "$work"
chmod 644 ./*.htm
as_user=1
if ! command -v setpriv >/dev/null ||
  ! setpriv --reuid=$nobody --regid=$nobody --clear-groups \
    test -x "${tool[-1]}"; then
  as_user=0
fi

# Where the ftruncate that cuts off the old content is made to fail (EIO),
# writing into an output fails midway, after it was written into: no other
# failure comes that late.
midway=0
if command -v python3 >/dev/null &&
  python3 "$here/truncate_fails.py" true 2>/dev/null &&
  : >"$work/.probe" &&
  ! python3 "$here/truncate_fails.py" truncate -s 0 "$work/.probe" 2>/dev/null; then
  midway=1
fi

# The address space a run needs to replace a file, found by bisection: a
# copy needs a buffer more, so a limit a little above this fails there.
as_limit=
if [ $emulated = 1 ] || [ "${VORLAMINT_SANITIZED:-0}" = 1 ]; then
  :
else
  low=1024 high=262144  # KiB
  while [ $((high - low)) -gt 8 ]; do
    mid=$(((low + high) / 2))
    put plain.htm "$old"
    if prlimit --as=$((mid * 1024)) "${tool[@]}" in.htm plain.htm \
      </dev/null >/dev/null 2>&1; then
      high=$mid
    else
      low=$mid
    fi
  done
  [ $high -lt 262144 ] && as_limit=$(((high + 64) * 1024))
fi

# The output of each way: WAY/out.htm, holding $old, on a tmpfs of its own.
#   links    in place: it has a second name, WAY/other.htm
#   shut     in place: user nobody's file, in a folder nobody may not write
#   mounted  copied into: WAY.src/out.htm mounted over it, so the rename of
#            a new file over it fails (EBUSY)
#   append   copied into: its folder is append-only, which keeps every name
#   xattr    copied into: an attribute of 900 bytes, for which the file
#            system has no room on a new file (its inode space is used up)
#   sticky   copied into: root's file, which anyone may write, in a sticky
#            folder; run by nobody, who may not replace it
#   plain    replaced
# set_up WAY SIZE: makes it, with SIZE of room for the file itself ("-":
# on the work folder's own file system).
attribute=$(head -c 900 /dev/zero | tr '\0' v)
set_up() {
  local way=$1 size=$2
  undo_mounts
  rm -rf "$way" "$way.src"
  case $way in
    mounted)
      folder mounted 8m 755
      folder mounted.src "$size" 755
      put mounted.src/out.htm "$old"
      : >mounted/out.htm
      mount --bind mounted.src/out.htm mounted/out.htm
      ;;
    sticky) folder sticky "$size" 1777 ;;
    xattr) folder xattr "$size" 755 nr_inodes=4 ;;
    *) folder "$way" "$size" 755 ;;
  esac
  [ -f "$way/out.htm" ] || put "$way/out.htm" "$old"
  case $way in
    links) ln "$way/out.htm" "$way/other.htm" ;;
    shut) chown $nobody:$nobody "$way/out.htm" ;;
    append) chattr +a "$way" ;;
    xattr) setfattr -n user.big -v "$attribute" "$way/out.htm" ;;
    sticky) chmod 666 "$way/out.htm" ;;
  esac
}

# The attribute case needs a tmpfs that limits the room for attributes.
xattr_ok=0
set_up xattr 1m
if [ "$(getfattr --only-values -n user.big xattr/out.htm 2>/dev/null)" = \
  "$attribute" ]; then
  : >xattr/probe
  setfattr -n user.big -v "$attribute" xattr/probe 2>/dev/null || xattr_ok=1
fi

# attempt WAY FAILURE INPUT: runs the tool on INPUT into WAY/out.htm, as
# the way's user, with FAILURE arranged; keeps its status and messages.
#   none     nothing fails
#   memory   the address space is too small for a copy's buffer
#   room     the output's file system has too little room for the result
#   spill    the result waits beyond memory, and /tmp has room for the
#            first 4 MiB of it, not for the rest
#   fsize    a file-size limit below the result (and above the old file)
#   midway   the last step of writing into the output fails
attempt() {
  local way=$1 failure=$2 input=$3 run=("${tool[@]}")
  [ "$failure" = spill ] && run=(/proc/self/fd/9)
  case $failure in
    memory) run=(prlimit --as="$as_limit" "${run[@]}") ;;
    fsize) run=(prlimit --fsize=65536 "${run[@]}") ;;
  esac
  case $way in
    shut | sticky)
      run=(setpriv --reuid="$nobody" --regid="$nobody" --clear-groups "${run[@]}")
      ;;
  esac
  case $failure in
    midway) run=(python3 "$here/truncate_fails.py" "${run[@]}") ;;
    spill)
      # The tool is opened before /tmp, where it may lie, is covered.
      # shellcheck disable=SC2016 # the inner shell expands its own arguments
      run=(unshare -m sh -c 'exec 9<"$1"; shift
        mount -t tmpfs -o size=5m,mode=1777 tmpfs /tmp && exec "$@"' \
        sh "${tool[0]}" "${run[@]}")
      ;;
  esac
  "${run[@]}" "$input" "$way/out.htm" </dev/null >"$work/.out" 2>"$work/.err"
  status=$?
}

# Each failure, for each way it applies to: the status and messages. KEPT
# stands for the file the complete result was kept in, which must be said;
# KEPT? for one that may be said, where the output is untouched otherwise.
# A result written in place waits in memory and /tmp (spill) and needs no
# buffer to be copied with; one copied in waits in the temporary file beside
# the output and is copied through a buffer (memory). Beside a file in a
# folder that refuses new files no result can be kept: it is kept in /tmp.
# way | failure | room for the file | status | message
while IFS='|' read -r way failure size want_status message; do
  [ -n "$way" ] || continue
  name="$way, $failure"
  case $way:$failure in
    shut:* | sticky:*) [ $as_user = 1 ] ||
      { skip "$name: the tool is out of reach of user $nobody"; continue; } ;;&
    xattr:*) [ $xattr_ok = 1 ] ||
      { skip "$name: no tmpfs that limits the room for attributes"; continue; } ;;&
    append:*) [ $chattr_ok = 1 ] ||
      { skip "$name: no append-only folders on tmpfs"; continue; } ;;&
    *:memory) [ -n "$as_limit" ] ||
      { skip "$name: address space limits do not apply here"; continue; } ;;
    *:midway) [ $midway = 1 ] ||
      { skip "$name: needs python3 and seccomp"; continue; } ;;
  esac
  input=in
  case $failure in
    room | fsize) input=mid ;;
    spill) input=big ;;
  esac
  set_up "$way" "$size"
  inode=$(stat -c %i "$way/out.htm")
  attempt "$way" "$failure" "$input.htm"
  kept=$(sed -n 's/^result kept in //p' "$work/.err")
  case $message in
    *KEPT\?) [ -n "$kept" ] && message=${message%\?} || message=${message%\\nKEPT\?} ;;
  esac
  message=${message/KEPT/result kept in $kept}
  expect "$name" "$want_status" "${message:+$message\n}"
  if [ -z "$kept" ] && [[ $message == *"result kept in " ]]; then
    fail "$name: no result kept"
  elif [ -n "$kept" ]; then
    # The journal: an absolute path beside the output, or, where its folder
    # takes no new file (no permission, no inode left) or keeps every name,
    # in the system's folder for temporary files, named after the output's
    # identity.
    identity=$(stat -c '%d %i' "$way/out.htm")
    # shellcheck disable=SC2086 # two numbers
    journal=$(printf '/tmp/vorlamint-journal.%x.%x' $identity)
    case $way in
      shut | append | xattr) ;;
      *) journal=$(cd "$way" && pwd -P)/.out.htm.vorlamint-journal ;;
    esac
    [ "$kept" = "$journal" ] && passed=$((passed + 1)) ||
      fail "$name: result kept in $kept, not in $journal"
    # The next run finishes the copy, and writes its own result.
    attempt "$way" none "$input.htm"
    expect "$name: the next run" 0 "finished an interrupted copy into $way/out.htm\n"
    expect_result "$name: the next run" "$way/out.htm" "$input.want"
    expect_absent "$name: the journal, once finished" "$kept"
    rm -f "$kept"
  elif [ "$want_status" = 0 ]; then
    expect_result "$name" "$way/out.htm" "$input.want"
  else
    expect_bytes "$name: output untouched" "$way/out.htm" "$old"
  fi
  [ "$(stat -c %i "$way/out.htm")" = "$inode" ] && passed=$((passed + 1)) ||
    fail "$name: the output was replaced"
  case $way in
    links) expect_same "$name: the other name" links/other.htm links/out.htm ;;
    xattr)
      [ "$(getfattr --only-values -n user.big xattr/out.htm 2>/dev/null)" = \
        "$attribute" ] &&
        passed=$((passed + 1)) || fail "$name: the attribute was lost"
      ;;
  esac
  folders=("$way")
  [ "$way" = mounted ] && folders+=(mounted.src)
  no_temp "$name" "${folders[@]}"
done <<'CASES'
links|none|8m|0|
links|spill|8m|1|not enough memory for big.htm
links|room|512k|255|can't write links/out.htm
links|fsize|-|255|can't write links/out.htm\nKEPT?
links|midway|8m|255|can't write links/out.htm\nKEPT
shut|none|8m|0|
shut|spill|8m|1|not enough memory for big.htm
shut|room|512k|255|can't write shut/out.htm
shut|fsize|-|255|can't write shut/out.htm
shut|midway|8m|255|can't write shut/out.htm\nKEPT
mounted|none|8m|0|
mounted|memory|8m|1|not enough memory for in.htm
mounted|room|512k|255|can't write mounted/out.htm
mounted|fsize|-|255|can't write mounted/out.htm\nKEPT?
mounted|midway|8m|255|can't write mounted/out.htm\nKEPT
append|none|8m|0|
append|memory|8m|1|not enough memory for in.htm
append|room|1m|255|can't write append/out.htm
append|fsize|8m|255|can't write append/out.htm\nKEPT?
append|midway|8m|255|can't write append/out.htm\nKEPT
xattr|none|1m|0|
xattr|memory|1m|1|not enough memory for in.htm
xattr|room|1m|255|can't write xattr/out.htm
xattr|fsize|1m|255|can't write xattr/out.htm\nKEPT?
xattr|midway|1m|255|can't write xattr/out.htm\nKEPT
sticky|none|8m|0|
sticky|memory|8m|1|not enough memory for in.htm
sticky|room|1m|255|can't write sticky/out.htm
sticky|fsize|-|255|can't write sticky/out.htm\nKEPT?
sticky|midway|8m|255|can't write sticky/out.htm\nKEPT
CASES
undo_mounts

# --- A folder that stops taking new names, or any names, while the tool
# runs: the result is copied in and no temporary name is left. The tool waits
# on a FIFO input until its temporary file exists; then the folder changes.
# has_temp: the tool, running as $pid, has its unnamed temporary file open.
has_temp() {
  # shellcheck disable=SC2010 # ls -l shows where each descriptor leads
  ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "$work/changed/#.*(deleted)"
}
# change | user
mkfifo feed
while IFS='|' read -r change user; do
  [ -n "$change" ] || continue
  name="folder changed by $change while running"
  if [ "$user" = nobody ] && [ $as_user = 0 ]; then
    skip "$name: the tool is out of reach of user $nobody"
    continue
  elif [[ $change == chattr* ]] && [ $chattr_ok = 0 ]; then
    skip "$name: no append-only or immutable folders on tmpfs"
    continue
  fi
  folder changed 8m 755
  put changed/out.htm "$old"
  run=("${tool[@]}")
  if [ "$user" = nobody ]; then
    chown $nobody:$nobody changed changed/out.htm
    run=(setpriv --reuid="$nobody" --regid="$nobody" --clear-groups "${run[@]}")
  fi
  inode=$(stat -c %i changed/out.htm)
  "${run[@]}" feed changed/out.htm </dev/null >"$work/.out" 2>"$work/.err" &
  pid=$!
  exec 3>feed
  printf '  <p>a</p>\n' >&3
  for _ in $(seq 200); do
    has_temp && break
    sleep 0.05
  done
  has_temp || fail "$name: no temporary file while running"
  $change changed
  printf '  <!-- c -->\n' >&3
  exec 3>&-
  wait $pid
  status=$?
  expect "$name" 0 ''
  expect_result "$name" changed/out.htm in.want
  [ "$(stat -c %i changed/out.htm)" = "$inode" ] && passed=$((passed + 1)) ||
    fail "$name: the output was replaced"
  no_temp "$name" changed
  chattr -a -i changed
  umount changed
done <<'CASES'
chattr +a|root
chattr +i|root
chmod 555|nobody
CASES

# --- File capabilities are kept however the file is written.
# way | how it is written
while IFS='|' read -r way how; do
  [ -n "$way" ] || continue
  name="capabilities, $how"
  if [ "$way" = append ] && [ $chattr_ok = 0 ]; then
    skip "$name: no append-only folders on tmpfs"
    continue
  fi
  set_up "$way" 8m
  if ! setcap cap_net_raw+ep "$way/out.htm" 2>/dev/null; then
    skip "$name: needs setcap and a file system that takes capabilities"
    continue
  fi
  caps=$(getcap "$way/out.htm")
  vm in.htm "$way/out.htm"
  expect "$name" 0 ''
  expect_result "$name" "$way/out.htm" in.want
  [ "$(getcap "$way/out.htm")" = "$caps" ] && passed=$((passed + 1)) ||
    fail "$name: capabilities became '$(getcap "$way/out.htm")'"
done <<'CASES'
plain|replaced
links|in place
mounted|copied into, the rename refused
append|copied into, in an append-only folder
CASES
undo_mounts

# --- A link to a folder, on the way to the output, in a sticky folder that
# anyone may write: followed when its owner is the user running the tool,
# refused when someone else planted it.
# owner of the link | status | message | what the file it leads to holds
mkdir shared real
chmod 1777 shared
ln -s ../real shared/site
while IFS='|' read -r owner want_status message want; do
  [ -n "$owner" ] || continue
  name="a link on the way, owned by $owner"
  put real/out.htm "$old"
  chown -h "$owner" shared/site
  vm in.htm shared/site/out.htm
  expect "$name" "$want_status" "$message"
  expect_bytes "$name" real/out.htm "$want"
  no_temp "$name" shared real
done <<CASES
$nobody|1|can't open shared/site/out.htm\n|$old
0|0||<p>a</p>
CASES

finish
