#!/usr/bin/env bash
# Kills `fmradio scan` with SIGKILL at random moments of its walk and of its storing, again and
# again, and checks after each kill that the channel list is the one from before the scan or a
# complete one as a scan that runs to its end stores it, never a mix. A scene with two generated
# stations (one inside the part walked, one outside) plays on the replay device as fast as it
# goes; the folder starts each run with three channels, one of them inside the part walked.
#
#   bash scripts/scan-kill-loop.sh [BUILD_DIR] [RUNS]      (default build/release, 200 runs)
#
# Prints one line per run (the moment of the kill and which list it left) and a summary; fails
# when a run left a partial or unreadable list.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-200}
fmradio=$build/host/fmradio/fmradio
fmgen=$build/tools/fmgen/fmgen
work=$(mktemp -d "${TMPDIR:-/tmp}/scan-kill-loop-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$fmgen" -o "$work/inside.cu8" -s 2 --ps INSIDE --tone 1000:0.3 >/dev/null
"$fmgen" -o "$work/outside.cu8" -s 2 --ps OUTSIDE --tone 1000:0.3 >/dev/null
cat >"$work/scene.json" <<EOF
{"dongles": ["Generic RTL2832U OEM"], "noise_floor_db": -60,
 "stations": [{"frequency": 101.3e6, "file": "$work/inside.cu8"},
              {"frequency": 106.0e6, "file": "$work/outside.cu8"}]}
EOF
old='<radio><devices><device><index>0</index></device></devices><uniqueid><next>4</next></uniqueid><channels>
<channel><uniqueid>1</uniqueid><freq>88100000.000000</freq><name>One</name><icon></icon></channel>
<channel><uniqueid>2</uniqueid><freq>101000000.000000</freq><name>Two</name><icon></icon></channel>
<channel><uniqueid>3</uniqueid><freq>106500000.000000</freq><name>Three</name><icon></icon></channel>
</channels></radio>'
scan=(scan --yes --from 100.5 --to 102)

# The names and frequencies `list --json` shows, one line each.
listed() { "$fmradio" --config "$1" list --json | python3 -c '
import json, sys
for line in sys.stdin:
    c = json.loads(line)
    print(c["name"], round(c["frequency_mhz"], 1))'; }

# Whether a list is one a complete scan stores: the channels outside the part walked as they
# were, then the stations found inside it (their RDS names may differ from run to run), and none
# of the old channels inside it.
is_new() {
  python3 - "$1" <<'PY'
import sys
lines = sys.argv[1].splitlines()
outside = ["One 88.1", "Three 106.5"]
stations = lines[len(outside):]
ok = lines[:len(outside)] == outside and len(stations) >= 1 and all(
    100.45 <= float(line.rsplit(" ", 1)[1]) < 102.05 for line in stations) and "Two 101.0" not in lines
sys.exit(0 if ok else 1)
PY
}

fresh() {
  rm -rf "$work/config"
  mkdir "$work/config"
  printf '%s\n' "$old" >"$work/config/PVRFMRadioAddonSettings.xml"
}

# The two lists a run may leave, and how long a whole run takes.
fresh
before=$(listed "$work/config")
start=$(date +%s%N)
"$fmradio" --config "$work/config" --scene "$work/scene.json" --speed 0 "${scan[@]}" >/dev/null 2>&1
whole_ms=$((($(date +%s%N) - start) / 1000000))
after=$(listed "$work/config")
if [ "$before" = "$after" ] || ! is_new "$after"; then
  printf 'the complete scan did not store the station:\n%s\n' "$after" >&2
  exit 1
fi
printf 'before:\n%s\nafter a whole scan (%d ms):\n%s\n\n' "$before" "$whole_ms" "$after"

old_count=0
new_count=0
bad=0
for run in $(seq 1 "$runs"); do
  fresh
  out=$work/out.txt
  : >"$out"
  "$fmradio" --config "$work/config" --scene "$work/scene.json" --speed 0 "${scan[@]}" \
    >"$out" 2>&1 &
  pid=$!
  if ((run % 3 == 0)); then
    # While it stores: 0 to 150 ms after it told the stations found, every other such run in
    # the first 5 ms (the store itself takes a few).
    delay_ms=$((run % 2 ? RANDOM % 6 : RANDOM % 151))
    while ! grep -q 'stations found' "$out" && kill -0 "$pid" 2>/dev/null; do
      sleep 0.001
    done
    moment="$(printf '%3d ms after the stations found' "$delay_ms")"
  else
    # Anywhere in the walk.
    delay_ms=$((RANDOM % (whole_ms + 1)))
    moment="$(printf '%4d ms after the start' "$delay_ms")"
  fi
  sleep "$((delay_ms / 1000)).$(printf '%03d' $((delay_ms % 1000)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  now=$(listed "$work/config" 2>&1 || echo "(unreadable)")
  if [ "$now" = "$before" ]; then
    result=old
    old_count=$((old_count + 1))
  elif is_new "$now"; then
    result=new
    new_count=$((new_count + 1))
  else
    result=PARTIAL
    bad=$((bad + 1))
    printf 'run %d left:\n%s\n' "$run" "$now" >&2
  fi
  printf 'run %3d  killed %s: %s list\n' "$run" "$moment" "$result"
done
printf '\n%d runs: %d old lists, %d new lists, %d partial\n' "$runs" "$old_count" "$new_count" "$bad"
[ "$bad" -eq 0 ]
