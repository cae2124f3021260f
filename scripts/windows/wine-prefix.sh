#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes a Wine prefix of our own: wine-prefix.sh DIR. Wine links the user's
# Documents, Desktop and the like to the Unix home; here they become folders
# inside the prefix, so that nothing a test writes there reaches the home.
set -euo pipefail
DIR=$1
export WINEPREFIX=$DIR WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
wineboot -i >/dev/null 2>&1 || true
wineserver -w
[ -f "$DIR/system.reg" ] || { echo "windows: wineboot made no prefix in $DIR" >&2; exit 1; }
for link in "$DIR"/drive_c/users/*/*; do
  if [ -L "$link" ]; then
    rm "$link"
    mkdir "$link"
  fi
done
