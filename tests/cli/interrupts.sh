# Interrupted by a signal, the tool leaves the output as it was and no
# temporary file, and the signal ends the process; while a hard-linked file
# is rewritten in place, only once the file is whole.
# shellcheck disable=SC2015 # X && passed=$((passed + 1)) || fail: only X can fail
. "$(dirname "$0")/../lib/cli.sh"

# stop PID SIGNAL: sends SIGNAL and waits for the process, killing it if
# it has not ended within ten seconds; sets status.
stop() {
  kill -"$2" "$1"
  local tries=0 state
  # A process that has ended stays a zombie (Z) until waited for.
  while [ $tries -lt 200 ]; do
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
    if [ -z "$state" ] || [ "$state" = Z ]; then break; fi
    sleep 0.05
    tries=$((tries + 1))
  done
  kill -KILL "$1" 2>/dev/null
  { wait "$1"; } 2>/dev/null
  status=$?
}

# interrupt SIGNAL NAME: starts the tool on a FIFO input that stays open,
# sends SIGNAL once its temporary file exists, and checks that the output
# keeps its old content and the temporary file is gone; sets status.
interrupt() {
  rm -f feed
  mkfifo feed
  put out.htm 'old'
  env --default-signal="$1" "${tool[@]}" feed out.htm 2>"$work/.err" </dev/null &
  local pid=$!
  exec 3>feed
  printf '  <p>partial' >&3
  for _ in $(seq 100); do
    has_temp "$pid" . && break
    sleep 0.05
  done
  has_temp "$pid" . || fail "$2: no temporary file while running"
  stop "$pid" "$1" 2>/dev/null
  exec 3>&-
  expect_bytes "$2: output untouched" out.htm 'old'
  no_temp "$2"
}

if [ $native = 0 ]; then
  # Under the emulator an interrupt arrives as Ctrl-C.
  interrupt INT Ctrl-C
  skip "POSIX signals: POSIX only"
  finish
fi

# Interrupted while waiting for its input.
for sig in TERM INT HUP QUIT USR1 USR2 ALRM XCPU VTALRM PROF; do
  interrupt "$sig" "SIG$sig"
  want=$((128 + $(kill -l "$sig")))
  [ "$status" = "$want" ] && passed=$((passed + 1)) ||
    fail "SIG$sig: exit status $status, expected $want"
done

# A signal while a hard-linked file is being rewritten in place takes
# effect only once the file is whole.
if command -v python3 >/dev/null; then
  got=$(python3 - "${tool[@]}" <<'PY'
import os, signal, subprocess, sys
with open("signalled.htm", "w") as f:
    f.write("".join("  <p>%d</p>\n" % i for i in range(1500000)))
os.link("signalled.htm", "signalled2.htm")
subprocess.run(sys.argv[1:] + ["signalled.htm", "signalled-result.htm"], check=True)
want = open("signalled-result.htm", "rb").read()
old = os.path.getsize("signalled.htm")
tool = subprocess.Popen(sys.argv[1:] + ["signalled.htm"])
while os.path.getsize("signalled.htm") == old and tool.poll() is None:
    pass
tool.send_signal(signal.SIGINT)
tool.wait()
print("whole" if open("signalled.htm", "rb").read() == want else "cut short")
PY
)
  [ "$got" = whole ] && passed=$((passed + 1)) ||
    fail "signal during an in-place rewrite: the file was $got"
else
  skip "signal during an in-place rewrite: needs python3"
fi

finish
