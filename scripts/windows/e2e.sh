#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end on Windows (Wine on a virtual 1920 x 1080 screen, a fresh prefix):
# the setup program installs silently, the Start-menu entry "Kringelfix"
# starts the therapist edition, a player is created in the welcome dialog, one
# round of the 5 x 3 grid is played by clicking every cell, and the protocol
# row is checked in the data folder the program chooses (the program
# folder where it can be written, else "Kringelfix" in the documents folder).
# Esc, Esc, "Ja" end the program; the uninstaller runs silently, and the data
# must still be there.
#   e2e.sh SETUP.EXE BUILD
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = "--inner" ]; then
  setup=$2 prefix=$3
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
  fail() { echo "FAIL: $*" >&2; wineserver -k 2>/dev/null || true; exit 1; }
  . "$HERE/../../tests/common/xdotool.sh"

  wine "$setup" /S
  wineserver -w
  progdir="$prefix/drive_c/Program Files/Kringelfix"
  menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
  [ -f "$progdir/Kringelfix.exe" ] || fail "not installed into $progdir"
  for entry in "Kringelfix.lnk" "Kringelfix für zu Hause.lnk"; do
    [ -f "$menu/$entry" ] || fail "no Start-menu entry $entry"
  done
  # The patient's entry starts the patient edition.
  strings -el "$menu/Kringelfix für zu Hause.lnk" | grep -Eq '^[[:space:]]*/patient$' || fail "the patient's entry lacks /patient"
  echo "installed: $(find "$progdir" -type f | wc -l) files; Start menu: Kringelfix, Kringelfix für zu Hause (/patient)"

  # Where the program puts the data: the program folder if a file can be made
  # in it (Wine maps Windows' rights onto the Unix ones), else the documents.
  user=$(ls "$prefix/drive_c/users" | grep -vx Public | head -1)
  docs="$prefix/drive_c/users/$user/Documents/Kringelfix"
  if (: >"$progdir/.probe") 2>/dev/null; then
    rm -f "$progdir/.probe"
    data=$progdir
  else
    data=$docs
  fi

  # As the user does: through the Start-menu entry.
  WINEDEBUG=${KF_E2E_WINEDEBUG:--all} wine start /unix "$menu/Kringelfix.lnk" 2>"$prefix/../e2e-program.log" &
  dlg=$(wait_window "Willkommen" 30) || fail "no welcome dialog"
  sleep 1
  focus_key "$dlg" ctrl+a # the name field has the focus
  xdotool type --delay 60 "Tester"
  xdotool key Return # the default button creates the player and starts

  main=$(wait_window "Kringelfix  -  Tester" 30) || fail "the start screen did not come"
  eval "$(xdotool getwindowgeometry --shell "$main")"
  echo "main window: ${WIDTH}x${HEIGHT} at $X,$Y"
  sleep 1
  focus_key "$main" Return
  sleep 3 # the fly-in takes at most 1.2 s

  # Cell centres of the 5 x 3 grid on 1920 x 1080 (as in tests/ui/MainWindowE2E.sh).
  for y in 244 534 825; do
    for x in 234 597 960 1323 1686; do
      xdotool mousemove $((X + x)) $((Y + y)) click 1
      sleep 0.15
    done
  done
  focus_key "$main" Return
  sleep 1.5

  proto="$data/Protokolle/Tester.csv"
  [ -f "$proto" ] || fail "no protocol at $proto"
  [ "$data" = "$docs" ] || [ ! -e "$docs" ] || fail "the documents folder was used although the program folder is writable"
  rows=$(tail -n +2 "$proto" | tr -d '\r' | grep -c . || true)
  [ "$rows" = 1 ] || fail "expected one protocol row, found $rows"
  row=$(tail -n +2 "$proto" | tr -d '\r' | head -1)
  IFS=';' read -r -a c <<<"$row"
  echo "protocol: $proto"
  echo "row: $row"
  [ $((c[8] + c[9])) = 15 ] || fail "clicked $((c[8] + c[9])) characters, not 15"
  [ "${c[8]}" = "${c[7]}" ] || fail "hits ${c[8]} differ from targets ${c[7]}"
  [ "${c[10]}" = 0 ] || fail "omissions: ${c[10]}"
  [ "${c[19]}" = "Rückstufung" ] || fail "outcome ${c[19]}"
  [ "${c[20]}" = "1.0" ] || fail "next position ${c[20]}"
  [ "${c[21]}" = "T" ] || fail "edition ${c[21]}"
  sed '1s/^\xEF\xBB\xBF//' "$data/users.ini" | tr -d '\r' | grep -qx '\[Tester\]' || fail "no player Tester in users.ini"

  sleep 1.2 # past the second in which the result cannot be left
  focus_key "$main" Escape
  sleep 0.7
  focus_key "$main" Escape
  box=$(wait_window "^Kringelfix$" 30) || fail "no quit question"
  sleep 0.5
  focus_key "$box" Return # "Ja" is the default button
  for _ in $(seq 150); do
    pgrep -f 'Kringelfix.exe' >/dev/null || break
    sleep 0.1
  done
  pgrep -f 'Kringelfix.exe' >/dev/null && fail "the program did not end"
  wineserver -w

  # With "/eigenedateien" the documents folder takes the data, and what lay
  # beside the program is copied there once; cancelling the player choice
  # ends the program.
  if [ "$data" = "$progdir" ]; then
    wine "$progdir/Kringelfix.exe" /eigenedateien 2>>"$prefix/../e2e-program.log" &
    dlg=$(wait_window "Willkommen" 30) || fail "no welcome dialog with /eigenedateien"
    sleep 1
    focus_key "$dlg" Escape
    wineserver -w
    cmp -s "$docs/Protokolle/Tester.csv" "$proto" || fail "the protocol was not copied into $docs"
    cmp -s "$docs/users.ini" "$data/users.ini" || fail "users.ini was not copied into $docs"
    echo "/eigenedateien: the data were copied into $docs"
  fi

  before=$(md5sum "$proto" "$data/users.ini")
  wine "$progdir/Deinstallieren.exe" /S
  wineserver -w
  for _ in $(seq 100); do # the uninstaller goes on from a copy of itself
    [ -e "$progdir/Kringelfix.exe" ] || [ -e "$progdir/Deinstallieren.exe" ] || break
    sleep 0.2
    wineserver -w
  done
  [ ! -e "$progdir/Kringelfix.exe" ] || fail "the program is still installed"
  left=$( [ -d "$progdir" ] && cd "$progdir" && find . -type f ! -name users.ini ! -path './Protokolle/*' || true)
  [ -z "$left" ] || fail "the uninstaller left program files: $left"
  for entry in "Kringelfix.lnk" "Kringelfix für zu Hause.lnk"; do
    [ ! -e "$menu/$entry" ] || fail "the Start-menu entry $entry stayed"
  done
  [ "$(md5sum "$proto" "$data/users.ini")" = "$before" ] || fail "the players' data did not stay as they were"
  echo "uninstalled; left in $data: $(cd "$data" && find . -type f | sed 's|^\./||' | tr '\n' ' ')"
  echo "PASS"
  exit 0
fi

setup=$1 build=$2
command -v xvfb-run >/dev/null && command -v xdotool >/dev/null ||
  { echo "e2e: xvfb-run and xdotool are needed" >&2; exit 1; }
[ -f "$setup" ] || { echo "e2e: no $setup" >&2; exit 1; }
prefix=$build/wine-e2e
rm -rf "$prefix"
"$HERE/wine-prefix.sh" "$prefix"
unset QT_QPA_PLATFORM
export SDL_AUDIODRIVER=dummy
xvfb-run -a -s "-screen 0 1920x1080x24" "$0" --inner "$setup" "$prefix"
