#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the bundled demo image.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
setup_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
demo=tests/data/demo-fat16.img
[ -f "$demo" ] || xz -dkc tests/data/demo-fat16.img.xz > "$demo"
echo "== trovanto-cli drives"
build/trovanto-cli drives || true
echo "== trovanto-cli analyze $demo"
build/trovanto-cli analyze "$demo"
echo "== trovanto-cli scan $demo"
build/trovanto-cli scan "$demo"
