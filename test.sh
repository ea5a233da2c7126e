#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
#   ./test.sh             the normal build: core and window tests
#   ./test.sh --sanitize  the core tests built with AddressSanitizer and
#                         UndefinedBehaviorSanitizer (no windows)
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
if [ "${1:-}" = "--sanitize" ]; then
  BUILD_TYPE=Debug scripts/build.sh build-sanitize -DQUELMAV_SANITIZE=ON -DQUELMAV_GUI=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  exec ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
fi
scripts/build.sh build
# Window tests run on Qt's offscreen platform: no display needed.
export QT_QPA_PLATFORM=offscreen
exec ctest --test-dir build --output-on-failure -j "$(nproc)"
