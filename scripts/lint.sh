#!/usr/bin/env bash
# Style and static checks of the project's C++ sources: clang-format (the repo's .clang-format)
# must leave every file unchanged, and clang-tidy (the repo's .clang-tidy) must find nothing.
# clang-tidy reads the compile commands of a configured build (build/release by default).
#
#   scripts/lint.sh                  every project source
#   scripts/lint.sh FILE...          only these files (also: LINT_FILES="a.cpp b.h")
#
# Environment: LINT_BUILD (build folder with compile_commands.json), LINT_JOBS (parallel
# clang-tidy runs, default: number of processors), LINT_FORMAT=0 / LINT_TIDY=0 (skip one part).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${LINT_BUILD:-build/release}
jobs=${LINT_JOBS:-$(nproc)}

files=()
if [[ $# -gt 0 ]]; then
  files=("$@")
elif [[ -n ${LINT_FILES:-} ]]; then
  read -r -a files <<<"$LINT_FILES"
else
  while IFS= read -r file; do
    files+=("$file")
  done < <(git ls-files 'src/*.cpp' 'src/*.h' 'host/*.cpp' 'host/*.h' 'tools/*.cpp' 'tools/*.h' \
    'tests/*.cpp' 'tests/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'bench/*.cpp' 'bench/*.h')
fi
if [[ ${#files[@]} -eq 0 ]]; then
  echo "lint: no files"
  exit 0
fi

status=0

if [[ ${LINT_FORMAT:-1} != 0 ]]; then
  if ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "lint: clang-format would change the files above (run clang-format -i on them)"
    status=1
  fi
fi

if [[ ${LINT_TIDY:-1} != 0 ]]; then
  database=$build/compile_commands.json
  if [[ ! -f $database ]]; then
    echo "lint: $database is missing: configure the build first (cmake -S . -B $build)"
    exit 1
  fi
  # Only translation units a build compiles: the fuzz targets are in a clang fuzz build
  # (LINT_FUZZ_BUILD, default build/fuzz) when there is one.
  fuzz_build=${LINT_FUZZ_BUILD:-build/fuzz}
  units=()
  fuzz_units=()
  for file in "${files[@]}"; do
    [[ $file == *.cpp ]] || continue
    if grep -q "\"file\": \"$(pwd)/$file\"" "$database"; then
      units+=("$file")
    elif [[ -f $fuzz_build/compile_commands.json ]] &&
      grep -q "\"file\": \"$(pwd)/$file\"" "$fuzz_build/compile_commands.json"; then
      fuzz_units+=("$file")
    else
      echo "lint: $file is in no compile commands; clang-tidy skips it"
    fi
  done
  if [[ ${#units[@]} -gt 0 || ${#fuzz_units[@]} -gt 0 ]]; then
    report=$(mktemp)
    trap 'rm -f "$report"' EXIT
    {
      [[ ${#units[@]} -eq 0 ]] || printf '%s\n' "${units[@]}" |
        xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet 2>/dev/null || true
      [[ ${#fuzz_units[@]} -eq 0 ]] || printf '%s\n' "${fuzz_units[@]}" |
        xargs -P "$jobs" -n 1 clang-tidy -p "$fuzz_build" --quiet 2>/dev/null || true
    } >"$report"
    findings=0
    while IFS= read -r line; do
      echo "$line"
      findings=$((findings + 1))
    done < <(grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$report" | sort -u)
    if [[ $findings -gt 0 ]]; then
      echo "lint: clang-tidy reports $findings finding(s)"
      status=1
    fi
  fi
fi

[[ $status -eq 0 ]] && echo "lint: clean (${#files[@]} files)"
exit $status
