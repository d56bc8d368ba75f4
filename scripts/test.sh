#!/usr/bin/env bash
# Builds and runs every test. With "sanitize" the build uses AddressSanitizer and
# UndefinedBehaviorSanitizer, in its own build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-release}
scripts/install-deps.sh
case "$mode" in
  release)  dir=build;          flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  sanitize) dir=build-sanitize; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_SANITIZE=ON) ;;
  *) echo "usage : scripts/test.sh {release|sanitize}" >&2; exit 1 ;;
esac
cmake -S . -B "$dir" -G Ninja "${flags[@]}"
cmake --build "$dir"
export ASAN_OPTIONS=detect_leaks=1:exitcode=86
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
