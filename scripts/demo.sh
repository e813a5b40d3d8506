#!/usr/bin/env bash
# The demo: install, build, and run the add-on in the host stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" >/dev/null
exec build/release/host/loader/vantrel-demo "$@"
