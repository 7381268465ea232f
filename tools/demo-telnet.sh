#!/usr/bin/env bash
# Runs the demo questionnaire as a door for a telnet caller on a loopback port.
#
#   tools/demo-telnet.sh [build directory, default build] [port, default 2323]
#
# A door run needs the door file a BBS would write, so the demo is copied to a temporary
# directory with an SFDOORS.DAT for a caller at 38400 bps on COM1; the door then listens
# on 127.0.0.1 for one caller and this terminal is the sysop's console. The directory is
# kept afterwards so the capture file and the door file written back can be looked at.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
port="${2:-2323}"
case "$build" in
  /*) ;;
  *) build="$root/$build" ;;
esac
door="$build/polldor"
if [ ! -x "$door" ]; then
  echo "no program at $door (run make build first)" >&2
  exit 1
fi
case "$port" in
  '' | *[!0-9]*)
    echo "port must be a number: $port" >&2
    exit 2
    ;;
esac

dir="$(mktemp -d "${TMPDIR:-/tmp}/polldor-demo-telnet-XXXXXX")"
# Only the demo's own files: a capture file or CRC list from an earlier local run stays out.
for f in $(git -C "$root" ls-files examples/demo 2>/dev/null || true); do
  cp "$root/$f" "$dir/"
done
[ -f "$dir/POLLDOR.DAT" ] || cp "$root"/examples/demo/*.{INI,DAT,CFG,BBS,CLR} "$dir/"

# The door file, 33 lines ended by CR LF. Line 15 is the reference point of the time limit
# (seconds after midnight), so the caller's hour starts now.
now=$(( 10#$(date +%H) * 3600 + 10#$(date +%M) * 60 + 10#$(date +%S) ))
lines=(
  1              # user record number
  "Demo Caller"  # name
  "Demo Town"
  "555-0100"
  38400          # speed: above 0, a remote call
  1              # COM1
  0
  "$now"
  "Telnet demo"
  TRUE           # ANSI
  10             # security level
  0              # uploads
  0              # downloads
  60             # minutes allowed
  "$now"         # time reference
  0              # extra seconds
  ""
  ""
  TRUE           # XON/XOFF flow control
  0
  FALSE
  ""
  ""
  1              # node
  ""
  ""
  ""
  ""
  0              # upload K
  0              # download K
  "555-0199"
  "Demo node"
  0
)
: >"$dir/SFDOORS.DAT"
for l in "${lines[@]}"; do
  printf '%s\r\n' "$l" >>"$dir/SFDOORS.DAT"
done

cat <<EOF
polldor telnet demo in $dir

  The door now waits for one caller on 127.0.0.1:$port.
  In another terminal, answer it as the caller:

      telnet localhost $port

  This terminal is the sysop's console (Alt-F2 hangs up, F1 shows the keys).
  The answers go to $dir/POLLDOR.CAP.

EOF
if [ -t 0 ] && [ -t 1 ]; then
  # The console takes the whole screen once the door starts: leave the lines above readable.
  read -r -t 30 -p "Press Enter to start the door. " _ || true
fi
rc=0
(cd "$dir" && exec "$door" "/HLISTEN:$port") || rc=$?
echo "polldor ended with exit code $rc; its files are in $dir"
exit $rc
