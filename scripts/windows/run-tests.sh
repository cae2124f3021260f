#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The cross-built unit suites under Wine, through CTest and BUILD/wine-run.sh,
# on Qt's offscreen platform with SDL's dummy audio driver.
#   run-tests.sh BUILD JOBS [ctest arguments]
# Every test runs. Failures and skips named in wine-known-failures.txt are
# reported with their reason; any other failure fails the run.
set -euo pipefail
BUILD=$1 JOBS=$2
shift 2
HERE=$(cd "$(dirname "$0")" && pwd)
LIST=$HERE/wine-known-failures.txt
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy LC_ALL=C.UTF-8
# One Wine server for the whole run rather than one started per test. Its
# services start with the first program and keep that program's output open,
# so they start here, not under a test (CTest would wait for them).
export WINEPREFIX=$BUILD/wine
wineserver -p 2>/dev/null || true # already there: fine
trap 'wineserver -k 2>/dev/null || true' EXIT
"$BUILD/wine-run.sh" cmd /c exit </dev/null >/dev/null 2>&1

log=$BUILD/wine-tests.log
rm -f "$BUILD/Testing/Temporary/LastTestsFailed.log"
set +e
ctest --test-dir "$BUILD" --parallel "$JOBS" --output-on-failure "$@" >"$log" 2>&1
rc=$?
set -e
grep -E '^(Total Test time|[0-9]+% tests passed)' "$log" || true

# A test's name may hold blanks (parameterised tests): the name ends at a tab
# or at two blanks.
reason() {
  awk -v t="$1" '!/^#/ { n = match($0, /\t|  +/); if (n && substr($0, 1, n - 1) == t) {
    print substr($0, n + RLENGTH); exit } }' "$LIST"
}
failed=$(sed -n 's/^[0-9]*://p' "$BUILD/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true)
skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
unexpected=0 known=0
while IFS= read -r t; do
  [ -n "$t" ] || continue
  r=$(reason "$t")
  if [ -n "$r" ]; then
    echo "known Wine failure: $t: $r"
    known=$((known + 1))
  else
    echo "FAILED: $t"
    unexpected=$((unexpected + 1))
  fi
done <<<"$failed"
while IFS= read -r t; do
  [ -n "$t" ] || continue
  r=$(reason "$t")
  echo "skipped: $t: ${r:-no reason listed}"
  [ -n "$r" ] || unexpected=$((unexpected + 1))
done <<<"$skipped"
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
nfailed=$(echo "$failed" | grep -c . || true)
nskipped=$(echo "$skipped" | grep -c . || true)
echo "windows tests under Wine: $((total - nfailed - nskipped)) passed, $nfailed failed ($known known Wine failures), $nskipped skipped"
if [ -z "$total" ] || [ "$total" = 0 ]; then
  echo "windows tests: none ran (see $log)" >&2
  exit 1
fi
if [ "$unexpected" != 0 ]; then
  grep -A40 -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*(Failed|Exception|Timeout)' "$log" | head -200 >&2 || true
  exit 1
fi
if [ "$rc" != 0 ] && [ "$nfailed" = 0 ]; then
  echo "windows tests: ctest failed with no failed test (see $log)" >&2
  exit 1
fi
