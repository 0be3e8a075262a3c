#!/usr/bin/env bash
# Converts every SDPLIB instance with sdpa2dat and compares the data with
# the set's optima.tsv: the variable count with m and the block orders
# (diagonal blocks by their absolute size) with n. Also times the
# conversion of the largest files and, when bench_sdp_setup is built,
# expands every instance with the test model gensdp and compares its
# variables with m and its matrix orders plus diagonal rows with n.
#
# Usage: bench/sdplib_instances.sh [BUILD_DIR] [BENCH_DIR]
#   BUILD_DIR  holds sdpa2dat (default: build)
#   BENCH_DIR  the shared benchmark sets (default: ../shared/bench)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd) || exit 2
bench_arg=${2:-$root/../shared/bench}
if [ ! -d "$bench_arg" ]; then
    echo "sdplib_instances.sh: the benchmark sets are not in $bench_arg (give BENCH_DIR)" >&2
    exit 2
fi
bench=$(cd "$bench_arg" && pwd)
sdpa2dat="$build/sdpa2dat"
set_dir="$bench/sdp/sdplib"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail=0
count=0
while IFS=$'\t' read -r name m n _rest; do
    [ "$name" = name ] && continue
    in="$set_dir/$name.dat-s.gz"
    [ -f "$in" ] || { echo "$name: missing file"; fail=1; continue; }
    out="$work/$name.dat"
    if ! "$sdpa2dat" "$in" "$out"; then
        echo "$name: conversion failed"
        fail=1
        continue
    fi
    vars=$(awk '/^Var =/{f=1} f{for(i=1;i<=NF;i++) if($i!="Var" && $i!="=" && $i!=";") c++} f && /;/{print c; exit}' "$out")
    order=$(awk '/^bsize =/{f=1} f{for(i=1;i<=NF;i++) if($i!~/^\[/ && $i!="bsize" && $i!="=" && $i!=";") {v=$i<0?-$i:$i; s+=v}} f && /;/{print s; exit}' "$out")
    if [ "$vars" != "$m" ] || [ "$order" != "$n" ]; then
        echo "$name: variables $vars (m $m), order $order (n $n)"
        fail=1
    fi
    count=$((count + 1))
    rm -f "$out"
done < "$set_dir/optima.tsv"
echo "sdplib: $count instances checked"

for name in maxG60 thetaG51 qpG51; do
    in="$set_dir/$name.dat-s.gz"
    [ -f "$in" ] || continue
    start=$(date +%s.%N)
    "$sdpa2dat" "$in" "$work/$name.dat" || fail=1
    end=$(date +%s.%N)
    printf '%s: conversion %.2f s\n' "$name" "$(echo "$end - $start" | bc)"
    rm -f "$work/$name.dat"
done
checker="$build/bench/bench_sdp_setup"
if [ -x "$checker" ]; then
    SDPLIB_DIR="$set_dir" SDPA2DAT="$sdpa2dat" "$checker" --check || fail=1
fi
exit $fail
