#!/usr/bin/env bash
# Random LPs with planted singleton rows: several rows on one column that
# the cleaning turns into its bounds (duplicates of one bound at another
# scale, opposing rows that pin the column at one value, ranged rows,
# looser rows that stay inactive). Each LP is solved by genlp under every
# setting below and its result file checked by kktcheck against the MPS
# source (stationarity, signs, feasibility, complementarity, c'x, dual
# objective); the objective is compared with glpsol's when glpsol is
# installed. One line per failing run, then the counts per setting.
#
# Usage: bench/singleton_rows.sh [BUILD_DIR] [COUNT] [SEED]
#   BUILD_DIR  holds mps2dat, genlp and kktcheck (default: build)
#   COUNT      number of random LPs (default 100)
#   SEED       seed of the generator (default 1)
# Environment: KEEP  a directory to write the LPs and the last run into
# (kept), instead of a temporary one.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd) || exit 2
count="${2:-100}"
seed="${3:-1}"
if [ -n "${KEEP:-}" ]; then
    mkdir -p "$KEEP" && work=$(cd "$KEEP" && pwd) || exit 2
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
command -v python3 > /dev/null || { echo "singleton_rows: python3 is needed" >&2; exit 2; }
have_glpsol=0
command -v glpsol > /dev/null && have_glpsol=1

python3 - "$work" "$count" "$seed" <<'EOF'
import random, sys
work, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
for k in range(count):
    n = rng.randint(2, 6)
    m = rng.randint(1, 4)
    free = [rng.random() < 0.3 for _ in range(n)]
    # A feasible point: x0 >= 0 where the column keeps its bound 0.
    x0 = [rng.randint(-3, 6) if free[j] else rng.randint(0, 6) for j in range(n)]
    rows = []   # (name, type, {col: coef}, rhs, range or None)
    def add(kind, coefs, rhs, rng_=None):
        rows.append(("R%d" % (len(rows) + 1), kind, coefs, rhs, rng_))
    # Dense rows holding x0 with some slack (0 makes them active there).
    for i in range(m):
        coefs = {j: rng.choice([-3, -2, -1, 1, 2, 3]) for j in range(n) if rng.random() < 0.7}
        if not coefs:
            coefs = {0: 1}
        act = sum(a * x0[j] for j, a in coefs.items())
        slack = rng.choice([0, 0, 1, 2])
        kind = rng.choice("LGER")
        if kind == "L":
            add("L", coefs, act + slack)
        elif kind == "G":
            add("G", coefs, act - slack)
        elif kind == "E":
            add("E", coefs, act)
        else:
            add("G", coefs, act - slack, slack + rng.randint(0, 3))
    # Planted singleton rows on each column: a box around x0 made of
    # duplicates, opposing rows and ranges.
    for j in range(n):
        lo, up = x0[j] - rng.choice([0, 0, 1, 2]), x0[j] + rng.choice([0, 0, 1, 2])
        if rng.random() < 0.3:
            lo = up = x0[j]  # pinned
        for side, b in (("lo", lo), ("up", up)):
            for _ in range(rng.randint(1, 3)):
                a = rng.choice([1, 2, 3, -1, -2, -3, 0.5])
                loose = rng.choice([0, 0, 0, 1])  # 1: a looser copy
                bb = b - loose if side == "lo" else b + loose
                # a x >= a bb (lower side, a > 0) or its mirror.
                if rng.random() < 0.25:
                    # wide enough to hold x0
                    width = abs(a) * abs(x0[j] - bb) + rng.choice([0, 1, 2])
                    if (side == "lo") == (a > 0):
                        add("G", {j: a}, a * bb, width)  # a bb <= a x <= a bb + w
                    else:
                        add("L", {j: a}, a * bb, width)  # a bb - w <= a x <= a bb
                elif (side == "lo") == (a > 0):
                    add("G", {j: a}, a * bb)
                else:
                    add("L", {j: a}, a * bb)
    cost = [rng.choice([-4, -3, -2, -1, 0, 1, 2, 3, 4]) for _ in range(n)]
    maximise = rng.random() < 0.3
    def write(path, objsense):
        with open(path, "w") as f:
            f.write("NAME R%d\n" % k)
            if objsense and maximise:
                f.write("OBJSENSE\n    MAX\n")
            f.write("ROWS\n N  COST\n")
            for name, kind, _, _, _ in rows:
                f.write(" %s  %s\n" % (kind, name))
            f.write("COLUMNS\n")
            for j in range(n):
                if cost[j]:
                    f.write("    C%d  COST  %g\n" % (j + 1, cost[j]))
                for name, _, coefs, _, _ in rows:
                    if j in coefs:
                        f.write("    C%d  %s  %g\n" % (j + 1, name, coefs[j]))
            f.write("RHS\n")
            for name, _, _, rhs, _ in rows:
                f.write("    RHS  %s  %g\n" % (name, rhs))
            if any(r[4] is not None for r in rows):
                f.write("RANGES\n")
                for name, _, _, _, r in rows:
                    if r is not None:
                        f.write("    RNG  %s  %g\n" % (name, r))
            if any(free):
                f.write("BOUNDS\n")
                for j in range(n):
                    if free[j]:
                        f.write(" FR BND  C%d\n" % (j + 1))
            f.write("ENDATA\n")
    write("%s/lp%03d.mps" % (work, k), True)
    write("%s/lp%03d-glp.mps" % (work, k), False)
    with open("%s/lp%03d.sense" % (work, k), "w") as f:
        f.write("--max\n" if maximise else "--min\n")
EOF

settings=("meth: simplex" "meth: simplex|clean: off" "meth: higher|cross: on" "meth: higher|cross: on|clean: off")
declare -A solved passed agreed
for s in "${settings[@]}"; do solved[$s]=0; passed[$s]=0; agreed[$s]=0; done
for mps in "$work"/lp[0-9][0-9][0-9].mps; do
    base=${mps%.mps}
    name=$(basename "$base")
    peer=""
    if [ "$have_glpsol" = 1 ]; then
        glpsol --freemps "$base-glp.mps" "$(cat "$base.sense")" -o "$base.glp" > /dev/null 2>&1
        peer=$(awk '/^Objective:/ {print $4}' "$base.glp")
    fi
    for s in "${settings[@]}"; do
        dir="$work/run"
        rm -rf "$dir"
        mkdir -p "$dir"
        "$build/mps2dat" "$mps" "$dir/model.dat" > /dev/null 2>&1 || { echo "$name [$s] convert-failed"; continue; }
        printf 'begin\n%s\nend\n' "$(echo "$s" | tr '|' '\n')" > "$dir/kelvo.prm"
        (cd "$dir" && timeout 60 "$build/genlp" model.dat > out.txt 2>&1)
        line=$("$build/kktcheck" "$mps" "$dir/genlp.sol" 2>&1)
        status=$(echo "$line" | awk '{print $2}')
        [ "$status" = "OPTIMAL" ] && solved[$s]=$((solved[$s] + 1))
        ok=0
        [ "${line%% *}" = "ok" ] && { ok=1; passed[$s]=$((passed[$s] + 1)); }
        same=1
        if [ -n "$peer" ]; then
            objective=$(echo "$line" | awk '{print $3}')
            same=$(awk -v a="$objective" -v b="$peer" 'BEGIN { d = a - b; if (d < 0) d = -d;
                   s = b < 0 ? -b : b; if (s < 1) s = 1; print (d <= 1e-7 * s) ? 1 : 0 }')
        fi
        [ "$same" = 1 ] && agreed[$s]=$((agreed[$s] + 1))
        if [ "$ok" != 1 ] || [ "$same" != 1 ]; then
            echo "$name [$s] $line${peer:+ (glpsol $peer)}"
        fi
    done
done
for s in "${settings[@]}"; do
    echo "[$s] LPs $count, OPTIMAL ${solved[$s]}, KKT check passed ${passed[$s]}, objective as glpsol's" \
         "$([ "$have_glpsol" = 1 ] && echo "${agreed[$s]}" || echo "(no glpsol)")"
done
