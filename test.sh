#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
#   ./test.sh             the normal build: core and window tests
#   ./test.sh --sanitize  the core tests built with AddressSanitizer and
#                         UndefinedBehaviorSanitizer (no windows)
#   ./test.sh --fuzz [S]  every fuzz target for S seconds each (default 60),
#                         each from its seed corpus of test fixture shapes;
#                         inputs that fail are kept in build-fuzz/artifacts
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
if [ "${1:-}" = "--fuzz" ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  CC=clang CXX=clang++ BUILD_TYPE=Debug scripts/build.sh build-fuzz -DQUELMAV_FUZZ=ON -DQUELMAV_GUI=OFF \
    -DBUILD_TESTING=OFF "${launcher[@]}"
  rm -rf build-fuzz/corpus build-fuzz/seeds && mkdir -p build-fuzz/corpus build-fuzz/artifacts
  build-fuzz/make_fuzz_seeds build-fuzz/seeds
  export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  failed=()
  for name in $(cat build-fuzz/fuzz-targets); do
    echo "== ${name}_fuzzer"
    mkdir -p "build-fuzz/corpus/$name"
    dict=()
    [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
    build-fuzz/"${name}_fuzzer" -max_total_time="${2:-60}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      "${dict[@]}" -artifact_prefix="build-fuzz/artifacts/$name-" "build-fuzz/corpus/$name" "build-fuzz/seeds/$name" ||
      failed+=("$name")
  done
  if [ "${#failed[@]}" -gt 0 ]; then
    echo "Fuzz targets that failed: ${failed[*]}" >&2
    exit 1
  fi
  exit 0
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
