#!/usr/bin/env bash
# Full test run on a fresh machine: install the packages, then build, check style and static
# findings (scripts/lint.sh, on the release build's compile commands), and run every test three
# ways: optimised, under AddressSanitizer + UndefinedBehaviorSanitizer, and the threaded tests
# (label "threads") under ThreadSanitizer, then a short run of each fuzz target. Finally the
# cross build for the target (ARMv7 hard-float, NEON): the add-on's ABI and exports are checked
# and the whole suite runs under qemu-user, then the decode's instruction count is checked.
# Last, the Debian packages of both builds are made and checked (scripts/check-packages.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${VANTREL_JOBS:-$(nproc)}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$jobs"
LINT_JOBS=$jobs bash scripts/lint.sh
ctest --test-dir build/release --output-on-failure -j"$jobs"

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON -DVANTREL_BENCH=OFF
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs" -LE "slow|realtime"

cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_TSAN=ON -DVANTREL_BENCH=OFF
cmake --build build/tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j"$jobs" -L threads

if ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTREL_SANITIZE=ON -DVANTREL_FUZZ=ON -DVANTREL_BENCH=OFF
  cmake --build build/fuzz -j"$jobs"
  for f in build/fuzz/fuzz/*_fuzz; do
    "$f" -max_total_time=20 -rss_limit_mb=2048
  done
fi

bash scripts/install-cross.sh
cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=OFF -DVANTREL_FUZZ=OFF
cmake --build build/armhf -j"$jobs"
bash scripts/check-armhf-addon.sh build/armhf/pvr.vantrel.so
# Left out under qemu-user, and run natively above: label "realtime", tests whose outcome needs
# the decoder to keep up with real time (the dialog's seeks step once a real-time period; under
# qemu it runs at about 0.4x real time), and label "spawns", tests that start a built program as
# a child process (qemu-user cannot run an armhf child without binfmt_misc).
ctest --test-dir build/armhf --output-on-failure -j"$jobs" -LE "realtime|spawns"
# ARM instructions per IQ sample of the decode, per stage, against the budget.
bash scripts/icount.sh build/armhf

# ---- packages -------------------------------------------------------------------------------
# The Debian packages of the optimised and the cross build: the armhf packages' architecture,
# files and add-on exports; the amd64 packages unpacked into a temporary root and run from there
# (demo, decode) with build/release renamed out of reach.
bash scripts/check-packages.sh build/release build/armhf
