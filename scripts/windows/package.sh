#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the setup program and the portable zip from an installed program folder.
#   package.sh STAGE VERSION OUTDIR
#     OUTDIR/Kringelfix-VERSION-setup.exe     NSIS, "/S" installs silently
#     OUTDIR/Kringelfix-VERSION-portable.zip  the folder "Kringelfix" as it is:
#                                             its data go beside the program
set -euo pipefail
STAGE=$1 VERSION=$2 OUT=$3
HERE=$(cd "$(dirname "$0")" && pwd)
NSI=$HERE/../../packaging/windows/kringelfix.nsi
WORK=$(dirname "$STAGE")
[ -f "$STAGE/Kringelfix.exe" ] || { echo "package: no program in $STAGE" >&2; exit 1; }

# The uninstaller's list: every installed file, then the folders deepest first.
files=$WORK/uninstall-files.nsh
(
  cd "$STAGE"
  find . -type f | sed 's|^\./||' | sort | while read -r f; do printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"; done
  find . -mindepth 1 -type d | sed 's|^\./||' | sort -r | while read -r d; do printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"; done
) >"$files"

setup=$OUT/Kringelfix-$VERSION-setup.exe
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$VERSION" -DSTAGE="$STAGE" -DFILES="$files" \
  -DICON="$HERE/../../packaging/windows/kringelfix.ico" -DOUTFILE="$setup" "$NSI" >"$WORK/makensis.log" 2>&1 ||
  { cat "$WORK/makensis.log" >&2; exit 1; }

zipfile=$OUT/Kringelfix-$VERSION-portable.zip
rm -f "$zipfile"
(cd "$(dirname "$STAGE")" && zip -qr9 "$zipfile" "$(basename "$STAGE")")
ls -l "$setup" "$zipfile"
