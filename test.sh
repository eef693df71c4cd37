#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs the fuzz targets briefly, and runs every test through CTest (the regression
# corpus of the fuzz targets included).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
setup_build build-asan -DCMAKE_BUILD_TYPE=Debug -DTVO_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
# Fuzz smoke: every libFuzzer target (clang, build-fuzz) for a few seconds; any
# crash, leak, hang or oversized allocation fails the script. It runs before the
# test suite so that CTest's summary stays the last thing printed.
fuzz_status=0
fuzz/run.sh --smoke 12 || fuzz_status=$?
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
exit $fuzz_status
