#!/bin/sh
# Writes the example data of the tarnel2 model to standard output:
#   sh examples/gen_tarnel2.sh > examples/tarnel2.dat
# Optional arguments: cities, cities2, chosen, chosen2, seed
# (defaults 260 340 250 320 1).
#
# A choice of sites is planted: x = 1 on `chosen` cities of City, y = 1 on
# `chosen2` cities of City2. Every cost(i,j) is drawn from 0..3 except the
# one value that choice forbids (cost + x + y must not be 3), so the choice
# is feasible and its objective (sum x)(sum y) is chosen * chosen2
# (80000 by default, the model's target).
# Random numbers: Park-Miller minimal standard (48271, 2^31-1), exact in
# awk's doubles, so every awk gives the same file.
n1=${1:-260}; n2=${2:-340}; k1=${3:-250}; k2=${4:-320}; seed=${5:-1}
exec awk -v n1="$n1" -v n2="$n2" -v k1="$k1" -v k2="$k2" -v seed="$seed" '
function rnd(n) { state = (state * 48271) % 2147483647; return state % n }
function pick(n, k, chosen,    i, j, t, perm) {
    for (i = 1; i <= n; i++) perm[i] = i
    for (i = n; i > 1; i--) { j = rnd(i) + 1; t = perm[i]; perm[i] = perm[j]; perm[j] = t }
    for (i = 1; i <= n; i++) chosen[perm[i]] = (i <= k)
}
function name(p, i) { return sprintf("%s%03d", p, i) }
function list(p, n, chosen, want,    i, s) {
    s = ""
    for (i = 1; i <= n; i++) if (chosen[i] == want) s = s " " name(p, i)
    return s
}
function set_line(label, p, n,    i, s) {
    s = label " ="
    for (i = 1; i <= n; i++) {
        s = s " " name(p, i)
        if (i % 20 == 0 && i < n) { print s; s = "   " }
    }
    print s " ;"
}
BEGIN {
    state = seed + 0; if (state == 0) state = 1
    pick(n1, k1, x); pick(n2, k2, y)
    print "// Example data of the tarnel2 model, written by gen_tarnel2.sh"
    printf "// (cities %d, cities2 %d, chosen %d, chosen2 %d, seed %d).\n", n1, n2, k1, k2, seed
    printf "// Planted sites, objective %d: every city except%s;\n", k1 * k2, list("c", n1, x, 0)
    printf "// every city2 except%s.\n", list("d", n2, y, 0)
    set_line("City", "c", n1)
    set_line("City2", "d", n2)
    print "cost ="
    for (i = 1; i <= n1; i++) {
        s = ""
        for (j = 1; j <= n2; j++) {
            bad = 3 - x[i] - y[j]
            v = rnd(3); if (v >= bad) v++
            s = s sprintf(" [%s %s] %d", name("c", i), name("d", j), v)
            if (j % 10 == 0 || j == n2) { print s; s = "" }
        }
    }
    print ";"
}'
