#!/bin/bash
# The rcpsp method on the PSPLIB sets: every instance of
# ../shared/bench/sched/psplib/<set> is converted with psplib2dat and solved
# by the scheduling test model (rcpsptest) with "meth: rcpsp" and a time
# limit per instance; reports the average percentage deviation of the
# makespan from the optimum, the optima reached, the largest deviation and
# the mean time per instance. The soft limits of the non-renewable resources
# get the weight 1000, so that the search keeps them. Every schedule is
# checked against its instance by psplibcheck (durations, precedences,
# renewable use per period, non-renewable totals); one that breaks any of
# them counts apart ("infeasible") and is listed with its first fault.
#   bench/rcpsp_psplib.sh BUILD_DIR [SET [SECONDS]]
#     SET j30.sm (default), j10.mm or j20.mm; SECONDS whole seconds, 1 by default
#     JOBS=n runs n instances at once (1 by default); PSPLIB_DIR another folder of the sets
set -u
build=$(cd "${1:-build}" && pwd)
set_name="${2:-j30.sm}"
limit="${3:-1}"
jobs="${JOBS:-1}"
root=$(cd "$(dirname "$0")/.." && pwd)
sets="${PSPLIB_DIR:-$root/../shared/bench/sched/psplib}"
dir="$sets/$set_name"
if [ ! -d "$dir" ]; then
    echo "rcpsp_psplib: $dir is missing: the benchmark sets come from the shared folder beside the" \
         "worktree (../shared/bench, see its README.md), or set PSPLIB_DIR" >&2
    exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Optima as "file optimum" lines: optimum.csv for j30, the PSPLIB tables
# (parameter, instance, makespan; 16384 marks an infeasible instance) for
# the multi-mode sets.
case "$set_name" in
j30.sm) tail -n +2 "$dir/optimum.csv" | tr ',' ' ' >"$tmp/optima" ;;
j10.mm | j20.mm)
    stem=${set_name%.mm}
    awk -v s="$stem" -F'[ ,\t]+' '/^ *[0-9]+ *, *[0-9]+ *,/ {
        n = 0; for (i = 1; i <= NF; ++i) if ($i != "") v[++n] = $i;
        if (v[3] != 16384) printf "%s%d_%d.mm %d\n", s, v[1], v[2], v[3] }' "$dir/${stem}opt.txt" >"$tmp/optima"
    ;;
*) echo "rcpsp_psplib: unknown set $set_name"; exit 1 ;;
esac

one() {
    local file=$1 optimum=$2 work
    work=$(mktemp -d -p "$tmp") || return
    [ -e "$dir/$file" ] || { rm -rf "$work"; return; }
    "$build/psplib2dat" "$dir/$file" "$work/x.dat" || { echo "$file convert-failed"; rm -rf "$work"; return; }
    sed -i 's/^limitWeight = .*/limitWeight = 1000 ;/' "$work/x.dat"
    printf 'begin\nmeth: rcpsp\ncrit: maxtim = %s\nend\n' "$limit" >"$work/kelvo.prm"
    (cd "$work" && "$build/rcpsptest" x.dat >out.txt 2>&1)
    local value time status fault
    value=$(awk '/^VALUE_OF_OBJECTIVE/ {print $2; exit}' "$work/rcpsp_test.sol" 2>/dev/null)
    time=$(awk '/^ELAPSED_TIME/ {print $2; exit}' "$work/rcpsp_test.sol" 2>/dev/null)
    status=$(awk '/^STATUS/ {print $2; exit}' "$work/rcpsp_test.sol" 2>/dev/null)
    if [ -n "$value" ]; then
        fault=$("$build/psplibcheck" "$dir/$file" "$work/rcpsp_test.sol" 2>&1)
        case $? in
        0) ;;
        1) echo "$file infeasible ${time:-0} $optimum ${status:-none}: $fault"; rm -rf "$work"; return ;;
        *) value= ;;
        esac
    fi
    echo "$file ${value:-none} ${time:-0} $optimum"
    rm -rf "$work"
}
export -f one
export build dir limit tmp
xargs -P "$jobs" -L 1 bash -c 'one "$0" "$1"' <"$tmp/optima" >"$tmp/results"

awk -v set="$set_name" -v limit="$limit" '
    $2 == "none" || $2 == "convert-failed" { ++failed; print "no schedule: " $1; next }
    $2 == "infeasible" { ++over; time += $3; print "infeasible: " $0; next }
    { dev = 100.0 * ($2 - $4) / $4; sum += dev; ++n; if ($2 == $4) ++opt;
      if (dev > worst) { worst = dev; worstFile = $1 } time += $3 }
    END {
        if (n == 0) { print "no instance solved"; exit 1 }
        printf "%s, %s s per instance: %d instances, average deviation %.2f %%, optima %d (%.1f %%), " \
               "largest deviation %.2f %% (%s), mean time %.2f s, infeasible %d, without schedule %d\n",
               set, limit, n, sum / n, opt, 100.0 * opt / n, worst, worstFile, time / (n + over), over, failed
    }' "$tmp/results"
