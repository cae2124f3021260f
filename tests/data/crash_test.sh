#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Kills a writing process (crash_writer) with SIGKILL at random moments and
# checks the data folder after every kill: every file parses, the protocol
# holds every row whose write had returned, in order, plus at most the one in
# flight, "users.ini" is whole with the old or the new counter, and nothing
# but killed writes' temp files (".kringelfix-tmp.NAME.XXXXXX") and a
# therapist's own files lies beside the data; the temp files go away with the
# next write once they are stale, the therapist's stay untouched.
#   tests/data/crash_test.sh [KILLS [CRASH_WRITER]]
# KF_RUNNER, when set, starts the writer (Wine for a cross-built one; it must
# exec the writer, so that the kill reaches it).
set -euo pipefail
KILLS=${1:-1000}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WRITER=${2:-$ROOT/${KF_BUILD_DIR:-build}/tests/data/crash_writer}
[ -x "$WRITER" ] || { echo "no $WRITER (build first)"; exit 2; }
read -r -a RUNNER <<<"${KF_RUNNER:-}"
WORK=$(mktemp -d)
DATA=$WORK/data
REPORT=$WORK/report.txt
mkdir -p "$DATA"
# The kills fall into the first 80 ms; through a runner, after the writer's
# start-up, which the setup run measures.
t0=$(date +%s%N)
"${RUNNER[@]}" "$WRITER" setup "$DATA"
startup_ms=0
[ ${#RUNNER[@]} -eq 0 ] || startup_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
: >"$REPORT"

start=$(date +%s.%N)
seen=0
for ((k = 1; k <= KILLS; k++)); do
  "${RUNNER[@]}" "$WRITER" write "$DATA" "$REPORT" "$k" &
  pid=$!
  ms=$((startup_ms + RANDOM % 80))
  sleep "$((ms / 1000)).$(printf %03d $((ms % 1000)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ! out=$("${RUNNER[@]}" "$WRITER" check "$DATA" "$REPORT"); then
    echo "after kill $k: check failed; data kept in $WORK"
    exit 1
  fi
  n=${out##*leftovers=}
  seen=$((seen + n))
done
elapsed=$(echo "$(date +%s.%N) - $start" | bc)

# Stale temp files of killed writes are removed by the next run's writes.
find "$DATA" -name '.kringelfix-tmp.*' -exec touch -d '5 minutes ago' {} +
"${RUNNER[@]}" "$WRITER" write "$DATA" "$REPORT" $((KILLS + 1)) 12
out=$("${RUNNER[@]}" "$WRITER" check "$DATA" "$REPORT") || { echo "final check failed; data kept in $WORK"; exit 1; }
case "$out" in
  *leftovers=0*) ;;
  *) echo "stale temp files were not removed: $out; data kept in $WORK"; exit 1 ;;
esac
confirmed=$(grep -c '^W ' "$REPORT" || true)
echo "kills survived: $KILLS in ${elapsed%.*} s; confirmed writes: $confirmed; temp files seen after kills: $seen; final: $out"
rm -rf "$WORK"
