#!/usr/bin/env bash
# The RDS figures at length (minutes of decoding; not part of the test run): through
# rdsmeasure on generated stations, the share of groups decoded right, the first correct
# station name and the wrong groups over CNR for a stereo and a mono station (5 seeds, 15 s
# each), receiver noise alone (8 × 60 s), a station without RDS, and a strong station with an
# echo whose phase turns.
#
#   bash scripts/rds-figures.sh [BUILD_DIR]      (default build/release; VANTREL_JOBS=N)
set -euo pipefail
cd "$(dirname "$0")/.."
measure=${1:-build/release}/tools/rdsmeasure/rdsmeasure
jobs=${VANTREL_JOBS:-4}
cnrs=8,9,10,11,12,13,14,16,20

echo "## Stereo station"
"$measure" --cnr "$cnrs" --seeds 5 --seconds 15 --jobs "$jobs"
echo "## Mono station"
"$measure" --mono --cnr "$cnrs" --seeds 5 --seconds 15 --jobs "$jobs"
echo "## Receiver noise alone (8 × 60 s)"
"$measure" --noise --seeds 8 --seconds 60 --jobs "$jobs"
echo "## A station without RDS"
"$measure" --no-rds --cnr 8,12,20,40 --seeds 4 --seconds 30 --jobs "$jobs"
for echo in 5:-3:2 5:-3:10 5:-3:15 10:-3:10; do
  echo "## Echo ${echo} (delay µs : level dB : turns a second), RDS at 3 kHz"
  "$measure" --cnr 40 --seeds 4 --seconds 12 --rds-level 3000 --echo "$echo" --jobs "$jobs"
done
