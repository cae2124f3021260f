#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ./fuzz.sh SECONDS [target ...]: builds the libFuzzer targets with clang and
# runs each (in parallel) for SECONDS on its corpus. The corpus starts from
# seed files written by the program's own writers and grows in build-fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")"
SECS=${1:-60}
shift || true
./scripts/deps.sh

ALL=(fuzz_ini fuzz_protocol fuzz_pending fuzz_clicks fuzz_results fuzz_plan fuzz_image)
TARGETS=("${@:-${ALL[@]}}")
[ $# -eq 0 ] && TARGETS=("${ALL[@]}")

B=build-fuzz
cmake -S . -B "$B" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKF_FUZZ=ON -DKF_BUILD_TESTS=OFF -DKF_BUILD_BENCH=OFF >/dev/null
cmake --build "$B" --parallel ${KF_JOBS:-} --target "${TARGETS[@]}" fuzz_make_seeds | grep -E "error|FAILED" || true
[ -x "$B/fuzz/fuzz_make_seeds" ] || { echo "fuzz build failed"; exit 1; }

rm -rf "$B/seeds"
"$B/fuzz/fuzz_make_seeds" "$B/seeds"

seeds_of() {
  case "$1" in
    fuzz_ini) echo "$B/seeds/ini" ;;
    fuzz_protocol) echo "$B/seeds/protocol $B/seeds/results" ;;
    fuzz_pending) echo "$B/seeds/protocol" ;;
    fuzz_clicks) echo "$B/seeds/clicks $B/seeds/results" ;;
    fuzz_results) echo "$B/seeds/results" ;;
    fuzz_plan) echo "$B/seeds/plan" ;;
    fuzz_image) echo "$B/seeds/image" ;;
  esac
}

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
mkdir -p "$B/artifacts" "$B/logs"
pids=()
for t in "${TARGETS[@]}"; do
  mkdir -p "$B/corpus/$t"
  # shellcheck disable=SC2046
  "$B/fuzz/$t" -max_total_time="$SECS" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$B/artifacts/$t-" -print_final_stats=1 \
    "$B/corpus/$t" $(seeds_of "$t") >"$B/logs/$t.log" 2>&1 &
  pids+=("$!")
done
status=0
for i in "${!pids[@]}"; do
  t=${TARGETS[$i]}
  if wait "${pids[$i]}"; then
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$B/logs/$t.log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz $t: ok, $execs runs in ${SECS}s, corpus $(ls "$B/corpus/$t" | wc -l) files"
  else
    echo "fuzz $t: FAILED (see $B/logs/$t.log and $B/artifacts/)"
    tail -n 30 "$B/logs/$t.log"
    status=1
  fi
done
exit $status
