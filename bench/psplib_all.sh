#!/bin/bash
# Converts every PSPLIB instance of ../shared/bench/sched/psplib (j30.sm,
# j10.mm, j20.mm) with psplib2dat and runs the scheduling test model on
# each converted file with -counts; reports the files that fail.
#   bench/psplib_all.sh BUILD_DIR   (PSPLIB_DIR: another folder of the three sets)
set -u
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
sets="${PSPLIB_DIR:-$root/../shared/bench/sched/psplib}"
if [ ! -d "$sets" ]; then
    echo "psplib_all: $sets is missing: the benchmark sets come from the shared folder beside the" \
         "worktree (../shared/bench, see its README.md), or set PSPLIB_DIR" >&2
    exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
total=0 failed=0
for f in "$sets"/j30.sm/*.sm "$sets"/j10.mm/*.mm "$sets"/j20.mm/*.mm; do
    [ -e "$f" ] || continue
    total=$((total + 1))
    if ! "$build/psplib2dat" "$f" "$tmp/x.dat"; then
        echo "convert failed: $f"
        failed=$((failed + 1))
        continue
    fi
    if ! (cd "$tmp" && "$build/rcpsptest" -counts x.dat | grep -q "kinds ok"); then
        echo "model failed: $f"
        failed=$((failed + 1))
    fi
done
echo "$((total - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
