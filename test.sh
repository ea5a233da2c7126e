#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
#   ./test.sh             the normal build: core and window tests
#   ./test.sh --sanitize  the core tests built with AddressSanitizer and
#                         UndefinedBehaviorSanitizer (no windows)
#   ./test.sh --fuzz [S]  the PE fuzzer for S seconds (default 60) from the
#                         seed corpus of the PE test fixtures
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
if [ "${1:-}" = "--fuzz" ]; then
  CC=clang CXX=clang++ BUILD_TYPE=Debug scripts/build.sh build-fuzz -DQUELMAV_FUZZ=ON -DQUELMAV_GUI=OFF \
    -DBUILD_TESTING=OFF
  rm -rf build-fuzz/corpus && mkdir -p build-fuzz/corpus
  build-fuzz/make_pe_seeds build-fuzz/seeds
  export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  exec build-fuzz/pe_fuzzer -max_total_time="${2:-60}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    build-fuzz/corpus build-fuzz/seeds
fi
if [ "${1:-}" = "--sanitize" ]; then
  BUILD_TYPE=Debug scripts/build.sh build-sanitize -DQUELMAV_SANITIZE=ON -DQUELMAV_GUI=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  exec ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
fi
scripts/build.sh build
# Window tests run on Qt's offscreen platform: no display needed.
export QT_QPA_PLATFORM=offscreen
exec ctest --test-dir build --output-on-failure -j "$(nproc)"
