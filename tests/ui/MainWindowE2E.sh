#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: the real program on a virtual 1920 x 1080 screen with a fresh data
# folder. A player is created in the welcome dialog, one round of the 5 x 3
# grid is played by clicking every cell, the protocol is checked, and Esc, Esc,
# "Ja" end the program with exit code 0.
#   MainWindowE2E.sh PROGRAM FIXTURE_TOOL
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
  shift
  prog=$1 work=$2
  fail() { echo "FAIL: $*" >&2; kill "$pid" 2>/dev/null || true; exit 1; }
  . "$(dirname "$0")/../common/xdotool.sh"

  "$prog" &
  pid=$!

  dlg=$(wait_window "Willkommen") || fail "no welcome dialog"
  eval "$(xdotool getwindowgeometry --shell "$dlg")"
  # The name field lies at (24, 321) in the dialog, 193 x 23.
  xdotool mousemove $((X + 24 + 90)) $((Y + 321 + 11)) click 1
  sleep 0.3
  xdotool windowfocus "$dlg" 2>/dev/null || true
  xdotool type --delay 40 "Tester"
  xdotool key Return # the default button creates the player and starts

  main=$(wait_window "Kringelfix  -  Tester") || fail "the start screen did not come"
  sleep 0.5
  focus_key "$main" Return
  sleep 2.5 # the fly-in takes at most 1.2 s

  # Cell centres of the 5 x 3 grid on 1920 x 1080: field (32, 99)-(1888, 970),
  # cells 362.9 x 290.3 (width capped at 1.25 x height), centred horizontally.
  for y in 244 534 825; do
    for x in 234 597 960 1323 1686; do
      xdotool mousemove "$x" "$y" click 1
      sleep 0.12
    done
  done
  focus_key "$main" Return
  sleep 1

  proto="$work/Protokolle/Tester.csv"
  [ -f "$proto" ] || fail "no protocol at $proto"
  rows=$(tail -n +2 "$proto" | tr -d '\r' | grep -c . || true)
  [ "$rows" = 1 ] || fail "expected one protocol row, found $rows"
  row=$(tail -n +2 "$proto" | tr -d '\r' | head -1)
  IFS=';' read -r -a c <<<"$row"
  targets=${c[7]} hits=${c[8]} errors=${c[9]} missed=${c[10]} outcome=${c[19]} next=${c[20]}
  echo "row: $row"
  [ $((hits + errors)) = 15 ] || fail "clicked $((hits + errors)) characters, not 15"
  [ "$hits" = "$targets" ] || fail "hits $hits differ from targets $targets"
  [ "$missed" = 0 ] || fail "omissions: $missed"
  [ "$outcome" = "Rückstufung" ] || fail "outcome $outcome"
  [ "$next" = "1.0" ] || fail "next position $next"

  sleep 1.2 # past the second in which the result cannot be left
  focus_key "$main" Escape
  sleep 0.5
  focus_key "$main" Escape
  box=$(wait_window "^Kringelfix$") || fail "no quit question"
  sleep 0.3
  focus_key "$box" Return # "Ja" is the default button
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end"
  set +e
  wait "$pid"
  rc=$?
  set -e
  [ "$rc" = 0 ] || fail "exit code $rc"
  echo "PASS"
  exit 0
fi

prog=$1 fixture=$2
if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null; then
  echo "SKIPPED: xvfb-run or xdotool is missing; the end-to-end run needs both"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Two levels down, so that no Stufen.ini or Assets/ above it is found.
work="$tmp/a/b/Kringelfix"
mkdir -p "$work"
cp "$prog" "$work/Kringelfix"
"$fixture" "$work/Assets"
export SDL_AUDIODRIVER=dummy
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1920x1080x24" "$0" --inner "$work/Kringelfix" "$work"
