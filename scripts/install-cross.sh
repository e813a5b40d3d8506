#!/usr/bin/env bash
# Installs what the armhf cross build needs on a Debian x86-64 machine: the ARMv7 hard-float
# cross toolchain, the armhf development packages of the add-on, the tools and the tests
# (multiarch, beside the native ones), and qemu-user to run the armhf test programs.
# Quick when everything is there already: it only asks dpkg. It never removes a package: in
# Debian 12 libp8-platform-dev:armhf cannot be installed beside the native one (it needs
# libfstrcmp-dev:armhf, which is not multiarch), so the cross build takes the native package's
# headers (architecture-independent) and the armhf run-time library libp8-platform2:armhf.
set -euo pipefail
arch=armhf
pkgs=(
  crossbuild-essential-armhf qemu-user
  "librtlsdr-dev:$arch" "libtinyxml-dev:$arch" "libp8-platform2:$arch"
  "libp8-platform-dev:$(dpkg --print-architecture)"
  "libgtest-dev:$arch" "libgmock-dev:$arch" "libsndfile1-dev:$arch"
  nlohmann-json3-dev libcli11-dev pkg-config
  python3  # scripts/icount-trace.py, which counts the instructions of the qemu trace
)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

added=0
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  $SUDO dpkg --add-architecture "$arch"
  added=1
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ "$added" -eq 1 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends --no-remove \
    "${missing[@]}"
fi
