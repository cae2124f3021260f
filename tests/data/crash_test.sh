#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Kills a writing process (crash_writer) with SIGKILL at random moments and
# checks the data folder after every kill: every file parses, the protocol
# holds every row whose write had returned, in order, plus at most the one in
# flight, the click file holds the click line of every such round and none of
# a round without its row, "users.ini" is whole with the old or the new
# counter, and nothing but killed writes' temp files
# (".kringelfix-tmp.NAME.XXXXXX"), lock files and a therapist's own files lies
# beside the data; the temp files go away with the next write once they are
# stale, a lock file is taken over by the next writer, the therapist's files
# stay untouched. Every third writer passes for another workstation, whose
# lock only the file server's clock can tell stale; in the loop the stale
# limit is shortened to STALE_MS.
#
# Then a writer is killed while it holds the folder's lock, once from this
# machine and once from another workstation, and the next writer must take
# the stale lock over: at once from this machine, and from the other
# workstation not before and not long after the stated limit (30 s).
#   tests/data/crash_test.sh [KILLS [CRASH_WRITER]]
# KF_RUNNER, when set, starts the writer (Wine for a cross-built one; it must
# exec the writer, so that the kill reaches it).
set -euo pipefail
KILLS=${1:-1000}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WRITER=${2:-$ROOT/${KF_BUILD_DIR:-build}/tests/data/crash_writer}
[ -x "$WRITER" ] || { echo "no $WRITER (build first)"; exit 2; }
STALE_MS=1500
LIMIT_S=30 # kf::KStaleLockMs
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
pids=()
trap 'for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done' EXIT

check() {
  if ! out=$("${RUNNER[@]}" "$WRITER" check "$DATA" "$REPORT"); then
    echo "$1: check failed; data kept in $WORK"
    exit 1
  fi
}

start=$(date +%s.%N)
seen=0
locks=0
for ((k = 1; k <= KILLS; k++)); do
  who=""
  [ $((k % 3)) = 0 ] && who="raum$k"
  KF_TEST_WORKSTATION=$who KF_TEST_STALE_MS=$STALE_MS "${RUNNER[@]}" "$WRITER" write "$DATA" "$REPORT" "$k" &
  pid=$!
  pids=("$pid")
  ms=$((startup_ms + RANDOM % 80))
  sleep "$((ms / 1000)).$(printf %03d $((ms % 1000)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  check "after kill $k"
  n=${out##*leftovers=}
  seen=$((seen + n))
  l=${out##*locks=}
  locks=$((locks + ${l%% *}))
done
elapsed=$(echo "$(date +%s.%N) - $start" | bc)

# Stale temp files of killed writes, and a takeover's guard or a clock probe
# of a writer killed in the middle of one, are removed by the next run.
find "$DATA" \( -name '.kringelfix-tmp.*' -o -name '.kringelfix-sperre*' \) -exec touch -d '5 minutes ago' {} +
KF_TEST_STALE_MS=$STALE_MS "${RUNNER[@]}" "$WRITER" write "$DATA" "$REPORT" $((KILLS + 1)) 12
check "final check"
case "$out" in
  *locks=0*leftovers=0*) ;;
  *) echo "stale lock or temp files were not removed: $out; data kept in $WORK"; exit 1 ;;
esac

lockfile=""
# Kills a writer (passing for workstation $2, or this machine) while it holds
# a lock file, and sets $lockfile to the file left behind. A writer that runs
# to its end first leaves no lock of an earlier one about; with the short
# limit, because a writer killed between creating its lock file and writing
# it leaves an empty one, which only its age can tell stale.
kill_holding() {
  local run=$1 who=$2 pid
  KF_TEST_STALE_MS=$STALE_MS "${RUNNER[@]}" "$WRITER" write "$DATA" "$REPORT" "$run" 12
  check "before killing a holder"
  case "$out" in
    *locks=0*) ;;
    *) echo "locks left: $out"; find "$DATA" -name '.kringelfix-sperre*' -exec ls -l --time-style=full-iso {} \; -exec cat {} \;
       echo "data kept in $WORK"; trap - EXIT; exit 1 ;;
  esac
  for ((try = 1; try <= 50; try++)); do
    run=$((run + 1000))
    KF_TEST_WORKSTATION=$who "${RUNNER[@]}" "$WRITER" write "$DATA" "$REPORT" "$run" &
    pid=$!
    pids=("$pid")
    lockfile=""
    while [ -z "$lockfile" ] && kill -0 "$pid" 2>/dev/null; do
      for f in "$DATA/.kringelfix-sperre" "$DATA/Protokolle/.kringelfix-sperre"; do
        [ -s "$f" ] && lockfile=$f
      done
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ -n "$lockfile" ] && [ -s "$lockfile" ] && return 0
  done
  echo "no writer was caught holding its lock"
  exit 1
}

# Starts the next writer (this machine) and prints how long the stale lock
# $lockfile stayed, in seconds; the writer is killed soon after, like the
# others.
time_takeover() {
  local run=$1 token t0 pid
  token=$(grep Kennung "$lockfile")
  t0=$(date +%s.%N)
  "${RUNNER[@]}" "$WRITER" write "$DATA" "$REPORT" "$run" &
  pid=$!
  pids=("$pid")
  while [ -e "$lockfile" ] && [ "$(grep Kennung "$lockfile" 2>/dev/null || true)" = "$token" ]; do
    kill -0 "$pid" 2>/dev/null || { echo "the next writer ended before taking the lock over"; exit 1; }
    sleep 0.02
  done
  took=$(echo "$(date +%s.%N) - $t0" | bc)
  sleep 0.3
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

kill_holding $((KILLS + 2)) ""
time_takeover $((KILLS + 3))
check "after the takeover from this machine"
here=$took
if [ "$(echo "$here > 2" | bc)" = 1 ]; then
  echo "a dead writer's lock from this machine stayed $here s; data kept in $WORK"
  exit 1
fi

kill_holding $((KILLS + 4)) "raum-x"
time_takeover $((KILLS + 5))
check "after the takeover from another workstation"
there=$took
if [ "$(echo "$there < $LIMIT_S - 1 || $there > $LIMIT_S + 4" | bc)" = 1 ]; then
  echo "another workstation's dead lock stayed $there s, not about $LIMIT_S s; data kept in $WORK"
  exit 1
fi
KF_TEST_STALE_MS=$STALE_MS "${RUNNER[@]}" "$WRITER" write "$DATA" "$REPORT" $((KILLS + 6)) 12
check "after the last writer"

confirmed=$(grep -c '^W ' "$REPORT" || true)
echo "kills survived: $KILLS in ${elapsed%.*} s; confirmed writes: $confirmed; temp files seen after kills: $seen;" \
  "lock files left by kills: $locks; dead holder's lock taken over after ${here} s (this machine)," \
  "${there} s (another workstation); final: $out"
rm -rf "$WORK"
