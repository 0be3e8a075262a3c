#!/bin/bash
# The main job at 1x, 2x and 4x the rows of examples/tarnel2.dat: generates
# each city instance with examples/gen_tarnel2.sh, runs the release program
# on it several times and prints per size the median wall time of the whole
# run, the run's own ELAPSED_TIME, the rest (reading, expansion, writing) and
# the peak resident memory taken from the finished process's resource usage.
# Where toulbar2 is installed, the same instance (converted by
# bench/tarnel2_to_wcsp.sh) is timed alongside.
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

# size label, cities, cities2, chosen, chosen2 (the chosen share of 1x kept)
sizes="1x 260 340 250 320
2x 368 481 354 453
4x 520 680 500 640"

printf '%-4s %8s %9s %9s %9s %9s' size rows wall_s elapsed_s rest_s peak_MB
[ -n "$peer" ] && printf ' %9s %9s %7s' peer_s peer_MB ratio
printf '\n'
echo "$sizes" | while read -r label n1 n2 k1 k2; do
    dir="$work/$label"
    mkdir -p "$dir"
    sh "$here/examples/gen_tarnel2.sh" "$n1" "$n2" "$k1" "$k2" 1 > "$dir/data.dat"
    : > "$dir/wall"; : > "$dir/elapsed"; : > "$dir/rss"
    for _ in $(seq "$runs"); do
        (cd "$dir" && /usr/bin/time -f '%e %M' -o time.txt "$bin" data.dat > console.txt 2>&1)
        read -r wall rss < "$dir/time.txt"
        echo "$wall" >> "$dir/wall"
        echo "$rss" >> "$dir/rss"
        grep 'ELAPSED_TIME' "$dir/console.txt" | tail -1 | awk '{ print $2 }' >> "$dir/elapsed"
    done
    rows=$(grep 'NUMBER_OF_FUNCTIONS' "$dir/console.txt" | head -1 | awk '{ print $2 }')
    wall=$(median < "$dir/wall")
    elapsed=$(median < "$dir/elapsed")
    rss=$(median < "$dir/rss")
    printf '%-4s %8s %9.2f %9.2f %9.2f %9.1f' "$label" "$rows" "$wall" "$elapsed" \
        "$(echo "$wall $elapsed" | awk '{ print $1 - $2 }')" "$(echo "$rss" | awk '{ print $1 / 1024 }')"
    if [ -n "$peer" ]; then
        sh "$here/bench/tarnel2_to_wcsp.sh" "$dir/data.dat" > "$dir/data.wcsp"
        : > "$dir/pwall"; : > "$dir/prss"
        for _ in $(seq "$runs"); do
            (cd "$dir" && /usr/bin/time -f '%e %M' -o ptime.txt "$peer" data.wcsp > peer.txt 2>&1)
            read -r pw pr < "$dir/ptime.txt"
            echo "$pw" >> "$dir/pwall"
            echo "$pr" >> "$dir/prss"
        done
        pwall=$(median < "$dir/pwall")
        prss=$(median < "$dir/prss")
        printf ' %9.2f %9.1f %7.2f' "$pwall" "$(echo "$prss" | awk '{ print $1 / 1024 }')" \
            "$(echo "$wall $pwall" | awk '{ print ($2 > 0) ? $1 / $2 : 0 }')"
    fi
    printf '\n'
done
