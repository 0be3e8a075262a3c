#!/usr/bin/env bash
# Checks that the folders under src/ include one another in one direction
# only: a file may include its own folder and the folders below it.
#   platform < runtime < kelvo < graph, expr < model, io < prep < front
#     < the methods < program
# Allowed besides: the modelling runtime's graph, expr, model and io include
# one another (its design has them call each other), the weighted-CSP
# translation reads the model's expressions (wcsp -> expr), and the methods
# may include one another. Prints each include that breaks the direction as
# FILE:LINE and exits 1 when there is one.
#   scripts/check-layers.sh [ROOT]   ROOT: the tree holding src/ (default: this repository)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

if ! find src -name "*.h" -o -name "*.cpp" -o -name "*.c" | sort | xargs awk '
BEGIN {
    # Level of each folder; a folder may include any folder of a lower level.
    n = split("platform:0 runtime:1 kelvo:2 graph:3 expr:3 model:4 io:4 prep:5 front:6 " \
              "wcsp:7 simplex:7 sparse:7 ipm:7 sqp:7 bb:7 sched:7 marvek:7 program:8", t, " ")
    for (i = 1; i <= n; i++) { split(t[i], kv, ":"); level[kv[1]] = kv[2] }
    # Pairs allowed against the order.
    m = split("graph:expr graph:model graph:io expr:graph expr:model expr:io model:graph model:expr " \
              "model:io io:graph io:expr io:model wcsp:expr", p, " ")
    for (i = 1; i <= m; i++) allowed[p[i]] = 1
    for (a in level) for (b in level) if (level[a] == 7 && level[b] == 7) allowed[a ":" b] = 1
    bad = 0
}
/^[ \t]*#[ \t]*include[ \t]*"[a-z_]+\// {
    split(FILENAME, parts, "/"); from = parts[2]
    match($0, /"[a-z_]+\//); to = substr($0, RSTART + 1, RLENGTH - 2)
    if (from == to || !(to in level)) next
    if (!(from in level)) { printf "%s:%d: folder %s is not in the layer table\n", FILENAME, FNR, from; bad = 1; next }
    if (level[to] < level[from] || ((from ":" to) in allowed)) next
    printf "%s:%d: %s includes %s, a higher layer: %s\n", FILENAME, FNR, from, to, $0
    bad = 1
}
END { exit bad }
'; then exit 1; fi
