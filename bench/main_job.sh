#!/bin/bash
# The main job at 1x, 2x and 4x the rows of examples/tarnel2.dat and on the
# 360 x 290 city instance: generates each instance with
# examples/gen_tarnel2.sh, runs the release program on it several times and
# prints per size the median wall time of the whole run, its system time,
# the run's own ELAPSED_TIME, the rest (reading, expansion, writing) and the
# peak resident memory taken from the finished process's resource usage.
# Where toulbar2 is installed, the same instance (converted by
# bench/tarnel2_to_wcsp.sh) is run right after each of the program's runs,
# so that each pair sees the same load; it is given the planted choice's
# cost as its bound (-ub, solutions must cost less, so the bound is that
# cost + 1), and the ratio is the median of the pairs' wall-time ratios.
#
#   bash bench/main_job.sh [path/to/tarnel2] [runs]
# (defaults: build/tarnel2 and 3 runs; the work directory is temporary.)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$(dirname "${1:-$here/build/tarnel2}")" && pwd)/$(basename "${1:-$here/build/tarnel2}")
runs=${2:-3}
[ -x "$bin" ] || { echo "no program at $bin (build the Release target tarnel2 first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed for the peak memory" >&2; exit 1; }
peer=$(command -v toulbar2 || true)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# size label, cities, cities2, chosen, chosen2, seed (the chosen share of 1x
# kept in 2x and 4x)
sizes="1x 260 340 250 320 1
2x 368 481 354 453 1
4x 520 680 500 640 1
360x290 360 290 300 270 7"

printf '%-8s %8s %8s %7s %9s %8s %9s' size rows wall_s sys_s elapsed_s rest_s peak_MB
[ -n "$peer" ] && printf ' %8s %7s %9s %7s' peer_s psys_s peer_MB ratio
printf '\n'
echo "$sizes" | while read -r label n1 n2 k1 k2 seed; do
    dir="$work/$label"
    mkdir -p "$dir"
    sh "$here/examples/gen_tarnel2.sh" "$n1" "$n2" "$k1" "$k2" "$seed" > "$dir/data.dat"
    if [ -n "$peer" ]; then
        sh "$here/bench/tarnel2_to_wcsp.sh" "$dir/data.dat" > "$dir/data.wcsp"
        # the planted choice leaves n1 - k1 + n2 - k2 sites unchosen
        ub=$((n1 - k1 + n2 - k2 + 1))
    fi
    for f in wall sys elapsed rss pwall psys prss ratio; do : > "$dir/$f"; done
    for _ in $(seq "$runs"); do
        (cd "$dir" && /usr/bin/time -f '%e %S %M' -o time.txt "$bin" data.dat > console.txt 2>&1)
        read -r wall sys rss < "$dir/time.txt"
        echo "$wall" >> "$dir/wall"
        echo "$sys" >> "$dir/sys"
        echo "$rss" >> "$dir/rss"
        grep 'ELAPSED_TIME' "$dir/console.txt" | tail -1 | awk '{ print $2 }' >> "$dir/elapsed"
        if [ -n "$peer" ]; then
            (cd "$dir" && /usr/bin/time -f '%e %S %M' -o ptime.txt "$peer" data.wcsp -ub="$ub" > peer.txt 2>&1)
            read -r pw ps pr < "$dir/ptime.txt"
            echo "$pw" >> "$dir/pwall"
            echo "$ps" >> "$dir/psys"
            echo "$pr" >> "$dir/prss"
            echo "$wall $pw" | awk '{ print ($2 > 0) ? $1 / $2 : 0 }' >> "$dir/ratio"
        fi
    done
    rows=$(grep 'NUMBER_OF_FUNCTIONS' "$dir/console.txt" | head -1 | awk '{ print $2 }')
    wall=$(median < "$dir/wall")
    elapsed=$(median < "$dir/elapsed")
    printf '%-8s %8s %8.2f %7.2f %9.2f %8.2f %9.1f' "$label" "$rows" "$wall" "$(median < "$dir/sys")" "$elapsed" \
        "$(echo "$wall $elapsed" | awk '{ print $1 - $2 }')" "$(median < "$dir/rss" | awk '{ print $1 / 1024 }')"
    if [ -n "$peer" ]; then
        grep -q 'Optimum: \|New solution: ' "$dir/peer.txt" || echo "(peer found no solution below $ub on $label)" >&2
        printf ' %8.2f %7.2f %9.1f %7.2f' "$(median < "$dir/pwall")" "$(median < "$dir/psys")" \
            "$(median < "$dir/prss" | awk '{ print $1 / 1024 }')" "$(median < "$dir/ratio")"
    fi
    printf '\n'
done
