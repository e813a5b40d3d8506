#!/usr/bin/env bash
# The demo: install the packages, build, and run `fmradio demo`: generated stations played
# through the add-on in the host stand-in with the replay device (see README.md). Arguments go
# to the demo (e.g. --wav DIR to keep the audio).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"${VANTREL_JOBS:-$(nproc)}" --target fmradio >/dev/null
exec build/release/host/fmradio/fmradio demo "$@"
