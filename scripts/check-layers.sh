#!/usr/bin/env bash
# Checks that the folders under src/ include one another in one direction
# only: a file may include its own folder and the folders below it.
#   platform < runtime < kelvo < graph, expr < model, io < prep < front
#     < the methods < dispatch < program
# The methods form two chains; each method may include its own folder and
# those before it in its chain, never a later one or the other chain:
#   sparse < simplex < ipm < sqp < bb
#   wcsp < sched < marvek
# dispatch (the calculation phase that runs the numerical methods) sits above
# every method, so no method includes it.
# Allowed besides: the modelling runtime's graph, expr, model and io include
# one another (its design has them call each other), and the weighted-CSP
# translation reads the model's expressions (wcsp -> expr). Prints each
# include that breaks the direction as FILE:LINE and exits 1 when there is one.
#   scripts/check-layers.sh [ROOT]   ROOT: the tree holding src/ (default: this repository)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

if ! find src -name "*.h" -o -name "*.cpp" -o -name "*.c" | sort | xargs awk '
BEGIN {
    # Level of each folder; a folder may include any folder of a lower level.
    n = split("platform:0 runtime:1 kelvo:2 graph:3 expr:3 model:4 io:4 prep:5 front:6 " \
              "sparse:7 simplex:7 ipm:7 sqp:7 bb:7 wcsp:7 sched:7 marvek:7 dispatch:8 program:9", t, " ")
    for (i = 1; i <= n; i++) { split(t[i], kv, ":"); level[kv[1]] = kv[2] }
    # The method chains, each in its order: a method may include those
    # before it in its own chain.
    nc = split("sparse<simplex<ipm<sqp<bb wcsp<sched<marvek", chains, " ")
    for (c = 1; c <= nc; c++) {
        k = split(chains[c], f, "<")
        for (i = 1; i <= k; i++) { chain[f[i]] = chains[c]; rank[f[i]] = i }
    }
    # Pairs allowed against the order.
    m = split("graph:expr graph:model graph:io expr:graph expr:model expr:io model:graph model:expr " \
              "model:io io:graph io:expr io:model wcsp:expr", p, " ")
    for (i = 1; i <= m; i++) allowed[p[i]] = 1
    bad = 0
}
/^[ \t]*#[ \t]*include[ \t]*"[a-z_]+\// {
    split(FILENAME, parts, "/"); from = parts[2]
    match($0, /"[a-z_]+\//); to = substr($0, RSTART + 1, RLENGTH - 2)
    if (from == to || !(to in level)) next
    if (!(from in level)) { printf "%s:%d: folder %s is not in the layer table\n", FILENAME, FNR, from; bad = 1; next }
    if ((from ":" to) in allowed) next
    if (level[to] < level[from]) next
    if ((from in chain) && (to in chain)) {
        if (chain[from] == chain[to] && rank[to] < rank[from]) next
        if (chain[from] == chain[to])
            printf "%s:%d: %s includes %s, later in the method order %s: %s\n", FILENAME, FNR, from, to, chain[from], $0
        else
            printf "%s:%d: %s includes %s, a method of the other chain (%s): %s\n", FILENAME, FNR, from, to, chain[to], $0
    } else {
        printf "%s:%d: %s includes %s, a higher layer: %s\n", FILENAME, FNR, from, to, $0
    }
    bad = 1
}
END { exit bad }
'; then exit 1; fi
