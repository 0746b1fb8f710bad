# The outputs that are written into rather than replaced: in place (a file
# with other hard links, or one whose folder refuses new files) and by a
# copy (a file that cannot be replaced: one mounted over another, one in an
# append-only folder, one whose attributes a new file cannot get, another
# user's file in a sticky folder). Nothing touches such an output before
# everything needed to finish is in hand, so whatever fails first leaves it
# as it was, byte for byte; a copy that fails midway all the same says so
# and keeps the complete result in a file beside it. File capabilities are
# kept however the file is written.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
own_mounts=1
. "$(dirname "$0")/../lib/cli.sh"

if [ $native = 0 ]; then
  skip "mounts and users: POSIX only"
  finish
fi
need_mounts "outputs written into"

put in.htm '  <p>a</p>\n  <!-- c -->\n'
printf '<p>a</p>' >in.want
# A result of about 600 KB, and one of 6 MB, more than waits in memory.
seq 50000 | sed 's|.*|  <p>&</p>|' >mid.htm
sed 's/^ *//' mid.htm | tr -d '\n' >mid.want
head -c 6000000 /dev/zero | tr '\0' x >big.htm
cp big.htm big.want
old='old, and longer than the result'

chmod 755 "$work"
chmod 644 ./*.htm
as_user=1
nobody_can_run || as_user=0

# Where the ftruncate that cuts off the old content is made to fail (EIO),
# writing into an output fails midway, after it was written into: no other
# failure comes that late.
midway=1
can_fail_truncate || midway=0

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
      run=("${as_nobody[@]}" "${run[@]}")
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
    case $way in
      shut | append | xattr) journal=$(journal_in /tmp "$way/out.htm") ;;
      *) journal=$(cd "$way" && pwd -P)/$(journal_name out.htm) ;;
    esac
    [ "$kept" = "$journal" ] && passed=$((passed + 1)) ||
      fail "$name: result kept in $kept, not in $journal"
    # The next run finishes the copy, and writes its own result.
    attempt "$way" none "$input.htm"
    expect "$name: the next run" 0 "finished an interrupted copy into $way/out.htm\n"
    expect_same "$name: the next run" "$way/out.htm" "$input.want"
    expect_absent "$name: the journal, once finished" "$kept"
    rm -f "$kept"
  elif [ "$want_status" = 0 ]; then
    expect_same "$name" "$way/out.htm" "$input.want"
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
  run_tool in.htm "$way/out.htm"
  expect "$name" 0 ''
  expect_same "$name" "$way/out.htm" in.want
  [ "$(getcap "$way/out.htm")" = "$caps" ] && passed=$((passed + 1)) ||
    fail "$name: capabilities became '$(getcap "$way/out.htm")'"
done <<'CASES'
plain|replaced
links|in place
mounted|copied into, the rename refused
append|copied into, in an append-only folder
CASES
undo_mounts

# A file mounted on another is written into, and so is the file mounted.
put mounted.htm 'old, and longer than the result'
put source.htm 'old'
if mount --bind source.htm mounted.htm 2>/dev/null; then
  run_tool in.htm mounted.htm
  expect "mounted file" 0 ''
  expect_same "mounted file" mounted.htm in.want
  umount mounted.htm
  expect_same "mounted file: the file mounted" source.htm in.want
else
  skip "mounted file: mount --bind failed"
fi

finish
