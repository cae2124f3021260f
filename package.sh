#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package into out/ (kringelfix_<version>_<arch>.deb), with
# the compiler and linker flags a Debian build uses (hardening included).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh --extra dpkg-dev
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DKF_BUILD_TESTS=OFF -DKF_BUILD_BENCH=OFF >/dev/null
cmake --build build-pkg --parallel ${KF_JOBS:-}
rm -f build-pkg/kringelfix_*.deb
(cd build-pkg && cpack -G DEB >/dev/null)
mkdir -p out
rm -f out/kringelfix_*.deb
cp build-pkg/kringelfix_*.deb out/
ls out/kringelfix_*.deb
