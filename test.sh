#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds and runs every test. Extra arguments go to
# ctest (for example: ./test.sh -L game).
#   ./test.sh --sanitize   builds the tests with clang, AddressSanitizer and
#                          UndefinedBehaviorSanitizer (build-asan/) and runs them.
# Set KF_NO_FUZZ=1 to skip the short fuzzing pass.
set -euo pipefail
cd "$(dirname "$0")"
SANITIZE=0
if [ "${1:-}" = "--sanitize" ]; then SANITIZE=1; shift; fi
./scripts/deps.sh

if [ $SANITIZE = 1 ]; then
  BUILD=${KF_BUILD_DIR:-build-asan}
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DKF_SANITIZE=ON -DKF_BUILD_BENCH=OFF >/dev/null
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
else
  BUILD=${KF_BUILD_DIR:-build}
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" --parallel ${KF_JOBS:-}

# A few seconds per fuzz target keeps them built and green.
if [ $SANITIZE = 0 ] && [ -z "${KF_NO_FUZZ:-}" ] && command -v clang++ >/dev/null; then
  ./fuzz.sh "${KF_FUZZ_SECONDS:-5}"
fi

# No environment of our own: the tests get theirs from CTest, as in a plain
# ctest run.

# The package test installs the release build; it means nothing in the
# sanitizer build.
[ $SANITIZE = 1 ] && [ $# -eq 0 ] && set -- -LE install
ctest --test-dir "$BUILD" --output-on-failure --parallel "${KF_JOBS:-$(nproc)}" "$@"
