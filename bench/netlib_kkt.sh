#!/usr/bin/env bash
# Runs every Netlib LP of the shared benchmark set with genlp (by the simplex
# unless METH says otherwise)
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
# runs (default 2); METH  the method (default simplex; empty for the
# program's own choice); ONLY  names of the instances to run (default all);
# UNITS  a seed: each instance is run as a copy with every column in a unit
# 10^U(-6,6) of its own and the objective times OBJ (default 1e6), drawn by
# bench/mps_units.py (the copy's optimum is OBJ times the source's);
# ROWS=1 with UNITS puts every row in a unit 10^U(-6,6) of its own as well
# and, unless OBJ is given, draws the objective's unit too (the combined
# draw: columns, rows and objective in units of their own at once).
# Where optima.tsv gives the source's optimum, each line ends with "right"
# when the value is that optimum times the objective's factor (relative
# 1e-8), else with "off" and the value expected.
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
        factor=$(python3 "$root/bench/mps_units.py" "$mps" "$dir/units.mps" "$units" "$obj" $rowunits) || {
            echo "$name units-failed"
            return
        }
        mps="$dir/units.mps"
    else
        factor=1
    fi
    {
        echo begin
        [ -n "$meth" ] && echo "meth: $meth"
        [ -n "$extra" ] && echo "$extra"
        echo end
    } > "$dir/kelvo.prm"
    if ! "$build/mps2dat" "$mps" "$dir/model.dat" > /dev/null 2>&1; then
        echo "$name convert-failed"
        return
    fi
    (cd "$dir" && timeout "$limit" "$build/genlp" model.dat > out.txt 2>&1)
    if [ ! -f "$dir/genlp.sol" ]; then
        echo "$name no-result"
        return
    fi
    local line expect
    line=$("$build/kktcheck" "$mps" "$dir/genlp.sol" 2>&1)
    expect=$(awk -F'\t' -v n="$name" '$1 == n { print $5 }' "$bench/lp/netlib/optima.tsv" 2>/dev/null)
    if [ -n "$expect" ]; then
        line="$line $(echo "$line" | awk -v e="$expect" -v f="$factor" '{
            want = e * f; d = $3 - want; if (d < 0) d = -d; s = want < 0 ? -want : want
            if ($2 == "OPTIMAL" && d <= 1e-8 * s + 1e-300) print "right"; else printf "off %.10g\n", want }')"
    fi
    echo "$name $line"
    rm -rf "$dir"
}
export -f one
units="${UNITS:-}"
rowunits=
if [ -n "$units" ] && [ "${ROWS:-}" = 1 ]; then
    rowunits=rows
    obj="${OBJ:-draw}"
else
    obj="${OBJ:-1e6}"
fi
meth="${METH-simplex}"
export build work limit extra units obj root rowunits bench meth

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
right=$(awk '$2 == "ok" && $NF == "right"' "$work/lines" | wc -l)
echo "instances $total, solved (OPTIMAL) $solved, KKT check passed $passed, passed at the known optimum $right"
