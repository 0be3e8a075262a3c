#!/usr/bin/env bash
# The method global on its test models and on tarnel2_rows over instances of
# examples/gen_tarnel2.sh of growing size (fixed seed), side by side with
# tarnel2 under wcsp on the same data. Per run: status, best value, proven
# optimum or best bound, gap, nodes (partial problems) and time. wcsp proves
# nothing: its column is the best value and the time it was given. The
# planted value chosen * chosen2 is only a lower bound of the optimum. A run
# in which the search radius decided a node ends NON_OPTIMAL with message
# 126; clips that decide nothing (qjh's free variables) leave it OPTIMAL.
# Usage: bench/global_models.sh [--build DIR] [--sizes N] [--limit SECONDS]
#   --sizes N   run only the N smallest instances (default all five)
#   --limit S   time limit of every global and wcsp run (default 60)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
sizes=5
limit=60
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--sizes N] [--limit SECONDS]" >&2; exit 2 ;;
    esac
done
for p in genlp nlpmodels mps2dat tarnel2 tarnel2_rows; do
    [ -x "$build/$p" ] || { echo "missing $build/$p (build the tests first)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

prm() { printf 'begin\nmeth: %s\ncrit: maxtim = %s\nend\n' "$1" "$limit" > "$2/kelvo.prm"; }

# Reads a run's output on stdin and prints one table row for NAME.
row() {
    awk -v name="$1" '
        $1 == "STATUS" { status = $2 }
        $1 == "VALUE_OF_OBJECTIVE" { value = $2 }
        $1 == "PARTIAL_PROBLEM_COUNT" { nodes = $2 }
        $1 ~ /^ELAPSED_TIME/ { time = $2 }
        $1 == "ERROR_TYPE" { $1 = ""; error = $0 }
        / lo: / { for (k = 1; k < NF; k++) if ($k == "lo:") bound = $(k + 1) }
        END {
            if (status == "OPTIMAL") bound = value
            # An infeasible end is followed by the infeasible-set run, whose
            # figures are not the method'"'"'s.
            if (error ~ /Infeasible/) value = ""
            gap = "-"
            if (bound != "" && value != "" && value + 0 == value && bound + 0 == bound) {
                d = value - bound; if (d < 0) d = -d
                s = value < 0 ? -value : value; if (s < 1) s = 1
                gap = sprintf("%.2e", d / s)
            }
            # The message number only, e.g. "<<KELVO 126>>" for a run the
            # search radius left unproved.
            if (error != "") { split(error, w, " "); status = status " " w[1] " " w[2] }
            printf "%-22s %-34s %14s %14s %9s %8s %8s\n", name, status, value == "" ? "-" : value,
                   bound == "" ? "-" : bound, gap, nodes == "" ? "-" : nodes, time == "" ? "-" : time
        }'
}

header() {
    printf "%-22s %-34s %14s %14s %9s %8s %8s\n" "$1" status value "optimum/bound" gap nodes "time(s)"
}

# ---- the test models
echo "== test models under global (limit ${limit}s)"
header model
genlp_case() {  # name data
    local d="$work/$1"; mkdir -p "$d"; prm global "$d"; printf '%b' "$2" > "$d/model.dat"
    (cd "$d" && "$build/genlp" model.dat 2>&1) | row "$1"
}
two='Row = "c1" ;\nRL = "c1" ;\nCol = "x" "y" ;\n'
cont='Cnt = "x" "y" ;\nXL = "x" "y" ;\nXU = "x" "y" ;\nlo = ["x"] 0 ["y"] 0 ;\nup = ["x"] 2 ["y"] 2 ;\n'
genlp_case product "${two}${cont}"'A = ["c1" *] "x" 1 "y" 1 ;\nrup = ["c1"] 2 ;\nQ = ["x" "y"] -1 ;\nsense = 1 ;\n'
genlp_case squares "${two}${cont}"'A = ["c1" *] "x" 1 "y" 1 ;\nrup = ["c1"] 3 ;\nQd = ["x"] -2 ["y"] -2 ;\nsense = 1 ;\n'
genlp_case integer "${two}"'Int = "x" "y" ;\nYL = "x" "y" ;\nYU = "x" "y" ;\nlo = ["x"] 0 ["y"] 0 ;\nup = ["x"] 5 ["y"] 5 ;\nA = ["c1" *] "x" 3 "y" 2 ;\nrup = ["c1"] 13 ;\nQ = ["x" "y"] 1 ;\nsense = -1 ;\n'
d="$work/qjh"; mkdir -p "$d"; prm global "$d"
"$build/mps2dat" "$root/tests/data/bench/qp/qjh.mps" "$d/model.dat" > /dev/null
(cd "$d" && "$build/genlp" model.dat 2>&1) | row qjh
nlp_case() {  # model data
    local d="$work/$1"; mkdir -p "$d"; prm global "$d"; printf '%b' "$2" > "$d/model.dat"
    (cd "$d" && "$build/nlpmodels" "$1" model.dat 2>&1) | row "$1"
}
nlp_case sinsum 'I = 1 ;\nx = [1] 3.4 ;\n'
nlp_case pool1 'I = 1 2 3 4 5 6 7 ;\nx = [1] 50 [2] 50 [3] 100 [4] 0 [5] 0 [6] 0 [7] 2 ;\n'
nlp_case discinf 'I = 1 2 ;\nx = [1] 0 [2] 0 ;\n'

# ---- tarnel2_rows under global, tarnel2 under wcsp
echo
echo "== tarnel2 instances: tarnel2_rows under global, tarnel2 under wcsp (limit ${limit}s each)"
header instance
k=0
for inst in "4 3 3 2" "8 6 6 4" "16 12 12 9" "24 18 18 13" "40 30 30 22"; do
    k=$((k + 1)); [ "$k" -le "$sizes" ] || break
    set -- $inst
    name="${1}x${2} (planted $(($3 * $4)))"
    d="$work/t$k"; mkdir -p "$d/g" "$d/w"
    sh "$root/examples/gen_tarnel2.sh" "$1" "$2" "$3" "$4" 7 > "$d/data.dat"
    prm global "$d/g"; prm wcsp "$d/w"
    (cd "$d/g" && "$build/tarnel2_rows" ../data.dat 2>&1) | grep -v "TALVIK 214" | row "$name global"
    (cd "$d/w" && "$build/tarnel2" ../data.dat 2>&1) | row "$name wcsp"
done
