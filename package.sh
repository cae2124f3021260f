#!/usr/bin/env bash
# Builds the Debian package into out/ (kringelfix_<version>_<arch>.deb).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh --extra dpkg-dev
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKF_BUILD_TESTS=OFF -DKF_BUILD_BENCH=OFF >/dev/null
cmake --build build-pkg --parallel ${KF_JOBS:-}
(cd build-pkg && cpack -G DEB >/dev/null)
mkdir -p out
cp build-pkg/kringelfix_*.deb out/
ls out/kringelfix_*.deb
