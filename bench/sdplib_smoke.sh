#!/usr/bin/env bash
# Smoke case of bench/sdplib.sh: truss1 from tests/data/bench/sdplib, peers
# off, the table written to a temporary directory. The table must hold the
# two runs of truss1 and the counts, and a run marked solved must carry an
# objective within its tolerance.
# Usage: bench/sdplib_smoke.sh BUILD_DIR
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
bash "$root/bench/sdplib.sh" --build "$1" --set "$root/tests/data/bench/sdplib" --instances truss1 --limit 60 \
    --out "$dir/RESULTS-sdp.md" || { echo "benchmark run failed"; exit 1; }
cat "$dir/RESULTS-sdp.md"
awk -F' *\\| *' '
    $2 == "truss1" {
        rows++
        if ($4 != "solved" && $4 != "failed" && $4 != "time limit") { print "bad result: " $0; bad++ }
        if ($4 == "solved" && ($8 == "-" || $8 + 0 > 1e-6)) { print "solved without its objective: " $0; bad++ }
    }
    /^solved: [0-9]+, failed: [0-9]+/ { counts++ }
    END {
        if (rows != 2) { print "expected 2 rows, found " rows + 0; exit 1 }
        if (counts != 1) { print "no counts line"; exit 1 }
        exit bad > 0
    }' "$dir/RESULTS-sdp.md"
