#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes BUILD/wine-run.sh, through which CTest starts every cross-built test:
# Wine with the build's own prefix (BUILD/wine, made here once), the DLLs of
# the Windows pieces and of MinGW's runtime on its search path, and the fonts
# that Qt's offscreen platform reads from one folder on Windows.
#   make-runner.sh BUILD PREFIX
set -euo pipefail
BUILD=$1 PREFIX=$2
runtime=$(dirname "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")")
pthread=$(dirname "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")")
fonts=$BUILD/fonts
mkdir -p "$fonts"
for f in /usr/share/fonts/truetype/open-sans/OpenSans-*.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf \
         /usr/share/fonts/truetype/liberation2/LiberationSans-*.ttf; do
  [ -f "$f" ] && ln -sf "$f" "$fonts/"
done
winpath() { echo "Z:${1//\//\\}"; }
cat >"$BUILD/wine-run.sh" <<RUNNER
#!/usr/bin/env bash
# Made by scripts/windows/make-runner.sh.
export WINEPREFIX='$BUILD/wine' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
export WINEPATH='$(winpath "$PREFIX/bin");$(winpath "$runtime");$(winpath "$pthread")'
export QT_QPA_FONTDIR='$(winpath "$fonts")'
# Wine keeps the host's QT_* variables from Windows programs and passes
# WINEQT_* in their place.
for v in \$(compgen -e | grep '^QT_'); do export "WINE\$v=\${!v}"; done
exec wine "\$@"
RUNNER
chmod +x "$BUILD/wine-run.sh"
if [ ! -f "$BUILD/wine/system.reg" ]; then
  echo "windows: making the Wine prefix $BUILD/wine" >&2
  "$(dirname "$0")/wine-prefix.sh" "$BUILD/wine"
fi
