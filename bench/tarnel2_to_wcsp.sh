#!/bin/sh
# Converts tarnel2 data (as written by examples/gen_tarnel2.sh) into a plain
# weighted-CSP text file for a side-by-side timing with another solver:
#   sh bench/tarnel2_to_wcsp.sh data.dat > data.wcsp
# Variables: x over City, then y over City2, each 0/1. Hard pairs: cost(i,j)
# + x(i) + y(j) must not be 3. The product objective (sum x)(sum y) has no
# direct form there; a unit cost on every x(i) = 0 and y(j) = 0 stands in
# (fewest unchosen sites), which the planted choice also minimises.
exec awk '
/^\/\// { next }
/^City2 *=/ { mode = 2; sub(/^City2 *=/, "") }
/^City *=/ { mode = 1; sub(/^City *=/, "") }
/^cost *=/ { mode = 3; sub(/^cost *=/, "") }
{
    line = $0
    if (mode == 1 || mode == 2) {
        end = index(line, ";") > 0
        gsub(/;/, " ", line)
        n = split(line, w, " ")
        for (k = 1; k <= n; k++) {
            if (mode == 1) { xi[w[k]] = nx++ } else { yj[w[k]] = ny++ }
        }
        if (end) mode = 0
    } else if (mode == 3) {
        gsub(/[\[\];]/, " ", line)
        n = split(line, w, " ")
        for (k = 1; k + 2 <= n; k += 3) { ci[nc] = w[k]; cj[nc] = w[k + 1]; cv[nc] = w[k + 2]; nc++ }
    }
}
END {
    top = nx + ny + 1
    pairs = 0
    for (c = 0; c < nc; c++) if (cv[c] != 0) pairs++
    printf "tarnel2 %d 2 %d %d\n", nx + ny, nx + ny + pairs, top
    s = ""
    for (v = 0; v < nx + ny; v++) s = s (v ? " " : "") "2"
    print s
    for (v = 0; v < nx + ny; v++) { printf "1 %d 0 1\n0 1\n", v }
    for (c = 0; c < nc; c++) {
        a = xi[ci[c]]; b = nx + yj[cj[c]]; v = cv[c]
        if (v == 1) printf "2 %d %d 0 1\n1 1 %d\n", a, b, top
        else if (v == 2) printf "2 %d %d 0 2\n0 1 %d\n1 0 %d\n", a, b, top, top
        else if (v == 3) printf "2 %d %d 0 1\n0 0 %d\n", a, b, top
    }
}' "$1"
