#!/usr/bin/env bash
# LP, MIP and QP benchmark over the shared sets: converts each instance with
# mps2dat (once, untimed), solves it with genlp (simplex for LP and MIP, asqp
# for QP; the sets ipm and qpipm solve Netlib and the QPs again with the
# method the program chooses itself, the interior point), compares status and objective with the set's optima.tsv and
# writes RESULTS.md. With --peers the LP peer (dual simplex; for the set ipm its
# barrier without crossover, one thread) and the MIP peer
# (defaults, one thread) run on the same MPS file right before ours, so both
# see the same machine load.
#
# Usage: bench/lpmipqp.sh [options]
#   --build DIR         holds mps2dat and genlp (default: build)
#   --bench DIR         benchmark sets: lp/netlib, mip/miplib3, qp, or the
#                       flat netlib, miplib3, qp of tests/data/bench
#                       (default: ../shared/bench)
#   --out FILE          where RESULTS.md goes (default: bench/RESULTS.md)
#   --sets LIST         comma list of lp, mip, qp, ipm, qpipm (default: all)
#   --instances LIST    comma list of instance names to keep (default: all)
#   --peers             install the peer solvers with apt-get and run them
#   --lp-cap S          our LP time limit (default 600)
#   --mip-cap S         our MIP time limit (default 60)
#   --min-limit S       floor of the 10 x peer time limit (default 5)
#   --repeat N          LP timings repeated N times, median taken (default 3)
#   --jobs N            instances run at once (default 1)
#   --keep DIR          keep per-instance results in DIR; instances already
#                       there are not run again (a stopped run resumes)
#   --report-only       run nothing: write RESULTS.md from the --keep results,
#                       instances without one listed as "not run"
#   --check-conversion  only run the conversion checks (bench/genlp_instances.sh)
# Exit status 0 when every instance is solved (or classified) correctly.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
bench=$root/../shared/bench
out=$root/bench/RESULTS.md
sets=lp,mip,qp,ipm,qpipm
instances=
peers=0
lp_cap=600
mip_cap=60
min_limit=5
repeat=3
jobs=1
check_conversion=0
keep_dir=
report_only=0
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift ;;
        --bench) bench=$2; shift ;;
        --out) out=$2; shift ;;
        --sets) sets=$2; shift ;;
        --instances) instances=$2; shift ;;
        --peers) peers=1 ;;
        --lp-cap) lp_cap=$2; shift ;;
        --mip-cap) mip_cap=$2; shift ;;
        --min-limit) min_limit=$2; shift ;;
        --repeat) repeat=$2; shift ;;
        --jobs) jobs=$2; shift ;;
        --check-conversion) check_conversion=1 ;;
        --keep) keep_dir=$2; shift ;;
        --report-only) report_only=1 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
build=$(cd "$build" && pwd) || exit 2
if [ ! -d "$bench" ]; then
    echo "lpmipqp.sh: the benchmark sets are not in $bench (give --bench DIR)" >&2
    exit 2
fi
bench=$(cd "$bench" && pwd)
if [ "$check_conversion" = 1 ]; then
    exec bash "$root/bench/genlp_instances.sh" "$build" "$bench"
fi
for tool in mps2dat genlp; do
    [ -x "$build/$tool" ] || { echo "missing $build/$tool" >&2; exit 2; }
done

set_dir() {  # set -> folder holding its instances and optima.tsv
    case $1 in
        lp) [ -d "$bench/lp/netlib" ] && echo "$bench/lp/netlib" || echo "$bench/netlib" ;;
        mip) [ -d "$bench/mip/miplib3" ] && echo "$bench/mip/miplib3" || echo "$bench/miplib3" ;;
        qp | qpipm) echo "$bench/qp" ;;
        ipm) set_dir lp ;;
    esac
}

if [ "$peers" = 1 ]; then
    if ! command -v clp > /dev/null || ! command -v cbc > /dev/null; then
        SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq coinor-clp coinor-cbc > /dev/null || exit 2
    fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
res=$work/res
if [ -n "$keep_dir" ]; then mkdir -p "$keep_dir" && res=$(cd "$keep_dir" && pwd); fi
mkdir -p "$res"

# Instance list: set, name, MPS or data file, expected value, expected kind.
# QP: the LP-format-only files use the hand-written data files next to them
# in tests/data/bench/qp; qjh.lp and qjh_uncon.lp are their MPS twins.
: > "$work/list"
keep() { [ -z "$instances" ] || [[ ",$instances," == *",$1,"* ]]; }
for s in ${sets//,/ }; do
    d=$(set_dir "$s")
    [ -f "$d/optima.tsv" ] || continue
    case $s in
        lp | ipm) awk -F'\t' -v s="$s" 'NR > 1 { print s, $1, $5, "opt" }' "$d/optima.tsv" ;;
        mip) awk -F'\t' 'NR > 1 { print "mip", $1, $7, ($8 == "opt" ? "opt" : "notopt") }' "$d/optima.tsv" ;;
        qp | qpipm) awk -F'\t' -v s="$s" 'NR > 1 { split($6, w, " "); print s, $1, ($5 == "" ? "-" : $5), w[1] }' "$d/optima.tsv" ;;
    esac | while read -r set name value kind; do
        keep "${name%.*}" || keep "$name" || continue
        [ -s "$res/$set.$name" ] && continue
        echo "$set $name $value $kind" >> "$work/list"
    done
done

# Conversion, once beforehand.
mps2dat=$build/mps2dat
while read -r set name value kind; do
    d=$(set_dir "$set")
    run="$work/run/$set/$name"
    mkdir -p "$run"
    src="$d/$name"
    [ -f "$src" ] || src="$d/$name.mps.gz"
    case $name in
        qjh.lp) src="$d/qjh.mps" ;;
        qjh_uncon.lp) src="$d/qjh_uncon.mps" ;;
    esac
    if [[ $src == *.lp ]]; then
        dat="$root/tests/data/bench/qp/${name%.lp}.dat"
        if [ -f "$dat" ]; then cp "$dat" "$run/m.dat"; else echo "no data file for $name" > "$run/convert.err"; fi
    else
        "$mps2dat" "$src" "$run/m.dat" 2> "$run/convert.err" || true
        case $src in
            *.gz) gzip -dc "$src" > "$run/p.mps" ;;
            *) cp "$src" "$run/p.mps" ;;
        esac
    fi
done < "$work/list"

now() { echo "$EPOCHREALTIME"; }

# One instance: peer first, then ours with a limit taken from the peer time.
# Writes one tab-separated line to res/<set>.<name>.
run_one() {
    local set=$1 name=$2 value=$3 kind=$4
    local run="$work/run/$set/$name" cap meth
    case $set in
        lp) cap=$lp_cap; meth=simplex ;;
        mip) cap=$mip_cap; meth=simplex ;;
        qp) cap=$lp_cap; meth=asqp ;;
        ipm | qpipm) cap=$lp_cap; meth= ;;  # the program's own choice
    esac
    local load
    load=$(cut -d' ' -f1 /proc/loadavg)
    local pstat=- pobj=- ptime=- limit=$cap
    if [ "$peers" = 1 ] && [ "$set" != qp ] && [ "$set" != qpipm ] && [ -f "$run/p.mps" ]; then
        local t0 t1 plog="$run/peer.txt"
        t0=$(now)
        if [ "$set" = lp ]; then
            timeout -s KILL $((cap + 10)) clp "$run/p.mps" -sec "$cap" -dualsimplex -quit > "$plog" 2>&1
        elif [ "$set" = ipm ]; then
            timeout -s KILL $((cap + 10)) clp "$run/p.mps" -sec "$cap" -threads 1 -crossover off -barrier -quit \
                > "$plog" 2>&1
        else
            timeout -s KILL $((cap + 10)) cbc "$run/p.mps" -threads 1 -sec "$cap" -solve -quit > "$plog" 2>&1
        fi
        local prc=$?
        t1=$(now)
        ptime=$(awk -v a="$t0" -v b="$t1" 'BEGIN { t = b - a; if (t < 0.01) t = 0.01; printf "%.3f", t }')
        if [ "$set" = lp ] || [ "$set" = ipm ]; then
            pobj=$(awk '/^Optimal objective/ { print $3 }' "$plog")
            if [ -n "$pobj" ]; then pstat=optimal; else pstat=$(grep -m1 -o -E "infeasible|unbounded|Stopped" "$plog" || echo failed); pobj=-; fi
        else
            pobj=$(awk '/^Objective value:/ { print $3 }' "$plog")
            if grep -q "^Result - Optimal solution found" "$plog"; then pstat=optimal
            elif grep -q "^Result - Stopped on time" "$plog"; then pstat="time limit"
            elif [ "$prc" = 137 ]; then pstat="time limit"
            else pstat=failed; fi
            [ -n "$pobj" ] || pobj=-
        fi
        if [ "$pstat" = optimal ]; then
            limit=$(awk -v p="$ptime" -v c="$cap" -v m="$min_limit" \
                'BEGIN { l = 10 * p; if (l < m) l = m; if (l > c) l = c; printf "%d", l + 0.999 }')
        fi
    fi
    local stat obj iters t=- times=() reps=1 rc
    [ "$set" = lp ] || [ "$set" = ipm ] && reps=$repeat
    if [ -n "$meth" ]; then
        printf 'begin\nmeth: %s\ncrit: maxtim = %s\nbranch: maxtim = %s\nend\n' "$meth" "$limit" "$limit" > "$run/kelvo.prm"
    else
        printf 'begin\ncrit: maxtim = %s\nend\n' "$limit" > "$run/kelvo.prm"
    fi
    if [ ! -s "$run/m.dat" ]; then
        stat="conversion failed"; obj=-; iters=-
        reps=0
    fi
    local r
    for ((r = 0; r < reps; r++)); do
        local t0 t1
        t0=$(now)
        (cd "$run" && timeout -s KILL $((limit + 5)) "$build/genlp" m.dat > out.txt 2>&1)
        rc=$?
        t1=$(now)
        times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { t = b - a; if (t < 0.01) t = 0.01; printf "%.3f", t }')")
        [ "$rc" = 137 ] && break
        # A run that already took its limit is not repeated.
        awk -v t="${times[-1]}" -v l="$limit" 'BEGIN { exit !(t >= l) }' && break
    done
    if [ "$reps" -gt 0 ]; then
        t=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
        local o="$run/out.txt"
        local status msg
        status=$(awk '$1 == "STATUS" { print $2 }' "$o")
        obj=$(awk '$1 == "VALUE_OF_OBJECTIVE" { print $2 }' "$o")
        msg=$(grep -m1 -o '<<KELVO [0-9]*>>[^"]*' "$o")
        if [ "$set" = mip ]; then
            iters=$(awk '$1 == "PARTIAL_PROBLEM_COUNT" { print $2 }' "$o")
        else
            iters=$(awk '$1 == "SIMPLEX_PIVOT_COUNT" || $1 == "ITERATION_COUNT" { print $2; exit }' "$o")
        fi
        [ -n "$obj" ] || obj=-
        [ -n "$iters" ] || iters=-
        if [ "$rc" = 137 ] || [[ $msg == *timeout* ]]; then
            stat="time limit"
        elif [ "$rc" -gt 128 ]; then
            stat="crash (signal $((rc - 128)))"
        elif [ -n "$msg" ]; then
            stat="$msg"
        elif [ "$status" = OPTIMAL ] && [ "$rc" = 0 ]; then
            stat=optimal
        else
            stat="failed (exit $rc, status ${status:-none})"
        fi
    fi
    # MIP: the bound reached. Without an incumbent the value printed is the
    # root relaxation's (the node reported), so it goes to the bound column.
    local bound=-
    if [ "$set" = mip ] && [ "$reps" -gt 0 ]; then
        local gap
        gap=$(awk '$1 == "GAP" { print $2 }' "$run/out.txt")
        if [[ $msg == *"no feas.sol."* ]]; then
            bound=$obj
            obj=-
        elif [ "$stat" = optimal ]; then
            bound=$obj
        elif [ -n "$gap" ] && [ "$obj" != - ] && awk -v g="$gap" 'BEGIN { exit !(g >= 0) }'; then
            bound=$(awk -v a="$obj" -v g="$gap" 'BEGIN { printf "%.10g", a - g }')
        fi
    fi
    # Verdict: optimal within 1e-6 (MIP: or within the gap tolerance), or the
    # expected infeasible / unbounded message. Infeasible is either the
    # method's message 11 or, when the preprocessing already proves the rows
    # and bounds contradictory, its message 2 (the message of that first run
    # stays the run's message through the infeasible-set re-runs).
    local verdict relerr=-
    if [ "$kind" = infeasible ] || [ "$kind" = unbounded ]; then
        if [[ ($stat == *"<<KELVO 11>> infeasible."* ||
               $stat == *"<<KELVO 2>> infeasible(linear constraints and variable bounds)."*) && $kind = infeasible ]] ||
           [[ $stat == *"<<KELVO 13>> unbounded."* && $kind = unbounded ]]; then
            verdict=solved
        else
            verdict=failed
        fi
    elif [ "$stat" = optimal ] && [ "$obj" != - ]; then
        relerr=$(awk -v a="$obj" -v b="$value" 'BEGIN { d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b; if (m < 1) m = 1; printf "%.1e", d / m }')
        if awk -v e="$relerr" 'BEGIN { exit !(e <= 1e-6) }'; then verdict=solved
        elif [ "$kind" = notopt ] && awk -v a="$obj" -v b="$value" 'BEGIN { exit !(a <= b) }'; then verdict=solved
        # The MIPLIB table cuts some values short (to integers, or to a few
        # decimals): within one unit of its last digit and equal to the
        # peer's optimum to 1e-6 counts.
        elif [ "$set" = mip ] && [ "$pstat" = optimal ] && awk -v a="$obj" -v b="$value" -v p="$pobj" \
                'BEGIN { d = a - p; if (d < 0) d = -d; m = p < 0 ? -p : p; if (m < 1) m = 1
                         e = a - b; if (e < 0) e = -e
                         dec = index(b, ".") ? length(b) - index(b, ".") : 0
                         exit !(b !~ /[eE]/ && e < 10 ^ -dec && d / m <= 1e-6) }'; then
            verdict="solved (table rounded)"
        else verdict=wrong; fi
    elif [ "$stat" = "time limit" ]; then
        verdict="time limit"
    else
        verdict=failed
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$set" "$name" "$kind" "$value" \
        "$verdict" "$stat" "$obj" "$relerr" "$t" "$iters" "$limit" "$pstat" "$pobj" "$ptime" "$load" "$bound" \
        > "$res/$set.$name"
    echo "$set $name: $verdict ($stat) obj $obj time $t peer $pstat $ptime" >&2
}
export -f run_one now
export work res build peers lp_cap mip_cap min_limit repeat

load_start=$(cat /proc/loadavg)
start_date=$(date -u '+%Y-%m-%d %H:%M UTC')
if [ "$report_only" = 1 ]; then
    while read -r set name value kind; do
        printf '%s\t%s\t%s\t%s\tnot run\tnot run\t-\t-\t-\t-\t-\t-\t-\t-\t-\n' "$set" "$name" "$kind" "$value" \
            > "$res/$set.$name"
    done < "$work/list"
else
    xargs -P "$jobs" -L 1 bash -c 'run_one "$@"' _ < "$work/list"
fi
load_end=$(cat /proc/loadavg)

# RESULTS.md
{
    echo "# LP, MIP and QP benchmark"
    echo
    echo "Generated by \`bench/lpmipqp.sh\` (options: sets $sets, LP cap ${lp_cap} s, MIP cap ${mip_cap} s," \
         "floor of the peer-based limit ${min_limit} s, LP timings repeated $repeat times (median), $jobs job(s) at once)."
    echo
    echo "- date: $start_date"
    echo "- machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
    echo "- build: $(awk -F= '/^CMAKE_BUILD_TYPE:/ { print $2 }' "$build/CMakeCache.txt" 2>/dev/null) (-O2)"
    echo "- load average (1, 5, 15 min) at start: $(echo "$load_start" | cut -d' ' -f1-3), at end: $(echo "$load_end" | cut -d' ' -f1-3);" \
         "the machine is shared, so times are noisy; peer and ours run back to back per instance"
    if [ "$peers" = 1 ]; then
        echo "- peers: clp $(dpkg-query -W -f='${Version}' coinor-clp 2>/dev/null) (dual simplex)," \
             "cbc $(dpkg-query -W -f='${Version}' coinor-cbc 2>/dev/null) (defaults, one thread)"
    else
        echo "- peers: not run"
    fi
    echo "- times: wall time of one run including reading the instance (conversion excluded), at least 0.01 s;" \
         "limit: our time limit (10 x peer time when the peer solved it, at least the floor, at most the cap)"
    for s in ${sets//,/ }; do
        ls "$res/$s."* > /dev/null 2>&1 || continue
        echo
        case $s in
            lp) echo "## LP: Netlib"; it=iterations ;;
            mip) echo "## MIP: MIPLIB 3"; it=nodes ;;
            qp) echo "## QP"; it=iterations ;;
            ipm) echo "## LP: Netlib by the interior point (the program's choice)"; it=iterations ;;
            qpipm) echo "## QP by the interior point (the program's choice)"; it=iterations ;;
        esac
        echo
        cat "$res/$s."* | sort -t$'\t' -k2,2 | awk -F'\t' -v it="$it" -v peers="$peers" -v mip="$([ "$s" = mip ] && echo 1 || echo 0)" '
            function gm(sum, n) { return n ? exp(sum / n) : 0 }
            BEGIN {
                oh = mip ? "objective | bound" : "objective"
                oa = mip ? "---:|---:" : "---:"
                if (peers) {
                    print "| instance | verdict | status | " oh " | expected | rel. error | time s | " it " | limit s | peer status | peer objective | peer time s | ratio | load |"
                    print "|---|---|---|" oa "|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|"
                } else {
                    print "| instance | verdict | status | " oh " | expected | rel. error | time s | " it " | limit s | load |"
                    print "|---|---|---|" oa "|---:|---:|---:|---:|---:|---:|"
                }
            }
            {
                exp_ = $4 ($3 == "notopt" ? " (not opt)" : "")
                if (mip) $7 = $7 " | " ($16 == "" ? "-" : $16)
                if (peers) {
                    ratio = "-"
                    if ($12 == "optimal" && $9 != "-") {
                        r = $9 / $14; ratio = sprintf("%.2f", r)
                        if ($5 ~ /^solved/) { lr += log(r); nr++ }
                        rat[$2] = r
                    }
                    printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $2, $5, $6, $7, exp_, $8, $9, $10, $11, $12, $13, $14, ratio, $15
                    if ($14 != "-") { lp_ += log($14); np++ }
                } else {
                    printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $2, $5, $6, $7, exp_, $8, $9, $10, $11, $15
                }
                n++
                if ($5 ~ /^solved/) { solved++; lt += log($9); nt++ } else failed++
                if ($5 == "time limit") tl++
            }
            END {
                print ""
                printf "Solved %d of %d, failed %d (of which time limit %d).", solved, n, failed, tl
                if (nt) printf " Geometric mean of our time over solved instances: %.3f s.", gm(lt, nt)
                if (np) printf " Geometric mean of the peer time: %.3f s.", gm(lp_, np)
                if (nr) printf " Geometric mean of our time / peer time over instances both solved: %.2f (%d instances).", gm(lr, nr), nr
                print ""
                if (nr) {
                    m = 0; for (k in rat) { names[++m] = k }
                    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (rat[names[j]] > rat[names[i]]) { t = names[i]; names[i] = names[j]; names[j] = t }
                    s = ""
                    for (i = 1; i <= m && i <= 10; i++) s = s (i > 1 ? ", " : "") sprintf("%s %.1f", names[i], rat[names[i]])
                    print ""
                    print "Ten worst time ratios: " s "."
                }
            }'
    done
    # Causes of the failures, kept by hand beside the script.
    if [ -f "$root/bench/lpmipqp_causes.md" ] && [ -z "$instances" ]; then
        echo
        cat "$root/bench/lpmipqp_causes.md"
    fi
} > "$out"
echo "wrote $out" >&2
! cut -f5 "$res"/* | grep -qv '^solved'
