#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the bundled demo image.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
setup_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The demo volume is kept compressed in the tree and unpacked into the build tree.
demo=build/demo-fat16.img
[ "$demo" -nt tests/data/demo-fat16.img.xz ] || xz -dc tests/data/demo-fat16.img.xz > "$demo"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/trovanto ]; then
  # A display is there: the window, with the demo volume as its drive to scan.
  exec build/trovanto "$demo"
fi
echo "== trovanto-cli drives $demo"
build/trovanto-cli drives "$demo"
echo "== trovanto-cli scan $demo"
build/trovanto-cli scan "$demo"
