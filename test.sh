#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Extra arguments go to ctest
# (for example: ./test.sh -L game).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh

BUILD=${KF_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --parallel

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
ctest --test-dir "$BUILD" --output-on-failure --parallel "$(nproc)" "$@"
