#!/usr/bin/env bash
# Long fuzzing campaigns of the readers: each harness (data, csv, prm, mps,
# sdpa, psplib, rcpsp-restart, marvek-restart, mip-in, ip-param, smxparam)
# runs RUNS mutated inputs (default 10^6), split into JOBS streams of their
# own seeds that run side by side (default 3: the machine is shared). Each
# stream runs its inputs in batches in one process (a fatal exit of a reader
# unwinds to the driver), a new process only after one that ended it.
# Failing inputs are kept in BUILD/fuzz-failures/.
#   bench/fuzz_readers.sh [-n RUNS] [-j JOBS] [-b BUILD_DIR] [-s FIRST_SEED] [harness...]
# Build first: cmake --build build --target fuzz_readers (a sanitizer build
# dir works too, at a fraction of the speed).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=1000000; jobs=3; build=build; seed=1000
while getopts "n:j:b:s:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    j) jobs=$OPTARG ;;
    b) build=$OPTARG ;;
    s) seed=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [-j JOBS] [-b BUILD_DIR] [-s FIRST_SEED] [harness...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
harnesses=("$@")
[ ${#harnesses[@]} -eq 0 ] && harnesses=(data csv prm mps sdpa psplib rcpsp-restart marvek-restart mip-in ip-param smxparam)
bin=$build/fuzz_readers
[ -x "$bin" ] || { echo "$bin not built" >&2; exit 1; }
logs=$(mktemp -d)
status=0
for h in "${harnesses[@]}"; do
  per=$(( (runs + jobs - 1) / jobs ))
  pids=()
  t0=$(date +%s)
  for ((k = 0; k < jobs; k++)); do
    "$bin" "$h" --runs "$per" --seed $((seed + k)) --crash-dir "$build/fuzz-failures" \
      > "$logs/$h.$k.log" 2>&1 &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
  secs=$(( $(date +%s) - t0 ))
  grep -h "^fuzz $h: .* inputs (" "$logs/$h".*.log | \
    awk -v h="$h" -v secs="$secs" -v jobs="$jobs" '{n += $3; c += $7; f += $10; x += $15; p += $19; l += $21} END {
      printf "fuzz %s: %d inputs, %d ended normally, %d by a fatal exit, %d failed, %d s on %d jobs (%.0f inputs/s), %d processes, %d leaks after a fatal exit\n",
        h, n, c, f, x, secs, jobs, n / (secs > 0 ? secs : 1), p, l }'
  grep -h "input kept as" "$logs/$h".*.log || true
done
rm -rf "$logs"
exit $status
