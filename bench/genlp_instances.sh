#!/usr/bin/env bash
# Converts every benchmark instance with mps2dat and expands it with genlp
# (writing the expanded problem as MPS), then compares the counts with the
# sets' optima.tsv:
#   netlib:  functions (objective counted), variables and linear nonzeros
#            (objective coefficients counted) against rows, cols, nonzeros;
#   miplib3: non-free rows, columns and integer columns against rows, cols, int;
#   qp:      each MPS file converts.
# Rows without any coefficient become constant rows at expansion (checked
# and reported with message 214), not functions; they are added to the
# function count. Also times conversion and expansion of the largest Netlib
# instances.
#
# Usage: bench/genlp_instances.sh [BUILD_DIR] [BENCH_DIR]
#   BUILD_DIR  holds mps2dat and genlp (default: build)
#   BENCH_DIR  the shared benchmark sets (default: ../shared/bench)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd) || exit 2
bench_arg=${2:-$root/../shared/bench}
if [ ! -d "$bench_arg" ]; then
    echo "genlp_instances.sh: the benchmark sets are not in $bench_arg (give BENCH_DIR)" >&2
    exit 2
fi
bench=$(cd "$bench_arg" && pwd)
mps2dat="$build/mps2dat"
genlp="$build/genlp"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "mpsout = 1 ;" > "$work/mpsout.dat"

fail=0
# Counts of the written MPS file: functions, non-free rows, variables,
# nonzeros (COLUMNS entries other than zero), integer columns.
mps_counts() {
    awk '
        /^ROWS/ {s = "rows"; next}
        /^COLUMNS/ {s = "cols"; next}
        /^[A-Z]/ {s = ""; next}
        s == "rows" { f++; if ($1 != "N") nf++ }
        s == "cols" && /MARKER/ { if ($3 == "'"'"'INTORG'"'"'") inint = 1; else inint = 0; next }
        s == "cols" { if (!($1 in seen)) { seen[$1] = 1; v++; if (inint) ni++ } if ($3 + 0 != 0) nz++ }
        END { print f + 0, nf + 0, v + 0, nz + 0, ni + 0 }' "$1"
}

check_set() {
    local set=$1 kind=$2
    local n=0 bad=0
    while IFS=$'\t' read -r name a b c _; do
        [ "$name" = name ] && continue
        n=$((n + 1))
        local in="$bench/$set/$name.mps.gz"
        if ! "$mps2dat" "$in" "$work/m.dat" 2> "$work/err"; then
            echo "FAIL convert $name: $(cat "$work/err")"; bad=$((bad + 1)); continue
        fi
        (cd "$work" && rm -f genlp.mps && "$genlp" m.dat mpsout.dat > out.txt 2>&1)
        if [ ! -s "$work/genlp.mps" ]; then
            echo "FAIL expand $name"; bad=$((bad + 1)); continue
        fi
        read -r f nf v nz ni < <(mps_counts "$work/genlp.mps")
        local constant
        constant=$(grep -c "<<TALVIK 214>>" "$work/out.txt")
        if [ "$kind" = lp ]; then
            if [ $((f + constant)) != "$a" ] || [ "$v" != "$b" ] || [ "$nz" != "$c" ]; then
                echo "FAIL counts $name: functions $f (+$constant constant rows) variables $v nonzeros $nz; table $a $b $c"
                bad=$((bad + 1))
            fi
        else
            if [ $((nf + constant)) != "$a" ] || [ "$v" != "$b" ] || [ "$ni" != "$c" ]; then
                echo "FAIL counts $name: rows $nf (+$constant constant rows) columns $v integer $ni; table $a $b $c"
                bad=$((bad + 1))
            fi
        fi
    done < "$bench/$set/optima.tsv"
    echo "$set: $((n - bad)) of $n agree"
    fail=$((fail + bad))
}

check_set lp/netlib lp
check_set mip/miplib3 mip

n=0
for f in "$bench"/qp/*.mps; do
    n=$((n + 1))
    "$mps2dat" "$f" "$work/q.dat" || { echo "FAIL convert $(basename "$f")"; fail=$((fail + 1)); }
done
echo "qp: $n MPS files converted"

for name in dfl001 fit2p pilot87; do
    start=$(date +%s.%N)
    "$mps2dat" "$bench/lp/netlib/$name.mps.gz" "$work/big.dat"
    mid=$(date +%s.%N)
    (cd "$work" && "$genlp" big.dat mpsout.dat > /dev/null 2>&1)
    end=$(date +%s.%N)
    awk -v n="$name" -v a="$start" -v b="$mid" -v c="$end" \
        'BEGIN { printf "%-8s convert %6.2f s   expand and write %6.2f s\n", n, b - a, c - b }'
done

[ "$fail" = 0 ] && echo "all checks pass" || echo "$fail checks fail"
[ "$fail" = 0 ]
