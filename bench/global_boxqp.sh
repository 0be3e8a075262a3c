#!/usr/bin/env bash
# The method global on random nonconvex box QPs (bench/boxqp_kkt.py: indefinite
# integer Q, n = 4..10, with and without one linear row), each compared with
# the global minimum that the script finds by enumerating every KKT active
# set in rational arithmetic. Per instance: n, row, enumerated minimum,
# status, value, relative error, nodes, time and a verdict (ok: OPTIMAL within
# 1e-6 relative; wrong: OPTIMAL elsewhere; open: any other status).
# Usage: bench/global_boxqp.sh [--build DIR] [--seeds K] [--sizes "4 6 8 10"]
#                              [--limit SECONDS] [--out FILE]
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
seeds=3
sizes="4 5 6 7 8 9 10"
limit=60
out=""
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --seeds) seeds=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--seeds K] [--sizes LIST] [--limit S] [--out FILE]" >&2; exit 2 ;;
    esac
done
for p in genlp mps2dat; do
    [ -x "$build/$p" ] || { echo "missing $build/$p (build the tests first)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'begin\nmeth: global\ncrit: maxtim = %s\nend\n' "$limit" > "$work/kelvo.prm"

table() {
    echo "| instance | n | row | enumerated | status | value | rel. error | nodes | time (s) | verdict |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    for n in $sizes; do
        for r in 0 1; do
            for s in $(seq 1 "$seeds"); do
                name="bqp${n}_${s}$([ "$r" = 1 ] && echo r)"
                python3 "$root/bench/boxqp_kkt.py" gen "$s" "$n" "$r" "$work/$name.qps"
                opt=$(python3 "$root/bench/boxqp_kkt.py" solve "$work/$name.qps" | awk '{ print $2 }')
                (cd "$work" && "$build/mps2dat" "$name.qps" "$name.dat" >/dev/null 2>&1)
                res=$(cd "$work" && timeout $((limit + 30)) "$build/genlp" "$name.dat" 2>&1)
                echo "$res" | awk -v name="$name" -v n="$n" -v r="$r" -v opt="$opt" '
                    $1 == "STATUS" { status = $2 }
                    $1 == "VALUE_OF_OBJECTIVE" { value = $2 }
                    $1 == "PARTIAL_PROBLEM_COUNT" { nodes = $2 }
                    $1 ~ /^ELAPSED_TIME/ { time = $2 }
                    END {
                        if (status == "") status = "crashed"
                        err = "-"
                        if (value != "") {
                            d = value - opt; if (d < 0) d = -d
                            s = opt < 0 ? -opt : opt; if (s < 1) s = 1
                            err = sprintf("%.1e", d / s)
                        }
                        verdict = status != "OPTIMAL" ? "open" : (err != "-" && err + 0 <= 1e-6 ? "ok" : "wrong")
                        printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", name, n, r, opt,
                            status, value == "" ? "-" : value, err, nodes == "" ? "-" : nodes,
                            time == "" ? "-" : time, verdict
                    }'
            done
        done
    done
}

if [ -n "$out" ]; then
    table | tee "$out"
else
    table
fi
