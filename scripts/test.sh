#!/usr/bin/env bash
# Full test run on a fresh machine: installs the packages, then runs the stages named on the
# command line, or all of them in this order:
#
#   release  optimised build and every test
#   lint     clang-format and clang-tidy (scripts/lint.sh, on the release build's compile commands)
#   asan     every test but the slow and real-time ones under AddressSanitizer + UBSan
#   tsan     the threaded tests (label "threads") under ThreadSanitizer
#   fuzz     a short run of each libFuzzer target (clang)
#   armhf    the cross build for the target (ARMv7 hard-float, NEON): the add-on's ABI and
#            exports are checked and the suite runs under qemu-user
#   icount   ARM instructions per IQ sample of the decode against the budget (needs armhf)
#   package  the Debian packages of the optimised and the cross build: the armhf packages'
#            architecture, files and add-on exports; the amd64 packages unpacked into a
#            temporary root and run from there (demo, decode) with build/release out of reach
#            (needs release and armhf)
#
#   bash scripts/test.sh                 all stages
#   bash scripts/test.sh asan tsan       only these
#
# A table at the end tells, per stage, how many tests ran and passed and how long it took. The
# package installs and builds print one line each; their whole output is kept in
# build/logs/<step>.log and shown when the step fails. VANTREL_JOBS=N limits the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VANTREL_JOBS:-$(nproc)}
all_stages=(release lint asan tsan fuzz armhf icount package)
logs=build/logs
mkdir -p "$logs"

stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=("${all_stages[@]}")
for s in "${stages[@]}"; do
  case " ${all_stages[*]} " in
  *" $s "*) ;;
  *)
    echo "test.sh: unknown stage '$s' (stages: ${all_stages[*]})" >&2
    exit 2
    ;;
  esac
done

# Runs a noisy step with its output in a log file: one line on the terminal, the log's tail
# when it fails.
quiet() {
  local name=$1
  shift
  local log=$logs/$name.log
  printf '  %-28s' "$name"
  local t0=$SECONDS
  if "$@" >"$log" 2>&1; then
    echo "ok ($((SECONDS - t0)) s)"
  else
    local rc=$?
    echo "FAILED (exit $rc; full log: $log)"
    tail -n 60 "$log"
    return "$rc"
  fi
}

# ctest with its summary line read back: sets ran/passed for the table.
ran=0
passed=0
run_ctest() {
  local log=$logs/ctest-$current.log
  local rc=0
  ctest --output-on-failure -j"$jobs" "$@" 2>&1 | tee "$log" |
    grep --line-buffered -E '^(The following tests|[[:space:]]+[0-9]+ - |[0-9]+% tests passed)'
  rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    ran=$((ran + BASH_REMATCH[2]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  fi
  if [ "$rc" -ne 0 ]; then
    grep -E -A 40 'Failed|\*\*\*' "$log" | tail -n 80 || true
  fi
  return "$rc"
}

stage_release() {
  quiet configure-release cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release || return
  quiet build-release cmake --build build/release -j"$jobs" || return
  run_ctest --test-dir build/release || return
}

stage_lint() {
  [ -f build/release/compile_commands.json ] ||
    quiet configure-release cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release || return
  ran=$((ran + 1))
  quiet lint env LINT_JOBS="$jobs" bash scripts/lint.sh || return
  passed=$((passed + 1))
}

stage_asan() {
  quiet configure-asan cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON \
    -DVANTREL_BENCH=OFF || return
  quiet build-asan cmake --build build/asan -j"$jobs" || return
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest --test-dir build/asan -LE "slow|realtime" || return
}

stage_tsan() {
  quiet configure-tsan cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTREL_TSAN=ON -DVANTREL_BENCH=OFF || return
  quiet build-tsan cmake --build build/tsan -j"$jobs" || return
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_ctest --test-dir build/tsan -L threads || return
}

stage_fuzz() {
  [[ -n $(find fuzz -name "*_fuzz.cpp" -print -quit 2>/dev/null) ]] || return 0
  quiet configure-fuzz env CC=clang CXX=clang++ cmake -S . -B build/fuzz \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_SANITIZE=ON -DVANTREL_FUZZ=ON -DVANTREL_BENCH=OFF || return
  quiet build-fuzz cmake --build build/fuzz -j"$jobs" || return
  local f name
  for f in build/fuzz/fuzz/*_fuzz; do
    name=$(basename "$f")
    ran=$((ran + 1))
    quiet "$name" "$f" -max_total_time=20 -rss_limit_mb=2048 || return
    passed=$((passed + 1))
  done
}

# The cross toolchain and the armhf build folder (the armhf and icount stages).
configure_armhf() {
  quiet install-cross bash scripts/install-cross.sh || return
  quiet configure-armhf cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake \
    -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=OFF -DVANTREL_FUZZ=OFF || return
}

stage_armhf() {
  configure_armhf || return
  quiet build-armhf cmake --build build/armhf -j"$jobs" || return
  ran=$((ran + 1))
  bash scripts/check-armhf-addon.sh build/armhf/pvr.vantrel.so || return
  passed=$((passed + 1))
  # Left out under qemu-user, and run natively in the release stage: label "realtime", tests
  # whose outcome needs the decoder to keep up with real time (the dialog's seeks step once a
  # real-time period; under qemu it runs at about 0.4x real time), and label "spawns", tests
  # that start a built program as a child process (qemu-user cannot run an armhf child without
  # binfmt_misc).
  run_ctest --test-dir build/armhf -LE "realtime|spawns" || return
}

stage_icount() {
  if [ ! -x build/armhf/tools/icount/icount_driver ]; then
    configure_armhf || return
    quiet build-icount cmake --build build/armhf -j"$jobs" --target icount_driver || return
  fi
  ran=$((ran + 1))
  bash scripts/icount.sh build/armhf || return
  passed=$((passed + 1))
}

stage_package() {
  ran=$((ran + 1))
  bash scripts/check-packages.sh build/release build/armhf || return
  passed=$((passed + 1))
}

echo "== packages"
quiet install-deps bash scripts/install-deps.sh

summary=()
status=0
for current in "${stages[@]}"; do
  echo "== $current"
  ran=0
  passed=0
  t0=$SECONDS
  result=passed
  if ! "stage_$current"; then
    result=FAILED
    status=1
  fi
  summary+=("$(printf '%-8s %-7s %6s %7s %8s' "$current" "$result" "$ran" "$passed" "$((SECONDS - t0))")")
  [ "$result" = FAILED ] && break
done

echo
printf '%-8s %-7s %6s %7s %8s\n' stage result tests passed seconds
for line in "${summary[@]}"; do
  echo "$line"
done
printf 'total %d s\n' "$SECONDS"
exit "$status"
