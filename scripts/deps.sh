#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the project needs, skipping what is there, so a
# second run costs only the dpkg queries.
set -euo pipefail

PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-translations-l10n libsdl2-mixer-dev libjpeg-dev
  libgtest-dev libgmock-dev libbenchmark-dev fonts-open-sans fonts-liberation2 fonts-dejavu-core
  xvfb xauth xdotool x11-utils imagemagick poppler-utils clang libclang-rt-14-dev
  appstream desktop-file-utils openssh-server sshfs)
if [ "${1:-}" = "--extra" ]; then shift; PACKAGES+=("$@"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
