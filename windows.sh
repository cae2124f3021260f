#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Kringelfix for 64-bit Windows, cross-built on Debian from the same code.
#   ./windows.sh          installs what is missing, builds the Windows pieces
#                         once per machine (scripts/windows/deps.sh, cached),
#                         cross-builds the program and its tests into
#                         build-win/, and makes out/Kringelfix-<version>-setup.exe
#                         and out/Kringelfix-<version>-portable.zip
#   ./windows.sh --test   the same, then the unit suites under Wine (Qt's
#                         offscreen platform, SDL's dummy audio driver) and the
#                         end-to-end round of the setup program under Wine and
#                         Xvfb. Failures that Wine causes are named in
#                         scripts/windows/wine-known-failures.txt.
# KF_JOBS=N limits parallel jobs; KF_WIN_CACHE moves the cache folder (root:
# /var/cache/kringelfix-windows, others: ~/.cache/kringelfix-windows).
set -euo pipefail
cd "$(dirname "$0")"
TEST=0
if [ "${1:-}" = "--test" ]; then TEST=1; shift; fi
JOBS=${KF_JOBS:-$(nproc)}
ROOT=$PWD
BUILD=$ROOT/${KF_WIN_BUILD_DIR:-build-win}

./scripts/deps.sh --extra dpkg-dev g++-mingw-w64-x86-64-posix wine wine64 nsis zip googletest
# An ordinary user keeps the cache in his own cache folder.
if [ -z "${KF_WIN_CACHE:-}" ] && [ "$(id -u)" -ne 0 ]; then
  export KF_WIN_CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/kringelfix-windows
fi
PREFIX=$(KF_JOBS=$JOBS scripts/windows/deps.sh | tail -1)
[ -f "$PREFIX/../complete" ] || { echo "windows.sh: the Windows pieces are incomplete ($PREFIX)" >&2; exit 1; }

mkdir -p "$BUILD"
# A build made against another cache folder would keep finding its pieces there.
if [ "$(cat "$BUILD/.kf-win-prefix" 2>/dev/null)" != "$PREFIX" ]; then
  rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
  echo "$PREFIX" >"$BUILD/.kf-win-prefix"
fi
# CTest runs every cross-built test through this, also when called directly
# (ctest --test-dir build-win).
"$ROOT/scripts/windows/make-runner.sh" "$BUILD" "$PREFIX"
cmake -S . -B "$BUILD" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/scripts/windows/mingw-toolchain.cmake" -DKF_WIN_PREFIX="$PREFIX" \
  -DCMAKE_PREFIX_PATH="$PREFIX" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$BUILD/wine-run.sh" -DCMAKE_BUILD_TYPE=Release -DKF_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --parallel "$JOBS"

VERSION=$(sed -n 's/^project(Kringelfix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
STAGE=$BUILD/stage/Kringelfix
rm -rf "$BUILD/stage"
cmake --install "$BUILD" --prefix "$STAGE" --strip >/dev/null
mkdir -p out
scripts/windows/package.sh "$STAGE" "$VERSION" "$ROOT/out"

[ $TEST = 1 ] || exit 0
scripts/windows/run-tests.sh "$BUILD" "$JOBS"
scripts/windows/e2e.sh "$ROOT/out/Kringelfix-$VERSION-setup.exe" "$BUILD"
