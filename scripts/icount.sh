#!/usr/bin/env bash
# ARM instructions per IQ sample of the decode, stage by stage: the armhf build's icount_driver
# decodes about a second of a generated stereo station with RDS (16 blocks of 65 536 samples)
# under qemu-arm, whose trace is counted as it streams (scripts/icount-trace.py). Fails when the
# decode stages together exceed BUDGET by more than 5 %. The count is deterministic for a given
# compiler; the budget is the figure reached with Debian 12's arm-linux-gnueabihf GCC 12.
#
#   bash scripts/icount.sh [BUILD_DIR] [--top K]      (default build/armhf)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/armhf}
shift || true
BUDGET=${VANTREL_ICOUNT_BUDGET:-74.8}
samples=$((16 * 65536))
driver=$build/tools/icount/icount_driver
station=$build/icount-station.cu8
qemu=$(command -v qemu-arm || command -v qemu-arm-static)
[ -f "$station" ] || "$qemu" -L / "$driver" --write "$station" 16
"$qemu" -L / -d in_asm,exec,nochain -D /dev/fd/3 "$driver" "$station" 3>&1 >/dev/null |
  python3 scripts/icount-trace.py --samples "$samples" --budget "$BUDGET" "$@"
