#!/usr/bin/env bash
# Checks that a cross-built add-on is what the target loads: a 32-bit ARM EABI5 shared object
# for the hard-float ABI (floating-point arguments in VFP registers) that exports exactly the
# names of src/addon/addon-exports.map.
#   scripts/check-armhf-addon.sh build/armhf/pvr.vantrel.so
set -euo pipefail
cd "$(dirname "$0")/.."
addon=${1:?path of pvr.vantrel.so}
tools=${CROSS_PREFIX:-arm-linux-gnueabihf-}
fail() { echo "check-armhf-addon: $addon: $*" >&2; exit 1; }

header=$("${tools}readelf" -h "$addon")
grep -Eq 'Class:[[:space:]]+ELF32' <<<"$header" || fail "not a 32-bit ELF file"
grep -Eq 'Type:[[:space:]]+DYN' <<<"$header" || fail "not a shared object"
grep -Eq 'Machine:[[:space:]]+ARM$' <<<"$header" || fail "not built for ARM"
grep -Eq 'Flags:.*Version5 EABI.*hard-float ABI' <<<"$header" || fail "not EABI5 hard-float"
attributes=$("${tools}readelf" -A "$addon")
grep -Eq 'Tag_ABI_VFP_args: VFP registers' <<<"$attributes" ||
  fail "floating-point arguments not passed in VFP registers"
grep -Eq 'Tag_Advanced_SIMD_arch: NEON' <<<"$attributes" || fail "built without NEON"

# The names between "global:" and "local:" of the version script, one a line.
expected=$(sed -e 's|/\*.*\*/||g' src/addon/addon-exports.map | sed -n '/global:/,/local:/p' |
  sed -e 's/global://; s/local://' | tr ';' '\n' | tr -d ' \t' | grep -v '^$' | sort)
exported=$("${tools}nm" -D --defined-only "$addon" | awk '{print $3}' | sed 's/@.*//' | sort)
if [ "$expected" != "$exported" ]; then
  diff <(echo "$expected") <(echo "$exported") | sed -n 's/^< /  missing: /p; s/^> /  extra:   /p' >&2 || true
  fail "exports differ from src/addon/addon-exports.map"
fi
echo "check-armhf-addon: $addon: ARM EABI5 hard-float (VFP arguments, NEON), exports the" \
  "$(wc -l <<<"$exported") names of src/addon/addon-exports.map"
