#!/usr/bin/env bash
# Runs every Netlib LP of the shared benchmark set with genlp by the simplex
# and checks each result file against the instance's MPS source with
# kktcheck: stationarity c - A'y - z = 0 and the multipliers' signs to the
# file's printed precision, and dual objective = primal objective (relative
# 1e-7). One line per instance, then the count of instances that the
# simplex solves (STATUS OPTIMAL) and of those that pass the check.
#
# Usage: bench/netlib_kkt.sh [BUILD_DIR] [BENCH_DIR] [EXTRA_PRM_LINE]
#   BUILD_DIR  holds mps2dat, genlp and kktcheck (default: build)
#   BENCH_DIR  the shared benchmark sets (default: ../shared/bench)
#   EXTRA_PRM_LINE  a further line of kelvo.prm, e.g. "clean: off"
# Environment: LIMIT  seconds per instance (default 300); JOBS parallel
# runs (default 2); ONLY  names of the instances to run (default all);
# UNITS  a seed: each instance is run as a copy with every column in a unit
# 10^U(-6,6) of its own and the objective times OBJ (default 1e6), drawn by
# bench/mps_units.py (the copy's optimum is OBJ times the source's).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd) || exit 2
bench="${2:-$root/../shared/bench}"
extra="${3:-}"
if [ ! -d "$bench/lp/netlib" ]; then
    echo "netlib_kkt: no benchmark set at $bench/lp/netlib" >&2
    exit 2
fi
bench=$(cd "$bench" && pwd)
limit="${LIMIT:-300}"
jobs="${JOBS:-2}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

one() {
    local mps=$1 name dir
    name=$(basename "$mps" .mps.gz)
    dir="$work/$name"
    mkdir -p "$dir"
    if [ -n "$units" ]; then
        python3 "$root/bench/mps_units.py" "$mps" "$dir/units.mps" "$units" "$obj" || {
            echo "$name units-failed"
            return
        }
        mps="$dir/units.mps"
    fi
    printf 'begin\nmeth: simplex\n%s\nend\n' "$extra" > "$dir/kelvo.prm"
    if ! "$build/mps2dat" "$mps" "$dir/model.dat" > /dev/null 2>&1; then
        echo "$name convert-failed"
        return
    fi
    (cd "$dir" && timeout "$limit" "$build/genlp" model.dat > out.txt 2>&1)
    if [ ! -f "$dir/genlp.sol" ]; then
        echo "$name no-result"
        return
    fi
    echo "$name $("$build/kktcheck" "$mps" "$dir/genlp.sol" 2>&1)"
    rm -rf "$dir"
}
export -f one
units="${UNITS:-}"
obj="${OBJ:-1e6}"
export build work limit extra units obj root

list() {
    if [ -n "${ONLY:-}" ]; then
        for n in $ONLY; do echo "$bench/lp/netlib/$n.mps.gz"; done
    else
        ls "$bench"/lp/netlib/*.mps.gz
    fi
}
list | xargs -P "$jobs" -I{} bash -c 'one "$1"' _ {} | sort > "$work/lines"
cat "$work/lines"
solved=$(awk '$3 == "OPTIMAL"' "$work/lines" | wc -l)
passed=$(awk '$2 == "ok"' "$work/lines" | wc -l)
total=$(wc -l < "$work/lines")
echo "instances $total, solved (OPTIMAL) $solved, KKT check passed $passed"
