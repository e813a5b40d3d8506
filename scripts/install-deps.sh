#!/usr/bin/env bash
# Installs every Debian package needed to build, test and run the project.
set -euo pipefail
pkgs=(
  build-essential cmake pkg-config
  librtlsdr-dev libtinyxml-dev libp8-platform-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libcli11-dev nlohmann-json3-dev
  libasound2-dev libsamplerate0-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  sound-theme-freedesktop  # recorded music and speech for the decoder's programme test
  help2man  # the manual pages of fmradio and fmgen, from their help
)
# A package counts as present only in the machine's own architecture (or as an
# architecture-independent one): an armhf -dev package from the cross build does not count.
arch=$(dpkg --print-architecture)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p:$arch" 2>/dev/null | grep -q "install ok installed" ||
    dpkg-query -W -f='${Status} ${Architecture}\n' "$p" 2>/dev/null | grep -q "install ok installed all" ||
    missing+=("$p:$arch")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
