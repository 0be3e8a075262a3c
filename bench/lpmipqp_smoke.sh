#!/usr/bin/env bash
# Smoke case of bench/lpmipqp.sh: afiro and p0033 from tests/data/bench, and
# afiro again by the interior point, peers off, RESULTS.md written to a
# temporary directory, which must hold three rows, all solved with a
# relative error of at most 1e-6.
# Usage: bench/lpmipqp_smoke.sh BUILD_DIR
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
bash "$root/bench/lpmipqp.sh" --build "$1" --bench "$root/tests/data/bench" --sets lp,mip,ipm \
    --instances afiro,p0033 --repeat 1 --out "$dir/RESULTS.md" || { echo "benchmark run failed"; exit 1; }
cat "$dir/RESULTS.md"
awk -F' *\\| *' '
    $2 == "instance" { for (i = 2; i <= NF; i++) if ($i == "rel. error") e = i }
    $2 == "afiro" || $2 == "p0033" {
        rows++
        if ($3 != "solved" || $4 != "optimal" || $e == "-" || $e + 0 > 1e-6) { print "bad row: " $0; bad++ }
    }
    END { if (rows != 3) { print "expected 3 rows, found " rows + 0; exit 1 } exit bad > 0 }' "$dir/RESULTS.md"
