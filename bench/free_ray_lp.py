#!/usr/bin/env python3
"""Interior-point words on random LPs whose optimal set is unbounded.

    free_ray_lp.py BUILD [--count N] [--seed S] [--units plain|cols|both]
                   [--methods W,..] [--peer K] [--keep DIR] [--list] [-j N]

Each LP has 4-9 rows and 8-16 columns, about 30 % of them free; its rows are
<=, >=, ranged and equality rows (written as a ranged row with equal sides
or as one row in both the >= and the <= lists). A primal-dual optimal pair is
planted in integers (bounded columns at a bound or between, every active
row's multiplier of the right sign, reduced costs of the right sign), so the
optimum c'x* is known exactly. A direction d over the free columns alone
keeps every row with a multiplier and every two-sided row (a'd = 0) and may
slacken a one-sided row with none: c'd = y'Ad = 0, so x* + t d is optimal
for every t >= 0 and interior points are tempted to walk along it.
Draws: plain (integer data), and `cols`, where each column is in a unit
10^U(-6, 6) (seeded; the optimum does not change).

Words: default, higher, tipm, lipm, trust (genlp, kelvo.prm `meth: WORD`).
Counts per word:
  right   OPTIMAL within 1e-7 of the optimum's size (at least 1), every row
          holding to 1e-9 of max(1, its side, the sum of its terms'
          magnitudes) at the printed point, every bound to 1e-9 of its size
  DRIFT   right, but the printed point walked along the ray: a row's terms
          exceed 1e6 times the model's largest side (at least 1)
  WRONG   OPTIMAL at another value or with a row or bound broken
  Knn     a numbered end (<<KELVO nn>> in the result file)
  TRAP    no result file, or a trap message (<<TALVIK 233>>)
  TIME    no end within 60 s
--peer K solves the first K models of each draw with clp and with glpsol
(--exact on the plain draw; in column units the rounded data may give the
ray a cost of a rounding error, which exact arithmetic calls unbounded) and
reports any that disagree with the planted optimum.
--keep DIR writes every model whose count is not `right` there (name
draw-index-word.dat), --list prints them. Exit status 0 when every run is
right, 1 otherwise, 2 when genlp is not built.
"""
import argparse
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from collections import Counter, defaultdict
from concurrent.futures import ThreadPoolExecutor

WORDS = {"default": "", "higher": "meth: higher\n", "tipm": "meth: tipm\n", "lipm": "meth: lipm\n",
         "trust": "meth: trust\n"}


def num(v):
    return repr(float(v))


def make_lp(rng):
    """Integer data with a planted optimal pair and a zero-cost ray."""
    m, n = rng.randint(4, 9), rng.randint(8, 16)
    nf = max(2, round(0.3 * n))
    cols = ["x%d" % j for j in range(n)]
    free = set(rng.sample(range(n), nf))
    lo, up, x, z = {}, {}, {}, {}
    for j in range(n):
        if j in free:
            lo[j] = up[j] = None
            x[j] = rng.randint(-5, 5)
            z[j] = 0
            continue
        lo[j] = rng.randint(-3, 0)
        up[j] = lo[j] + rng.randint(1, 9) if rng.random() < 0.7 else None
        where = rng.choice(["lo", "lo", "up", "in"] if up[j] is not None else ["lo", "in"])
        if where == "lo":
            x[j], z[j] = lo[j], rng.choice([0, rng.randint(1, 9)])
        elif where == "up":
            x[j], z[j] = up[j], -rng.choice([0, rng.randint(1, 9)])
        else:
            hi = up[j] if up[j] is not None else lo[j] + 6
            x[j], z[j] = rng.randint(lo[j], hi), 0
            if up[j] is not None and up[j] - lo[j] >= 2:
                x[j] = rng.randint(lo[j] + 1, up[j] - 1)
            elif x[j] == lo[j]:
                x[j] = lo[j] + 1
    # The ray: integers on the free columns, at least two nonzero, one of
    # them +-1 (the pivot that makes a row's a'd vanish in integers).
    fl = sorted(free)
    d = {j: 0 for j in range(n)}
    while sum(1 for j in fl if d[j]) < 2:
        for j in fl:
            d[j] = rng.choice([0, -3, -2, -1, 1, 2, 3])
    pivot = rng.choice(fl)
    d[pivot] = rng.choice([-1, 1])
    rows = []  # (name, kind, lo, up, {j: a}) kind in L G R E M (M: meeting >= and <=)
    y = {}
    coef = [-9, -8, -7, -6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6, 7, 8, 9]
    pattern = [{j: rng.choice(coef) for j in rng.sample(range(n), rng.randint(2, min(7, n)))} for i in range(m)]
    for j in range(n):  # every column in a row
        if not any(j in a for a in pattern):
            rng.choice(pattern)[j] = rng.choice(coef)
    for i in range(m):
        a = pattern[i]
        kind = rng.choice(["L", "L", "G", "G", "R", "E", "M"])
        active = kind in "EM" or rng.random() < 0.6
        yi = 0
        if active and rng.random() < 0.85:
            yi = rng.randint(1, 9) * (1 if kind == "G" else -1 if kind == "L" else rng.choice([-1, 1]))
            if kind == "R":
                yi = abs(yi) * rng.choice([-1, 1])
        # Rows with a multiplier, and two-sided rows, hold along the ray; a
        # one-sided row with none may slacken along it.
        s = sum(a.get(j, 0) * d[j] for j in fl)
        slacken = kind in "LG" and yi == 0 and rng.random() < 0.5
        if slacken:
            want = rng.randint(1, 4) * (-1 if kind == "L" else 1)
            a[pivot] = a.get(pivot, 0) + (want - s) * d[pivot]
        elif s != 0:
            a[pivot] = a.get(pivot, 0) - s * d[pivot]
        a = {j: v for j, v in a.items() if v != 0}
        if not a:
            a = {rng.choice([j for j in range(n) if j not in free]): 1}
        act = sum(v * x[j] for j, v in a.items())
        gap = rng.randint(1, 5)
        if kind == "L":
            rlo, rup = None, act if active else act + gap
        elif kind == "G":
            rlo, rup = act if active else act - gap, None
        elif kind == "R":
            if yi > 0 or (yi == 0 and rng.random() < 0.5):
                rlo, rup = act, act + gap
            else:
                rlo, rup = act - gap, act
            if yi == 0 and not active:
                rlo, rup = act - gap, act + rng.randint(1, 5)
        else:
            rlo = rup = act
        y[i] = yi
        rows.append(["r%d" % i, kind, rlo, rup, a])
    cost = {j: z[j] + sum(y[i] * r[4].get(j, 0) for i, r in enumerate(rows)) for j in range(n)}
    opt = sum(cost[j] * x[j] for j in range(n))
    return dict(cols=cols, free=free, lo=lo, up=up, rows=rows, cost=cost, opt=opt, x=x, d=d, y=y, z=z)


def in_units(lp, rng):
    """Each column j in a unit u = 10^U(-6, 6): a * u, c * u, bounds / u."""
    u = {j: 10.0 ** rng.uniform(-6, 6) for j in range(len(lp["cols"]))}
    q = dict(lp)
    q["lo"] = {j: (None if v is None else v / u[j]) for j, v in lp["lo"].items()}
    q["up"] = {j: (None if v is None else v / u[j]) for j, v in lp["up"].items()}
    q["rows"] = [[nm, k, lo, up, {j: v * u[j] for j, v in a.items()}] for nm, k, lo, up, a in lp["rows"]]
    q["cost"] = {j: v * u[j] for j, v in lp["cost"].items()}
    return q


def data_text(lp):
    cols, rows = lp["cols"], lp["rows"]
    rg = [r[0] for r in rows if r[1] in "GM"]
    rl = [r[0] for r in rows if r[1] in "LM"]
    rr = [r[0] for r in rows if r[1] in "RE"]
    t = ["Row = %s ;" % " ".join(r[0] for r in rows)]
    for key, names in (("RG", rg), ("RL", rl), ("RR", rr)):
        if names:
            t.append("%s = %s ;" % (key, " ".join(names)))
    t.append("Col = %s ;" % " ".join(cols))
    t.append("Cnt = %s ;" % " ".join(cols))
    xl = [j for j in range(len(cols)) if lp["lo"][j] is not None]
    xu = [j for j in range(len(cols)) if lp["up"][j] is not None]
    if xl:
        t.append("XL = %s ;" % " ".join(cols[j] for j in xl))
    if xu:
        t.append("XU = %s ;" % " ".join(cols[j] for j in xu))
    t.append("A = %s ;" % " ".join("[%s *] %s" % (r[0], " ".join("%s %s" % (cols[j], num(v))
                                                                  for j, v in sorted(r[4].items())))
                                  for r in rows))
    t.append("cost = %s ;" % " ".join("[%s] %s" % (cols[j], num(v)) for j, v in sorted(lp["cost"].items()) if v))
    lows = [(r[0], r[2]) for r in rows if r[2] is not None]
    ups = [(r[0], r[3]) for r in rows if r[3] is not None]
    if lows:
        t.append("rlo = %s ;" % " ".join("[%s] %s" % (nm, num(v)) for nm, v in lows))
    if ups:
        t.append("rup = %s ;" % " ".join("[%s] %s" % (nm, num(v)) for nm, v in ups))
    if xl:
        t.append("lo = %s ;" % " ".join("[%s] %s" % (cols[j], num(lp["lo"][j])) for j in xl))
    if xu:
        t.append("up = %s ;" % " ".join("[%s] %s" % (cols[j], num(lp["up"][j])) for j in xu))
    t.append("sense = 1 ;")
    return "\n".join(t) + "\n"


def mps_text(lp):
    cols, rows = lp["cols"], lp["rows"]
    t = ["NAME ray", "ROWS", " N obj"]
    for nm, k, lo, up, a in rows:
        t.append(" %s %s" % ({"L": "L", "G": "G", "R": "L", "E": "E", "M": "E"}[k], nm))
    t.append("COLUMNS")
    for j, c in enumerate(cols):
        t.append(" %s obj %s" % (c, num(lp["cost"][j])))
        for nm, k, lo, up, a in rows:
            if j in a:
                t.append(" %s %s %s" % (c, nm, num(a[j])))
    t.append("RHS")
    for nm, k, lo, up, a in rows:
        t.append(" rhs %s %s" % (nm, num(lo if k == "G" else up)))
    t.append("RANGES")
    for nm, k, lo, up, a in rows:
        if k == "R":
            t.append(" rng %s %s" % (nm, num(up - lo)))
    # Free columns last: a reader that guesses the format from the first
    # bound line wants one with a value.
    t.append("BOUNDS")
    for j, c in enumerate(cols):
        if lp["lo"][j] is not None:
            t.append(" LO bnd %s %s" % (c, num(lp["lo"][j])))
        if lp["up"][j] is not None:
            t.append(" UP bnd %s %s" % (c, num(lp["up"][j])))
    t += [" FR bnd %s" % c for j, c in enumerate(cols) if lp["lo"][j] is None]
    t.append("ENDATA")
    return "\n".join(t) + "\n"


def peers(lp, work, exact):
    """(clp objective, glpsol objective), None where a peer found none."""
    path = os.path.join(work, "peer.mps")
    open(path, "w").write(mps_text(lp))
    got = []
    if shutil.which("clp"):
        out = subprocess.run(["clp", path, "-primals"], capture_output=True, text=True, timeout=60).stdout
        mt = re.search(r"Optimal objective\s+(\S+)", out)
        got.append(float(mt.group(1)) if mt else None)
    else:
        got.append(None)
    if shutil.which("glpsol"):
        sol = os.path.join(work, "peer.sol")
        subprocess.run(["glpsol"] + (["--exact"] if exact else []) + ["--freemps", path, "-w", sol],
                       capture_output=True, timeout=60)
        val = None
        for line in open(sol) if os.path.exists(sol) else []:
            w = line.split()
            if w and w[0] == "s" and w[4] == "f" and w[5] == "f":
                val = float(w[6])
        got.append(val)
    else:
        got.append(None)
    return got


def check(lp, sol):
    """'right', 'DRIFT' or 'WRONG' for an OPTIMAL result file."""
    v = float(re.search(r"VALUE_OF_OBJECTIVE\s+(\S+)", sol).group(1))
    ok = abs(v - lp["opt"]) <= 1e-7 * max(1.0, abs(lp["opt"]))
    x = {mt.group(1): float(mt.group(2)) for mt in re.finditer(r"^V#\s*\d+\s+x\[(\w+)\]\s+(\S+)", sol, re.M)}
    if len(x) != len(lp["cols"]):
        return "WRONG"
    xs = [x[c] for c in lp["cols"]]
    largest = max([1.0] + [abs(s) for r in lp["rows"] for s in (r[2], r[3]) if s is not None])
    drift = False
    for nm, k, lo, up, a in lp["rows"]:
        value = sum(v * xs[j] for j, v in a.items())
        terms = sum(abs(v * xs[j]) for j, v in a.items())
        side = max(abs(s) for s in (lo, up) if s is not None)
        tol = 1e-9 * max(1.0, side, terms)
        if (lo is not None and value < lo - tol) or (up is not None and value > up + tol):
            ok = False
        drift = drift or terms > 1e6 * largest
    for j, xj in enumerate(xs):
        for b, sign in ((lp["lo"][j], 1.0), (lp["up"][j], -1.0)):
            if b is not None and sign * (xj - b) < -1e-9 * max(1.0, abs(b)):
                ok = False
    return "WRONG" if not ok else "DRIFT" if drift else "right"


def run(build, word, data):
    with tempfile.TemporaryDirectory() as d:
        open(d + "/kelvo.prm", "w").write("begin\n" + WORDS[word] + "end\n")
        open(d + "/m.dat", "w").write(data)
        try:
            p = subprocess.run([os.path.join(build, "genlp"), "m.dat"], cwd=d, capture_output=True, text=True,
                               timeout=60)
        except subprocess.TimeoutExpired:
            return "TIME", ""
        path = os.path.join(d, "genlp.sol")
        sol = open(path).read() if os.path.exists(path) else ""
    if "<<TALVIK 233>>" in p.stdout + p.stderr or not sol:
        return "TRAP", sol
    st = re.search(r"STATUS\s+(\S+)", sol)
    if st and st.group(1) == "OPTIMAL":
        return "OPT", sol
    e = re.search(r"<<KELVO (\d+)>>", sol)
    return "K" + (e.group(1) if e else "?"), sol


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--units", default="both", choices=["plain", "cols", "both"])
    ap.add_argument("--methods", default="default,higher,tipm,lipm,trust")
    ap.add_argument("--peer", type=int, default=0)
    ap.add_argument("--keep")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("-j", type=int, default=3)
    o = ap.parse_args()
    build = os.path.abspath(o.build)
    if not os.access(os.path.join(build, "genlp"), os.X_OK):
        print("free_ray_lp: no genlp in %s" % build, file=sys.stderr)
        return 2
    words = o.methods.split(",")
    draws = ["plain", "cols"] if o.units == "both" else [o.units]
    models = []
    for draw in draws:
        rng = random.Random("%s-%d" % (draw, o.seed))
        for k in range(o.count):
            lp = make_lp(rng)
            models.append((draw, k, in_units(lp, rng) if draw == "cols" else lp))
    if o.peer:
        work = tempfile.mkdtemp(prefix="free_ray_lp.")
        bad = 0
        for draw, k, lp in [mdl for mdl in models if mdl[1] < o.peer]:
            got = peers(lp, work, draw == "plain")
            for who, v in zip(("clp", "glpsol --exact" if draw == "plain" else "glpsol"), got):
                if v is None or abs(v - lp["opt"]) > 1e-7 * max(1.0, abs(lp["opt"])):
                    bad += 1
                    print("peer %s %s-%d: %s, planted %s" % (who, draw, k, v, lp["opt"]))
        print("peers: %d models, %d disagreements" % (o.peer * len(draws), bad))
        shutil.rmtree(work, ignore_errors=True)
    jobs = [(draw, k, lp, w) for draw, k, lp in models for w in words]
    with ThreadPoolExecutor(o.j) as ex:
        res = list(ex.map(lambda jb: run(build, jb[3], data_text(jb[2])), jobs))
    tab = defaultdict(Counter)
    for (draw, k, lp, w), (st, sol) in zip(jobs, res):
        if st == "OPT":
            st = check(lp, sol)
        tab[(draw, w)][st] += 1
        if st != "right":
            if o.list:
                v = re.search(r"VALUE_OF_OBJECTIVE\s+(\S+)", sol)
                e = re.search(r"ERROR_TYPE\s+(.*)", sol)
                print("%-5s %3d %-8s %-6s %s (optimum %s) %s" % (draw, k, w, st, v.group(1) if v else "-", lp["opt"],
                                                               e.group(1).strip() if e else ""))
            if o.keep:
                os.makedirs(o.keep, exist_ok=True)
                open(os.path.join(o.keep, "%s-%d-%s.dat" % (draw, k, w)), "w").write(data_text(lp))
    for draw in draws:
        for w in words:
            print("%-5s %-8s %s" % (draw, w, dict(sorted(tab[(draw, w)].items()))))
    return 0 if all(set(c) <= {"right"} for c in tab.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
