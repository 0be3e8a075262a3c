#!/usr/bin/env python3
"""Random general-integer MIPs with large bounds against the peer MIP solver.

    python3 bench/random_big_mip.py BUILD_DIR [COUNT [SEED [SECONDS [FAMILY]]]]

Each model has 3 to 8 columns (one or two of them continuous), one to three
equality rows and one or two "<=" rows with small integer coefficients,
bounds between 1e7 and 1e10 of both signs, and a known integer point that
holds every row, so that it is feasible. Both programs solve it (genlp with
`meth: simplex`, the peer `cbc` when it is installed); genlp's point is
read back from genlp.sol and re-checked in exact integer arithmetic (rows
without continuous columns) or to 1e-9 of the rows' size. Prints one line
per model and the counts: agreeing, wrong value, wrong point, called
infeasible, unsolved within SECONDS (genlp) and unsolved by the peer.

FAMILY (default "random", the models above) selects instead:
  pair31   min c.x over two integers in one equality with small coefficients,
           bounds 2^31-2 .. 2^31+2 or 1e12+1, values below 1e7;
  pairbig  the same with coefficients near 1e6 (and 1..70000) on values near
           1e9, rows below 2^53;
  bigm     fixed-charge models: continuous x_j <= u_j, x_j - M z_j <= 0,
           sum x >= demand, z binary, M from 1e6 to 1e12;
  penalty  a small integer model with elastic columns of cost P = 1e9..1e15
           (values compared to 1e-12 of their size);
  knap53   a knapsack "max" with one column bounded by 2^53 - 1 that its row
           caps near 5e9.
The pair families are also solved exactly (extended gcd over the equality's
integer solutions); a wrong value is counted against that optimum.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from fractions import Fraction


def model(rng):
    n = rng.randint(3, 8)
    ncont = rng.randint(1, 2) if n > 3 else 0
    kinds = ["I"] * (n - ncont) + ["C"] * ncont
    rng.shuffle(kinds)
    big = 10 ** rng.uniform(7, 10)
    lo, up, point = [], [], []
    for _ in range(n):
        a = int(rng.uniform(-big, big))
        b = a + int(rng.uniform(1, 2 * big))
        lo.append(a)
        up.append(b)
        point.append(rng.randint(a, b))
    rows = []
    for t in range(rng.randint(1, 3)):
        coef = [rng.choice([0, rng.randint(-9, 9)]) for _ in range(n)]
        if all(c == 0 for c in coef):
            coef[rng.randrange(n)] = rng.randint(1, 9)
        rows.append(("E", coef, sum(c * x for c, x in zip(coef, point))))
    for t in range(rng.randint(1, 2)):
        coef = [rng.randint(-9, 9) for _ in range(n)]
        rows.append(("L", coef, sum(c * x for c, x in zip(coef, point)) + rng.randint(0, 1000)))
    cost = [rng.randint(-5, 5) for _ in range(n)]
    return kinds, lo, up, cost, rows


def pair(rng, big):
    up = rng.choice([2 ** 31 - 2, 2 ** 31 - 1, 2 ** 31, 2 ** 31 + 1, 2 ** 31 + 2, 10 ** 12 + 1])
    if big:
        a = [rng.randint(10 ** 6 - 50, 10 ** 6 + 50), rng.randint(1, 70000)]
        point = [rng.randint(10 ** 9, min(4 * 10 ** 9, up)), rng.randint(10 ** 8, 10 ** 9)]
    else:
        a = [rng.randint(1, 20), rng.randint(1, 20)]
        point = [rng.randint(0, 10 ** 7 // a[0]), rng.randint(0, 10 ** 6)]
    a = [x * rng.choice([1, -1]) for x in a]
    side = a[0] * point[0] + a[1] * point[1]
    cost = [rng.randint(-3, 3), rng.randint(-3, 3)]
    return ["I", "I"], [0, 0], [up, up], cost, [("E", a, side)]


def egcd(a, b):
    if b == 0:
        return a, 1, 0
    g, x, y = egcd(b, a % b)
    return g, y, x - (a // b) * y


def pair_optimum(lo, up, cost, rows):
    """min cost.x over a[0] x + a[1] y = side, x, y integers in their bounds."""
    (_, a, side), = rows
    g, u, v = egcd(abs(a[0]), abs(a[1]))
    if side % g:
        return None
    x0, y0 = u * (side // g) * (1 if a[0] > 0 else -1), v * (side // g) * (1 if a[1] > 0 else -1)
    dx, dy = a[1] // g, -(a[0] // g)
    tl, tu = None, None
    for base, d, l, h in ((x0, dx, lo[0], up[0]), (y0, dy, lo[1], up[1])):
        a1, b1 = (l - base, h - base) if d > 0 else (h - base, l - base)
        t1, t2 = -((-a1) // d), b1 // d
        tl = t1 if tl is None else max(tl, t1)
        tu = t2 if tu is None else min(tu, t2)
    if tl > tu:
        return None
    return min(cost[0] * (x0 + dx * t) + cost[1] * (y0 + dy * t) for t in (tl, tu))


def bigm(rng):
    n = rng.randint(3, 6)
    M = 10 ** rng.randint(6, 12)
    u = [rng.randint(3, 15) for _ in range(n)]
    demand = rng.randint(1, sum(u))
    kinds = ["C"] * n + ["I"] * n
    cost = [rng.randint(1, 9) for _ in range(n)] + [rng.randint(5, 40) for _ in range(n)]
    rows = [("G", [1] * n + [0] * n, demand)]
    for j in range(n):
        coef = [0] * (2 * n)
        coef[j], coef[n + j] = 1, -M
        rows.append(("L", coef, 0))
    return kinds, [0] * (2 * n), u + [1] * n, cost, rows


def penalty(rng):
    P = 10 ** rng.randint(9, 15)
    # x0 x1 x2 (x1 integer), elastic n0 p1 n1 p2 n2
    kinds = ["C", "I", "C", "C", "C", "C", "C", "C"]
    c = [rng.randint(-3, -1), rng.randint(1, 3), rng.randint(1, 2)]
    b = [rng.randint(1, 4), rng.randint(3, 9), rng.randint(1, 4)]
    rows = [("L", [1, 0, 1, -1, 0, 0, 0, 0], b[0]),
            ("E", [2, 3, -2, 0, 1, -1, 0, 0], b[1]),
            ("E", [0, 2, 0, 0, 0, 0, 1, -1], b[2])]
    up = [10 ** 6, 10 ** 6, rng.randint(2, 5)] + [10 ** 6] * 5
    return kinds, [0] * 8, up, c + [P] * 5, rows


def knap53(rng):
    a = [rng.randint(50000, 99999), rng.randint(5000, 9999)]
    cap = rng.randint(10 ** 9, 6 * 10 ** 9)
    cost = [-rng.randint(a[0] - 5000, a[0]), -rng.randint(a[1] - 500, a[1])]
    return ["I", "I"], [0, 0], [10 ** 6, 2 ** 53 - 1], cost, [("L", a, cap)]


def family_model(rng, family):
    if family == "pair31":
        return pair(rng, False)
    if family == "pairbig":
        return pair(rng, True)
    if family == "bigm":
        return bigm(rng)
    if family == "penalty":
        return penalty(rng)
    if family == "knap53":
        return knap53(rng)
    return model(rng)


def mps(kinds, lo, up, cost, rows):
    t = ["NAME          RBIG", "ROWS", " N  COST"]
    t += [" %s  R%d" % (r[0], i) for i, r in enumerate(rows)]
    t.append("COLUMNS")
    inside = False
    for j, k in enumerate(kinds):
        if (k == "I") != inside:
            t.append("    MARKER    'MARKER'    '%s'" % ("INTORG" if not inside else "INTEND"))
            inside = not inside
        t.append("    X%-8d  COST      %d" % (j, cost[j]))
        for i, r in enumerate(rows):
            if r[1][j] != 0:
                t.append("    X%-8d  R%-8d  %d" % (j, i, r[1][j]))
    if inside:
        t.append("    MARKER    'MARKER'    'INTEND'")
    t.append("RHS")
    t += ["    RHS       R%-8d  %d" % (i, r[2]) for i, r in enumerate(rows)]
    t.append("BOUNDS")
    for j in range(len(kinds)):
        t.append(" LO BND       X%-8d  %d" % (j, lo[j]))
        t.append(" UP BND       X%-8d  %d" % (j, up[j]))
    t.append("ENDATA")
    return "\n".join(t) + "\n"


def run(cmd, cwd, seconds):
    try:
        p = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=seconds)
        return p.returncode, p.stdout
    except subprocess.TimeoutExpired:
        return None, ""


def peer(cwd, seconds):
    if not shutil.which("cbc"):
        return "none", None
    rc, out = run(["cbc", "p.mps", "sec", str(seconds), "solve"], cwd, seconds + 10)
    if rc is None:
        return "time", None
    if "Optimal solution found" in out:
        m = re.search(r"Objective value:\s+(\S+)", out)
        return "optimal", Fraction(m.group(1)) if m else None
    if "infeasible" in out.lower():
        return "infeasible", None
    return "other", None


def ours(build, cwd, seconds):
    with open(os.path.join(cwd, "kelvo.prm"), "w") as f:
        f.write("begin\nmeth: simplex\nbranch: maxtim = %d\nend\n" % seconds)
    run([os.path.join(build, "mps2dat"), "p.mps", "p.dat"], cwd, 60)
    rc, _ = run([os.path.join(build, "genlp"), "p.dat"], cwd, seconds + 30)
    sol_path = os.path.join(cwd, "genlp.sol")
    if rc is None or not os.path.exists(sol_path):
        return "time", None, None, ""
    sol = open(sol_path).read()
    status = re.search(r"^STATUS\s+(\S+)", sol, re.M)
    error = re.search(r"^ERROR_TYPE\s+(.*)$", sol, re.M)
    value = re.search(r"^VALUE_OF_OBJECTIVE\s+(\S+)", sol, re.M)
    point = {}
    for m in re.finditer(r"^V#\s+\d+\s+[xy]\[X(\d+)\]\s+(\S+)", sol, re.M):
        point[int(m.group(1))] = Fraction(m.group(2))
    word = status.group(1) if status else "none"
    return word, Fraction(value.group(1)) if value else None, point, error.group(1) if error else ""


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    seconds = int(sys.argv[4]) if len(sys.argv) > 4 else 30
    family = sys.argv[5] if len(sys.argv) > 5 else "random"
    # Values agree to 1e-6 of their size; the penalty models' to 1e-12 (a
    # penalty times the rows' tolerance is no round-off of the value).
    rel = Fraction(1, 10 ** 12) if family == "penalty" else Fraction(1, 10 ** 6)
    tally = dict(agree=0, wrong_value=0, wrong_point=0, infeasible=0, unsolved=0, peer_unsolved=0)
    for k in range(count):
        kinds, lo, up, cost, rows = family_model(rng, family)
        with tempfile.TemporaryDirectory() as d:
            open(os.path.join(d, "p.mps"), "w").write(mps(kinds, lo, up, cost, rows))
            pw, pv = peer(d, seconds)
            peer_word = pw
            if family.startswith("pair"):
                exact = pair_optimum(lo, up, cost, rows)
                if pw == "optimal" and exact is not None and pv != exact:
                    print("    peer %s, exact %s" % (pv, exact))
                pw, pv = ("optimal", Fraction(exact)) if exact is not None else ("infeasible", None)
            word, value, point, error = ours(build, d, seconds)
        what = ""
        if peer_word != "optimal":
            tally["peer_unsolved"] += 1
            what = "peer " + peer_word
        if word != "OPTIMAL":
            if "Infeasible" in error:
                tally["infeasible"] += 1
                what += " called infeasible"
            else:
                tally["unsolved"] += 1
                what += " unsolved: " + error
        else:
            ok = len(point) == len(kinds)
            for j, kind in enumerate(kinds):
                if ok and kind == "I" and point[j].denominator != 1:
                    ok = False
            for sense, coef, rhs in rows if ok else []:
                act = sum(c * point[j] for j, c in enumerate(coef))
                exact = all(kinds[j] == "I" or coef[j] == 0 for j in range(len(kinds)))
                size = sum(abs(c * point[j]) for j, c in enumerate(coef)) + abs(rhs)
                tol = 0 if exact else Fraction(1, 10 ** 9) * size
                if ((sense == "E" and abs(act - rhs) > tol) or (sense == "L" and act - rhs > tol) or
                        (sense == "G" and rhs - act > tol)):
                    ok = False
            if not ok:
                tally["wrong_point"] += 1
                what += " point breaks a row"
            elif pv is not None and abs(value - pv) > rel * max(1, abs(pv)):
                tally["wrong_value"] += 1
                what += " value %s, peer %s" % (value, pv)
            elif pv is not None:
                tally["agree"] += 1
                what = what or "agree"
        print("%3d n=%d rows=%d: %s" % (k + 1, len(kinds), len(rows), what.strip()), flush=True)
    print(" ".join("%s=%d" % kv for kv in tally.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
