#!/usr/bin/env bash
# Builds the Debian packages into build/packages/: the add-on (vantrel-fm-addon) and fmradio
# with its tools (vantrel-fmradio), for this machine from the build in build/release and for the
# target (armhf) from the cross build in build/armhf. Installs what the builds need first, and
# ends with lintian's report on the packages when lintian is installed.
#   bash scripts/package.sh [native] [armhf]      (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VANTREL_JOBS:-$(nproc)}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(native armhf)
mkdir -p build/packages

for target in "${targets[@]}"; do
  case $target in
    native)
      bash scripts/install-deps.sh
      tree=build/release
      cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release
      ;;
    armhf)
      bash scripts/install-deps.sh
      bash scripts/install-cross.sh
      tree=build/armhf
      cmake -S . -B "$tree" -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake \
        -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=OFF -DVANTREL_FUZZ=OFF
      ;;
    *)
      echo "package.sh: unknown target $target (native or armhf)" >&2
      exit 2
      ;;
  esac
  cmake --build "$tree" -j"$jobs"
  cpack --config "$tree/CPackConfig.cmake" -B build/packages
  rm -rf build/packages/_CPack_Packages
done

ls -l build/packages/*.deb
if command -v lintian >/dev/null; then
  lintian --pedantic --display-info build/packages/*.deb || true
fi
