#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the program in Release and starts it with
# the shipped assets. Arguments go to the program (for example -patient,
# -therapeut, -eigenedateien). The data folder is build-release/ beside the
# program, or "Kringelfix" in the documents folder with -eigenedateien.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKF_BUILD_TESTS=OFF >/dev/null
cmake --build build-release --parallel ${KF_JOBS:-} --target kringelfix
# build-release/Kringelfix finds ../Assets/ (the repository's) by itself.
exec build-release/Kringelfix "$@"
