#!/usr/bin/env bash
# Kills fmradio with SIGKILL at random moments of three kinds of run, again and again, and
# counts what each kill left behind:
#   1. decode onto existing files: --out, --rds and --rds-groups hold a good decode of another
#      recording; afterwards each must be that previous file or the complete new one (the same
#      recording gives the same files), never a partial file under the name;
#   2. decode into new files under the default name: afterwards no file or the complete one,
#      and the next run is never refused because a killed one left something in its way;
#   3. add --freq --name on a replay scene: afterwards the list as it was, or with the channel
#      under the name given, never under the name the tuner dialog gives it.
# The moments are spread evenly over 1.2 times a whole run of each kind.
#
#   bash scripts/file-kill-loop.sh [BUILD_DIR] [RUNS]      (default build/release, 200 runs each)
#   FMGEN=build/release/tools/fmgen/fmgen bash scripts/file-kill-loop.sh OTHER_BUILD   (an older
#   build without the generator)
#
# Prints a line per kind and a summary; fails when any kill destroyed a previous file, left a
# partial file under a final name, blocked the next run, or left a channel under the dialog's
# name.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-200}
fmradio=$build/host/fmradio/fmradio
fmgen=${FMGEN:-$build/tools/fmgen/fmgen}  # FMGEN: another build's generator
work=$(mktemp -d "${TMPDIR:-/tmp}/file-kill-loop-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$fmgen" -o "$work/station.cu8" -s 2 --ps STATION --tone 1000:0.3 >/dev/null
"$fmgen" -o "$work/other.cu8" -s 2 --ps OTHER --tone 440:0.3 >/dev/null
cat >"$work/scene.json" <<EOF
{"dongles": ["Generic RTL2832U OEM"], "noise_floor_db": -60,
 "stations": [{"frequency": 99.7e6, "file": "$work/station.cu8"}]}
EOF
mkdir "$work/out" "$work/new" "$work/config"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Sleeps a random time from 0 to 1.2 times `whole` milliseconds; prints it.
random_sleep() {
  local ms=$((RANDOM * 32768 + RANDOM))
  ms=$((ms % ($1 * 6 / 5 + 1)))
  sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
  echo "$ms"
}
# Runs a command in the background, kills it after a random part of `whole` ms.
kill_during() {
  local whole=$1
  shift
  "$@" >/dev/null 2>&1 &
  local pid=$!
  random_sleep "$whole" >/dev/null
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# --- 1. decode onto existing files -------------------------------------------------------------
decode_into() { # recording, folder
  "$fmradio" decode "$1" --rate 1e6 --center 100 --out "$2/audio.wav" --rds "$2/rds.json" \
    --rds-groups "$2/groups.txt"
}
mkdir "$work/complete" "$work/previous"
start=$(now_ms)
decode_into "$work/station.cu8" "$work/complete" >/dev/null 2>&1
whole=$(($(now_ms) - start))
decode_into "$work/other.cu8" "$work/previous" >/dev/null 2>&1
files=(audio.wav rds.json groups.txt)
destroyed=0
partial=0
replaced=0
for run in $(seq 1 "$runs"); do
  for f in "${files[@]}"; do cp "$work/previous/$f" "$work/out/$f"; done
  kill_during "$whole" decode_into "$work/station.cu8" "$work/out"
  for f in "${files[@]}"; do
    if cmp -s "$work/out/$f" "$work/previous/$f"; then
      :
    elif cmp -s "$work/out/$f" "$work/complete/$f"; then
      replaced=$((replaced + 1))
    elif [ -e "$work/out/$f" ]; then
      partial=$((partial + 1))
      destroyed=$((destroyed + 1))
      echo "run $run: $f is neither the previous nor the complete file" >&2
    else
      destroyed=$((destroyed + 1))
      echo "run $run: $f is gone" >&2
    fi
  done
done
leftovers=$(find "$work/out" -name '*.part-*' | wc -l)
decode_into "$work/station.cu8" "$work/out" >/dev/null 2>&1
after=$(find "$work/out" -name '*.part-*' | wc -l)
printf 'decode onto existing files: %d kills (a whole run %d ms), %d files: %d previous files destroyed, %d partial files under a final name, %d replaced whole; %d leftovers of killed runs, %d after the next run\n' \
  "$runs" "$whole" $((runs * 3)) "$destroyed" "$partial" "$replaced" "$leftovers" "$after"
bad=$((destroyed + partial + after))

# --- 2. decode into new files under the default name -----------------------------------------
cp "$work/station.cu8" "$work/new/station.cu8"
new_partial=0
new_complete=0
blocked=0
for run in $(seq 1 "$runs"); do
  kill_during "$whole" "$fmradio" decode "$work/new/station.cu8" --rate 1e6 --center 100
  if [ -e "$work/new/station.wav" ]; then
    if cmp -s "$work/new/station.wav" "$work/complete/audio.wav"; then
      new_complete=$((new_complete + 1))
    else
      new_partial=$((new_partial + 1))
      echo "run $run: station.wav is a partial file" >&2
    fi
    rm -f "$work/new/station.wav"
  fi
  # Every tenth kill, the next run must go through (nothing of the killed ones in its way).
  if ((run % 10 == 0)); then
    if ! "$fmradio" decode "$work/new/station.cu8" --rate 1e6 --center 100 >/dev/null 2>&1; then
      blocked=$((blocked + 1))
      echo "run $run: the next decode was refused" >&2
    fi
    rm -f "$work/new/station.wav"
  fi
done
printf 'decode into new files: %d kills: %d partial files under the final name, %d complete ones, %d next runs refused\n' \
  "$runs" "$new_partial" "$new_complete" "$blocked"
bad=$((bad + new_partial + blocked))

# --- 3. add --name -----------------------------------------------------------------------------
old='<radio><devices><device><index>0</index></device></devices><uniqueid><next>2</next></uniqueid><channels>
<channel><uniqueid>1</uniqueid><freq>88100000.000000</freq><name>One</name><icon></icon></channel>
</channels></radio>'
add=("$fmradio" --config "$work/config" --scene "$work/scene.json" --speed 0 add --freq 99.7 --name named)
printf '%s\n' "$old" >"$work/config/PVRFMRadioAddonSettings.xml"
start=$(now_ms)
"${add[@]}" >/dev/null 2>&1
whole=$(($(now_ms) - start))
listed() { "$fmradio" --config "$work/config" list --json 2>/dev/null | python3 -c '
import json, sys
print("|".join(json.loads(line)["name"] for line in sys.stdin))'; }
[ "$(listed)" = "One|named" ] || { echo "a whole named add did not store the name: $(listed)" >&2; exit 1; }
unnamed=0
named=0
kept=0
other=0
for run in $(seq 1 "$runs"); do
  printf '%s\n' "$old" >"$work/config/PVRFMRadioAddonSettings.xml"
  kill_during "$whole" "${add[@]}"
  list=$(listed)
  case "$list" in
    "One") kept=$((kept + 1)) ;;
    "One|named") named=$((named + 1)) ;;
    "One|FM 99.7 MHz") unnamed=$((unnamed + 1)); echo "run $run: the channel has the dialog's name" >&2 ;;
    *) other=$((other + 1)); echo "run $run: the list is \"$list\"; $("$fmradio" --config "$work/config" list 2>&1)" >&2 ;;
  esac
done
printf 'add --name: %d kills (a whole run %d ms): %d lists as they were, %d with the named channel, %d channels under the default name, %d other lists\n' \
  "$runs" "$whole" "$kept" "$named" "$unnamed" "$other"
bad=$((bad + unnamed + other))

[ "$bad" -eq 0 ]
