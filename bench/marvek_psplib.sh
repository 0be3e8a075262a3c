#!/bin/bash
# The methods marvek and rcpsp side by side on the PSPLIB sets: every
# instance of ../shared/bench/sched/psplib/<set> (j10.mm, j20.mm, j30.sm) is
# converted with psplib2dat and solved by the scheduling test model
# (rcpsptest) with each method under one time limit. Reports per set and
# method the feasible results, the optima reached and the average
# percentage deviation of the makespan from the optimum of optima.tsv. For
# rcpsp the soft limits of the non-renewable resources get the weight 1000
# and a schedule that still breaks one is not feasible; for marvek those
# rows are hard.
#   bench/marvek_psplib.sh BUILD_DIR [SECONDS [SET...]]
#     SECONDS whole seconds per run, 1 by default; SETs all three by default
#     JOBS=n runs n instances at once (1 by default); COUNT=n takes the
#     first n instances of each set; PSPLIB_DIR another folder of the sets
set -u
build=$(cd "${1:-build}" && pwd)
limit="${2:-1}"
shift 2 2>/dev/null || shift $#
sets_wanted=("$@")
[ ${#sets_wanted[@]} -eq 0 ] && sets_wanted=(j10.mm j20.mm j30.sm)
jobs="${JOBS:-1}"
count="${COUNT:-0}"
root=$(cd "$(dirname "$0")/.." && pwd)
sets="${PSPLIB_DIR:-$root/../shared/bench/sched/psplib}"
if [ ! -d "$sets" ]; then
    echo "marvek_psplib: $sets is missing: the benchmark sets come from the shared folder beside the" \
         "worktree (../shared/bench, see its README.md), or set PSPLIB_DIR" >&2
    exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One run: "file method value optimum", value "none" without a schedule and
# "over" for a schedule that breaks a non-renewable limit.
one() {
    local file=$1 optimum=$2 method=$3 work value
    work=$(mktemp -d -p "$tmp") || return
    if ! "$build/psplib2dat" "$dir/$file" "$work/x.dat"; then
        echo "$file $method none $optimum"
        rm -rf "$work"
        return
    fi
    sed -i 's/^limitWeight = .*/limitWeight = 1000 ;/' "$work/x.dat"
    printf 'begin\nmeth: %s\ncrit: maxtim = %s\nend\n' "$method" "$limit" >"$work/kelvo.prm"
    (cd "$work" && "$build/rcpsptest" x.dat >out.txt 2>&1)
    value=$(awk '/^STATUS/ && $2 != "NORMAL" {print "none"; exit} /^VALUE_OF_OBJECTIVE/ {print $2; exit}' \
        "$work/rcpsp_test.sol" 2>/dev/null)
    if grep -q '^CONSTRAINT_INFEASIBILITY' "$work/rcpsp_test.sol" 2>/dev/null; then value=over; fi
    echo "$file $method ${value:-none} $optimum"
    rm -rf "$work"
}
export -f one
export build limit tmp

for set_name in "${sets_wanted[@]}"; do
    dir="$sets/$set_name"
    if [ ! -f "$dir/optima.tsv" ]; then
        echo "marvek_psplib: $dir/optima.tsv is missing; $set_name skipped"
        continue
    fi
    export dir
    tail -n +2 "$dir/optima.tsv" | awk -v c="$count" 'c == 0 || NR <= c {print $1, $2}' >"$tmp/optima"
    for method in marvek rcpsp; do
        awk -v m="$method" '{print $1, $2, m}' "$tmp/optima"
    done | xargs -P "$jobs" -L 1 bash -c 'one "$0" "$1" "$2"' >"$tmp/results"
    for method in marvek rcpsp; do
        awk -v set="$set_name" -v m="$method" -v limit="$limit" '
            $2 != m { next }
            { ++total }
            $3 == "none" || $3 == "over" { next }
            { ++feasible; dev = 100.0 * ($3 - $4) / $4; sum += dev; if ($3 == $4) ++opt }
            END {
                avg = "-"
                if (feasible > 0) avg = sprintf("%.2f %%", sum / feasible)
                printf "%s %-6s %s s: %d instances, feasible %d, optima %d, average deviation %s\n",
                       set, m, limit, total, feasible, opt, avg
            }' "$tmp/results"
    done
done
