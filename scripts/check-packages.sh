#!/usr/bin/env bash
# Builds the Debian packages of a native and a cross build tree (CPack) and checks them:
#  - both: the architecture, the exact file lists, every binary built for the package's machine,
#    and no file holding a path of the source or build tree;
#  - native (amd64): both packages are unpacked into a temporary root (dpkg -x); with the build
#    tree renamed out of reach, the unpacked fmradio runs the demo, decodes a recording made by
#    the unpacked fmgen, and loads the add-on from the folder given with --addon-dir;
#  - cross (armhf): the add-on in the package is an ARM EABI5 hard-float object exporting only
#    the host's names, and the unpacked fmradio decodes the recording under qemu-user.
#   scripts/check-packages.sh [NATIVE_BUILD [CROSS_BUILD]]   (default build/release build/armhf)
# An empty CROSS_BUILD checks the native packages only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
native=${1:-build/release}
cross=${2-build/armhf}
out=build/packages
fail() { echo "check-packages: $*" >&2; exit 1; }

mkdir -p "$out"
work=$(mktemp -d)
moved=""  # a build tree renamed out of reach, put back on exit
cleanup() {
  if [ -n "$moved" ]; then mv "$moved.out-of-reach" "$moved"; fi
  rm -rf "$work"
}
out_of_reach() { mv "$1" "$1.out-of-reach" && moved=$1; }
back_in_reach() { mv "$moved.out-of-reach" "$moved" && moved=""; }
trap cleanup EXIT

# Builds the packages of a tree; prints the two file names (add-on first).
build_packages() {
  local tree=$1 arch
  arch=$(grep -m1 '^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE' "$tree/CPackConfig.cmake" |
    sed 's/.*"\(.*\)".*/\1/')
  cpack --config "$tree/CPackConfig.cmake" -B "$out" >"$work/cpack-$arch.log" 2>&1 ||
    { cat "$work/cpack-$arch.log" >&2; fail "cpack failed in $tree"; }
  rm -rf "$out/_CPack_Packages"
  echo "$out"/vantrel-fm-addon_*_"$arch".deb "$out"/vantrel-fmradio_*_"$arch".deb
}

# The files of each package, with the multiarch folder as @MA@.
expected_files() {
  case $1 in
    vantrel-fm-addon) cat <<'LIST' ;;
usr/lib/@MA@/ombix/addons/pvr.vantrel/pvr.vantrel.so
usr/lib/@MA@/ombix/addons/pvr.vantrel/resources/skins/Tarnvale/ChannelTuner.xml
usr/share/doc/vantrel-fm-addon/changelog.Debian.gz
usr/share/doc/vantrel-fm-addon/copyright
LIST
    vantrel-fmradio) cat <<'LIST' ;;
usr/bin/fmgen
usr/bin/fmradio
usr/lib/@MA@/vantrel-fm/hostlibs/library.ombix.addon/libOMBIX_addon-arm.so
usr/lib/@MA@/vantrel-fm/hostlibs/library.ombix.codec/libOMBIX_codec-arm.so
usr/lib/@MA@/vantrel-fm/hostlibs/library.ombix.guilib/libOMBIX_guilib-arm.so
usr/lib/@MA@/vantrel-fm/hostlibs/library.ombix.pvr/libOMBIX_pvr-arm.so
usr/lib/@MA@/vantrel-fm/libvantrel_hoststate.so
usr/lib/@MA@/vantrel-fm/replay/librtlsdr.so.0
usr/share/bash-completion/completions/fmradio
usr/share/doc/vantrel-fmradio/changelog.Debian.gz
usr/share/doc/vantrel-fmradio/copyright
usr/share/lintian/overrides/vantrel-fmradio
usr/share/man/man1/fmgen.1.gz
usr/share/man/man1/fmradio.1.gz
LIST
  esac
}

# Architecture, file list and ELF contents of one package; unpacks it into $2. $5 is the ELF
# machine every binary in it is built for (as readelf names it).
check_package() {
  local deb=$1 dest=$2 arch=$3 multiarch=$4 machine=$5 package files expected elf
  package=$(dpkg-deb -f "$deb" Package)
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] ||
    fail "$deb: architecture $(dpkg-deb -f "$deb" Architecture), not $arch"
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)
  expected=$(expected_files "$package" | sed "s|@MA@|$multiarch|" | sort)
  if [ "$files" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$files") | sed -n 's/^< /  missing: /p; s/^> /  extra:   /p' >&2 || true
    fail "$deb: files differ from the expected list"
  fi
  dpkg -x "$deb" "$dest"
  local file text
  for file in $files; do
    if head -c4 "$dest/$file" | grep -q ELF; then
      readelf -h "$dest/$file" | grep -Eq "Machine:[[:space:]]+$machine\$" ||
        fail "$deb: $file is not built for $machine"
      text=$(strings -a "$dest/$file")
    elif [[ $file == *.gz ]]; then
      text=$(zcat "$dest/$file")
    else
      text=$(cat "$dest/$file")
    fi
    if grep -qF "$root" <<<"$text"; then
      fail "$deb: $file holds a path of the source or build tree ($root)"
    fi
  done
  echo "check-packages: $deb: $arch, $(wc -l <<<"$files") files as listed," \
    "$(du -k "$deb" | cut -f1) KiB, binaries for $machine, no build-tree path"
}

# ---- native packages: unpacked and run with the build tree out of reach ------------------------
read -r addon fmradio <<<"$(build_packages "$native")"
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)
installed=$work/root
machine=$(readelf -h "$native/host/fmradio/fmradio" | sed -n 's/^ *Machine: *//p')
check_package "$addon" "$installed" "$arch" "$multiarch" "$machine"
check_package "$fmradio" "$installed" "$arch" "$multiarch" "$machine"
bash -n "$installed/usr/share/bash-completion/completions/fmradio"

out_of_reach "$native"
bin=$installed/usr/bin
export HOME=$work/home XDG_CONFIG_HOME="" XDG_CACHE_HOME=""
unset VANTREL_ADDON_DIR VANTREL_REPLAY_LIBRARY
mkdir -p "$HOME"
"$bin/fmradio" demo --cache "$work/demo" >"$work/demo.log" 2>&1 ||
  { cat "$work/demo.log" >&2; fail "the unpacked fmradio demo failed"; }
tail -n 5 "$work/demo.log" | sed 's/^/  /'

"$bin/fmgen" --out "$work/rec.cu8" --seconds 3 --ps INSTALL --rt "From the package" >/dev/null
"$bin/fmradio" decode "$work/rec.cu8" --rate 1000000 --center 100.0 --freq 100.0 \
  --out "$work/rec.wav" --rds "$work/rec.rds" >"$work/decode.log" 2>&1 ||
  { cat "$work/decode.log" >&2; fail "the unpacked fmradio decode failed"; }
grep -q '"ps":"INSTALL"' "$work/rec.rds" || fail "the decoded recording has no PS \"INSTALL\""
[ -s "$work/rec.wav" ] || fail "the decode wrote no audio"
echo "  decode: $(tail -n 1 "$work/decode.log")"

# --addon-dir: the add-on comes from the folder given.
mkdir -p "$work/empty"
if "$bin/fmradio" --addon-dir "$work/empty" --config "$work/config" list >"$work/list.log" 2>&1 ||
  ! grep -qF "$work/empty/pvr.vantrel.so" "$work/list.log"; then
  cat "$work/list.log" >&2
  fail "fmradio --addon-dir did not load the add-on from the folder given"
fi
back_in_reach
echo "check-packages: the unpacked $arch packages run the demo and decode with $native out of reach"

# ---- cross packages: architecture, contents, the add-on's ABI and exports -----------------------
if [ -n "$cross" ]; then
  read -r addon fmradio <<<"$(build_packages "$cross")"
  unpacked=$work/armhf
  check_package "$addon" "$unpacked" armhf arm-linux-gnueabihf ARM
  check_package "$fmradio" "$unpacked" armhf arm-linux-gnueabihf ARM
  bash scripts/check-armhf-addon.sh \
    "$unpacked/usr/lib/arm-linux-gnueabihf/ombix/addons/pvr.vantrel/pvr.vantrel.so"
  # The unpacked armhf fmradio under qemu-user, with the cross build out of reach.
  out_of_reach "$cross"
  qemu-arm -L / "$unpacked/usr/bin/fmradio" decode "$work/rec.cu8" --rate 1000000 \
    --center 100.0 --freq 100.0 --out "$work/rec-armhf.wav" --rds "$work/rec-armhf.rds" \
    >"$work/decode-armhf.log" 2>&1 ||
    { cat "$work/decode-armhf.log" >&2; fail "the unpacked armhf fmradio decode failed"; }
  back_in_reach
  grep -q '"ps":"INSTALL"' "$work/rec-armhf.rds" || fail "the armhf decode has no PS \"INSTALL\""
  echo "check-packages: the unpacked armhf fmradio decodes under qemu-arm with $cross out of reach"
fi
