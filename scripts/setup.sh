#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds one
# build tree. Sourced by run.sh and test.sh: setup_build DIR [cmake options...];
# fuzz/run.sh configures its tree through configure_build.
set -euo pipefail

TVO_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libudev-dev libblkid-dev libsystemd-dev dbus udisks2
  libewf-dev libvhdi-dev libvmdk-dev libqcow-dev qemu-utils ewf-tools libdeflate-dev
  libturbojpeg0-dev zlib1g-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-noto-cjk qt6-translations-l10n
  libqt6svg6 qt6-image-formats-plugins
  mtools dosfstools ntfs-3g attr xz-utils fdisk sleuthkit hyperfine time
  exfatprogs exfat-fuse fuse3 libfuse3-dev
  clang libclang-rt-14-dev python3
)

install_missing_packages() {
  local missing=()
  for p in "${TVO_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_build DIR [cmake options...]: configures the build tree DIR (relative to
# the top of the tree) when it has none yet, or afresh when it was configured with
# other options or compilers: cmake keeps every -D of an earlier run in its cache,
# so a tree is only reused as it stands when nothing changed.
configure_build() {
  local dir=$1
  shift
  local top
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  local stamp="$top/$dir/.tvo-configure-options"
  local wanted
  wanted=$(printf '%q ' "CC=${CC:-}" "CXX=${CXX:-}" "$@")
  if [ -f "$top/$dir/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    return 0
  fi
  local fresh=()
  [ -f "$top/$dir/CMakeCache.txt" ] && fresh=(--fresh)
  cmake "${fresh[@]}" -S "$top" -B "$top/$dir" -G Ninja "$@"
  printf '%s' "$wanted" >"$stamp"
}

setup_build() {
  local dir=$1
  shift
  install_missing_packages
  configure_build "$dir" "$@"
  local top
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  cmake --build "$top/$dir" -j "$(nproc)"
}
