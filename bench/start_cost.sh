#!/bin/bash
# The cost of a whole run on small problems, beside clp on the same file.
#
# For afiro, sc50a, adlittle and kb2 (Netlib) it runs, in pairs that
# alternate which one goes first, our whole processes (mps2dat on the MPS
# file, then genlp with the simplex) and clp's dual simplex on the same MPS
# file, and prints the median over the pairs of each one's wall, user and
# system time and peak resident memory (ours: the two processes' times
# added, the larger peak), and the median of the pairs' wall-time ratios.
# The example (tarnel2 on examples/small.dat, 2000 search steps) is timed
# the same way, without a peer. Then every Netlib instance is run the same
# way, a few instances at once, and the geometric mean of the per-instance
# ratios is printed; instances where either side fails or runs past the cap
# are listed and left out of the mean.
#
#   bash bench/start_cost.sh [--build DIR] [--pairs N] [--set-pairs N]
#                            [--jobs J] [--cap S] [--no-set] [--set DIR]
#                            [--ratios FILE]
# (defaults: build, 5 pairs for the named instances, 1 pair per instance of
# the set, 3 instances at once, a cap of 30 s per run,
# ../shared/bench/lp/netlib beside the clone; --ratios keeps the set's
# per-instance ratios, "-" where left out, for comparing two runs.)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
pairs=5
set_pairs=1
jobs=3
cap=30
do_set=1
netlib=$root/../shared/bench/lp/netlib
ratios=
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$(cd "$2" && pwd); shift 2 ;;
        --pairs) pairs=$2; shift 2 ;;
        --set-pairs) set_pairs=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --cap) cap=$2; shift 2 ;;
        --no-set) do_set=0; shift ;;
        --set) netlib=$2; shift 2 ;;
        --ratios) ratios=$2; shift 2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
for tool in mps2dat genlp tarnel2; do
    [ -x "$build/$tool" ] || { echo "no $tool in $build (build the Release targets first)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 2; }
command -v clp > /dev/null || { echo "clp is needed for the side-by-side figures" >&2; exit 2; }
[ -d "$netlib" ] || { echo "start_cost: no Netlib set at $netlib: the sets are read from ../shared/bench beside the clone (see README.md), or name one with --set" >&2; exit 2; }
netlib=$(cd "$netlib" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# ours DIR: mps2dat + genlp on DIR/p.mps; appends "wall user sys peak_kB" to
# DIR/ours, or returns 1 when a process failed or ran past the cap.
ours() {
    local d=$1
    (cd "$d" && timeout -s KILL "$cap" /usr/bin/time -f '%e %U %S %M' -o t1.txt "$build/mps2dat" p.mps m.dat \
        > /dev/null 2>&1) 2> /dev/null || return 1
    (cd "$d" && timeout -s KILL "$cap" /usr/bin/time -f '%e %U %S %M' -o t2.txt "$build/genlp" m.dat \
        > out.txt 2>&1) 2> /dev/null || return 1
    grep -q '^STATUS  *OPTIMAL' "$d/out.txt" || return 1
    cat "$d/t1.txt" "$d/t2.txt" | awk '{ w += $1; u += $2; s += $3; if ($4 > m) m = $4 }
        END { printf "%.2f %.2f %.2f %d\n", w, u, s, m }' >> "$d/ours"
}

# peer DIR: clp's dual simplex on DIR/p.mps; appends to DIR/peer.
peer() {
    local d=$1
    (cd "$d" && timeout -s KILL "$cap" /usr/bin/time -f '%e %U %S %M' -o tp.txt clp p.mps -dualsimplex -quit \
        > peer.txt 2>&1) 2> /dev/null || return 1
    grep -q '^Optimal objective' "$d/peer.txt" || return 1
    cat "$d/tp.txt" >> "$d/peer"
}

# pair_runs DIR N: N alternating pairs; writes DIR/ratio (one per pair).
pair_runs() {
    local d=$1 n=$2 i
    : > "$d/ours"; : > "$d/peer"; : > "$d/ratio"
    for ((i = 0; i < n; i++)); do
        local before_o before_p
        before_o=$(wc -l < "$d/ours"); before_p=$(wc -l < "$d/peer")
        if ((i % 2 == 0)); then ours "$d" && peer "$d"; else peer "$d" && ours "$d"; fi || return 1
        [ "$(wc -l < "$d/ours")" -gt "$before_o" ] && [ "$(wc -l < "$d/peer")" -gt "$before_p" ] || return 1
        paste -d' ' <(tail -1 "$d/ours") <(tail -1 "$d/peer") |
            awk '{ w = $1; p = $5; if (w < 0.01) w = 0.01; if (p < 0.01) p = 0.01; print w / p }' >> "$d/ratio"
    done
}

col() { awk -v c="$1" '{ print $c }' "$2" | median; }

prepare() {
    local name=$1 d="$work/$1"
    mkdir -p "$d"
    gzip -dc "$netlib/$name.mps.gz" > "$d/p.mps" 2> /dev/null || cp "$netlib/$name.mps" "$d/p.mps" 2> /dev/null
    printf 'begin\nmeth: simplex\nend\n' > "$d/kelvo.prm"
}

echo "# whole-process start cost, $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# ours = mps2dat + genlp (simplex); peer = clp -dualsimplex; medians of $pairs alternating pairs"
printf '%-9s %7s %7s %7s %8s | %7s %7s %7s %8s | %6s\n' instance wall_s user_s sys_s peak_MB \
    clp_s user_s sys_s peak_MB ratio
for name in afiro sc50a adlittle kb2; do
    prepare "$name"
    d="$work/$name"
    if ! pair_runs "$d" "$pairs"; then
        printf '%-9s (failed or past the cap of %s s)\n' "$name" "$cap"
        continue
    fi
    printf '%-9s %7.2f %7.2f %7.2f %8.1f | %7.2f %7.2f %7.2f %8.1f | %6.2f\n' "$name" \
        "$(col 1 "$d/ours")" "$(col 2 "$d/ours")" "$(col 3 "$d/ours")" "$(col 4 "$d/ours" | awk '{ print $1 / 1024 }')" \
        "$(col 1 "$d/peer")" "$(col 2 "$d/peer")" "$(col 3 "$d/peer")" "$(col 4 "$d/peer" | awk '{ print $1 / 1024 }')" \
        "$(median < "$d/ratio")"
done

# The example: the main model on the small data, as the README runs it.
d="$work/example"
mkdir -p "$d"
printf 'begin\nmeth: wcsp\ncrit: maxitn = 2000\nend\n' > "$d/kelvo.prm"
: > "$d/ours"
for ((i = 0; i < pairs; i++)); do
    (cd "$d" && /usr/bin/time -f '%e %U %S %M' -o t.txt "$build/tarnel2" "$root/examples/small.dat" > out.txt 2>&1) &&
        cat "$d/t.txt" >> "$d/ours"
done
printf '%-9s %7.2f %7.2f %7.2f %8.1f | %7s %7s %7s %8s | %6s\n' example \
    "$(col 1 "$d/ours")" "$(col 2 "$d/ours")" "$(col 3 "$d/ours")" "$(col 4 "$d/ours" | awk '{ print $1 / 1024 }')" \
    - - - - -

[ "$do_set" = 1 ] || exit 0

# The Netlib set, $jobs instances at once.
one() {
    local name=$1
    prepare "$name"
    if pair_runs "$work/$name" "$set_pairs"; then
        echo "$name $(median < "$work/$name/ratio")" > "$work/$name/result"
    else
        echo "$name -" > "$work/$name/result"
    fi
}
export -f one prepare pair_runs ours peer median
export work build cap set_pairs netlib
load0=$(cut -d' ' -f1-3 /proc/loadavg)
for f in "$netlib"/*.mps.gz; do basename "$f" .mps.gz; done |
    xargs -P "$jobs" -I{} bash -c 'one {}'
cat "$work"/*/result 2> /dev/null | sort > "$work/all"
[ -z "$ratios" ] || cp "$work/all" "$ratios"
echo
echo "# Netlib: $set_pairs pairs per instance, $jobs instances at once, cap $cap s per run;" \
    "load at start $load0, at end $(cut -d' ' -f1-3 /proc/loadavg)"
awk '$2 != "-" { n++; s += log($2) } $2 == "-" { out = out " " $1 }
    END { printf "geometric-mean wall-time ratio ours/clp: %.2f over %d instances\n", exp(s / n), n
          if (out != "") printf "left out (failed or past the cap):%s\n", out }' "$work/all"
