#!/usr/bin/env python3
"""Random general-integer MIPs with large bounds against the peer MIP solver.

    python3 bench/random_big_mip.py BUILD_DIR [COUNT [SEED [SECONDS]]]

Each model has 3 to 8 columns (one or two of them continuous), one to three
equality rows and one or two "<=" rows with small integer coefficients,
bounds between 1e7 and 1e10 of both signs, and a known integer point that
holds every row, so that it is feasible. Both programs solve it (genlp with
`meth: simplex`, the peer `cbc` when it is installed); genlp's point is
read back from genlp.sol and re-checked in exact integer arithmetic (rows
without continuous columns) or to 1e-9 of the rows' size. Prints one line
per model and the counts: agreeing, wrong value, wrong point, called
infeasible, unsolved within SECONDS (genlp) and unsolved by the peer.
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
    tally = dict(agree=0, wrong_value=0, wrong_point=0, infeasible=0, unsolved=0, peer_unsolved=0)
    for k in range(count):
        kinds, lo, up, cost, rows = model(rng)
        with tempfile.TemporaryDirectory() as d:
            open(os.path.join(d, "p.mps"), "w").write(mps(kinds, lo, up, cost, rows))
            pw, pv = peer(d, seconds)
            word, value, point, error = ours(build, d, seconds)
        what = ""
        if pw != "optimal":
            tally["peer_unsolved"] += 1
            what = "peer " + pw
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
                if (sense == "E" and abs(act - rhs) > tol) or (sense == "L" and act - rhs > tol):
                    ok = False
            if not ok:
                tally["wrong_point"] += 1
                what += " point breaks a row"
            elif pv is not None and abs(value - pv) > Fraction(1, 10 ** 6) * max(1, abs(pv)):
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
