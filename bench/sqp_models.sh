#!/bin/bash
# The nonlinear test models (tests/models/nlp_models.h, data in
# tests/data/nlp) and the chained Rosenbrock model at n = 10, 1,000 and
# 10,000 run through the program nlpmodels, and qptestnw through genlp,
# with the methods lsqp, tsqp (fbfgs off and on) and tipm. Prints per model
# and method: solved or failed (with the message), ITERATION_COUNT, the
# objective's error against the published optimum where there is one, and
# the wall time of the run.
#
#   bash bench/sqp_models.sh [BUILD_DIR] [SECONDS]
# (defaults: build and 300 seconds per run; a run past its time is reported
# as "timeout". SIZES="10 1000" chooses the chained sizes.)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
limit=${2:-300}
nlp=$build/nlpmodels
genlp=$build/genlp
for p in "$nlp" "$genlp"; do
    [ -x "$p" ] || { echo "no program at $p (build the Release targets nlpmodels and genlp first)" >&2; exit 1; }
done
data=$here/tests/data/nlp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The chained model's data at size n (n even), as tests/data/nlp/chainros10.dat.
chained() {
    awk -v n="$1" 'BEGIN {
        printf "I ="; for (i = 1; i <= n; i++) printf " %d", i; print " ;"
        printf "L ="; for (i = 1; i < n; i++) printf " %d", i; print " ;"
        printf "nxt ="; for (i = 1; i < n; i++) printf " [%d] %d", i, i + 1; print " ;"
        printf "P ="; for (p = 1; p <= n / 2; p++) printf " %d", p; print " ;"
        printf "u ="; for (p = 1; p <= n / 2; p++) printf " [%d] %d", p, 2 * p - 1; print " ;"
        printf "v ="; for (p = 1; p <= n / 2; p++) printf " [%d] %d", p, 2 * p; print " ;"
        printf "x ="; for (i = 1; i <= n; i++) printf " [%d] %s", i, (i % 2 ? "-1.2" : "1"); print " ;"
    }' > "$2"
}

# model label, program, model argument (- for none), data file, result name, optimum (- for none)
cases="hs006 nlp hs006 $data/hs006.dat hs006 0
hs007 nlp hs007 $data/hs007.dat hs007 -1.7320508076
hs035 nlp hs035 $data/hs035.dat hs035 0.1111111111
hs039 nlp hs039 $data/hs039.dat hs039 -1
hs043 nlp hs043 $data/hs043.dat hs043 -44
hs065 nlp hs065 $data/hs065.dat hs065 0.9535288567
hs071 nlp hs071 $data/hs071.dat hs071 17.0140172891
nlpinf nlp nlpinf $data/nlpinf.dat nlpinf -
nlpunb nlp nlpunb $data/nlpunb.dat nlpunb -
qptestnw genlp - $here/tests/data/bench/qp/qptestnw.dat genlp -6.45"
for n in ${SIZES:-10 1000 10000}; do
    chained "$n" "$work/chainros$n.dat"
    cases="$cases
chainros$n nlp chainros $work/chainros$n.dat chainros 0"
done

methods="lsqp|meth: lsqp
tsqp-off|meth: tsqp;sqp: fbfgs = off
tsqp-on|meth: tsqp;sqp: fbfgs = on
tipm|meth: tipm"

value() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ +/, ""); print; exit }' "$2"; }

printf '%-13s %-9s %-8s %6s %12s %9s  %s\n' model method outcome iters obj_error time_s message
while read -r label prog model file result optimum; do
    while IFS='|' read -r mname mprm; do
        dir=$work/run
        rm -rf "$dir"
        mkdir -p "$dir"
        { echo begin; echo "$mprm" | tr ';' '\n'; echo end; } > "$dir/kelvo.prm"
        if [ "$prog" = nlp ]; then cmd=("$nlp" "$model" "$file"); else cmd=("$genlp" "$file"); fi
        start=$(date +%s.%N)
        (cd "$dir" && timeout "$limit" "${cmd[@]}" > out.txt 2>&1)
        rc=$?
        secs=$(echo "$(date +%s.%N) - $start" | bc)
        sol=$dir/$result.sol
        outcome=failed
        message=
        iters=-
        err=-
        if [ "$rc" = 124 ]; then
            outcome=timeout
        elif [ -f "$sol" ]; then
            [ "$(value STATUS "$sol")" = OPTIMAL ] && [ "$rc" = 0 ] && outcome=solved
            message=$(value ERROR_TYPE "$sol")
            iters=$(value ITERATION_COUNT "$sol")
            f=$(value VALUE_OF_OBJECTIVE "$sol")
            if [ "$optimum" != - ] && [ -n "$f" ]; then
                err=$(awk -v f="$f" -v o="$optimum" 'BEGIN { d = f - o; if (d < 0) d = -d;
                    s = o < 0 ? -o : o; printf "%.3e", (s > 0 ? d / s : d) }')
            fi
        else
            message=$(grep -o '<<[A-Z]* [0-9]*>>[^"]*' "$dir/out.txt" | tail -1)
        fi
        printf '%-13s %-9s %-8s %6s %12s %9.2f  %s\n' "$label" "$mname" "$outcome" "$iters" "$err" "$secs" "$message"
    done <<< "$methods"
done <<< "$cases"
