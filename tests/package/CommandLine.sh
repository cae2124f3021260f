#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# --help and --version answer on the terminal with no display at all: no X
# server, no Wayland, no platform plugin chosen.
#   CommandLine.sh PROGRAM VERSION
set -uo pipefail
prog=$1
version=$2
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
errfile=$(mktemp)
trap 'rm -f "$errfile"' EXIT
# Nothing of the caller's environment but a sanitizer build's options.
keep=()
for v in ASAN_OPTIONS UBSAN_OPTIONS; do [ -n "${!v:-}" ] && keep+=("$v=${!v}"); done
run() { env -i PATH=/usr/bin:/bin HOME="${HOME:-/tmp}" LANG=C.UTF-8 "${keep[@]}" timeout 20 "$prog" "$@" 2>"$errfile"; }

# arguments | the first line of stdout
cases=(
  "--help|Aufruf: kringelfix [-patient | -therapeut] [-eigenedateien]"
  "-h|Aufruf: kringelfix [-patient | -therapeut] [-eigenedateien]"
  "-patient --help|Aufruf: kringelfix [-patient | -therapeut] [-eigenedateien]"
  "--version|Kringelfix $version"
  "/eigenedateien --version -h|Kringelfix $version"
)
for c in "${cases[@]}"; do
  IFS='|' read -r args want <<<"$c"
  # shellcheck disable=SC2086 # the arguments are meant to split
  out=$(run $args)
  rc=$?
  [ "$rc" = 0 ] || fail "'$args': exit $rc: $(cat "$errfile")"
  [ "$(head -1 <<<"$out")" = "$want" ] || fail "'$args' printed: $out"
  [ ! -s "$errfile" ] || fail "'$args' wrote to stderr: $(cat "$errfile")"
done

# The help names every switch, the "/" forms and where to read on.
help=$(run --help)
for word in -patient -therapeut -eigenedateien --help --version '„/“ statt „-“' Kringelfix.ini 'man kringelfix'; do
  grep -qF -- "$word" <<<"$help" || fail "--help does not mention $word"
done
# The version, then the licence, as a GPL program's terminal output owes it.
ver=$(run --version)
grep -qF "GNU General Public License, Version 3 oder neuer" <<<"$ver" || fail "--version names no licence: $ver"
grep -qF "KEINE GARANTIE" <<<"$ver" || fail "--version disclaims no warranty: $ver"

[ $fails -eq 0 ] || exit 1
echo "PASS"
