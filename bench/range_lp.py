#!/usr/bin/env python3
"""Range analysis of genlp (method `range`) on random small LPs, checked by
re-solves with glpsol.

Each LP has 3-6 columns with nonzero lower bounds, 3-10 rows (some ranged,
some equalities), one or two parameters (fixed columns) in one or two rows
or in a singleton row x - p <= 0 / >= 0 on a column with its own bound; half
of them maximise. Only LPs whose optimum glpsol finds unique and
nondegenerate are kept (every basic value strictly inside its bounds, every
nonbasic marginal nonzero).

genlp prints a range per parameter as steps s toward the trial value t (1,
or 2 for a parameter whose value v is 1): the parameter p = v + s (t - v).
For every printed end the check re-solves the LP with glpsol:
  - just inside the end: optimal, objective on the line through the base
    objective with the slope measured by a re-solve near the base;
  - just outside: infeasible or off that line;
  - an unbounded end (+-1e10): on the line at s = +-10 and +-1000;
and the printed objective at each end against the line. A parameter with no
line at all counts as missing; `?~?` lines are counted apart.

Half of the LPs (unless --plain) are of the harder kinds, in turn: a cost on
every parameter (alone, in rows or in a singleton row); parameters valued near
1e6, near 1e-6 (with coefficients up to 1e5) or at 1 +- 1e-9; all columns and
rows shifted by millions; degenerate LPs (the nondegeneracy filter off); and
LPs whose first parameter sits in a singleton row x - p = 0 on a column that
another equality row (2x = 2v) or its own bounds pin, so that every other
value of p is infeasible: their range must be 0~0, the point itself, with
the base objective at both ends, and a re-solve on either side infeasible.
For a degenerate LP only the inside re-solves and the printed objectives are
checked (past an end the objective may go on along the same line with another
basis), and an end within 1e-12 of 0 that is not 0 counts as a round-off end.

Usage: bench/range_lp.py [--build DIR] [--count N] [--seed S] [--plain] [--verbose]
Exit status 0 when every end is confirmed and none is missing, 1 otherwise,
2 when glpsol or genlp is not there.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

UNB = 1e10


class Lp:
    pass


def fmt(v):
    return repr(float(v))


KINDS = ["plain", "cost", "big", "small", "near1", "shift", "degenerate", "pinned"]


def make_lp(rng, kind="plain"):
    lp = Lp()
    lp.kind = kind
    n = rng.randint(3, 6)
    m = rng.randint(3, 10)
    lp.cols = ["x%d" % (j + 1) for j in range(n)]
    lp.lo, lp.up = {}, {}
    x0 = {}
    shift = 1e6 * rng.randint(1, 9) if kind == "shift" else 0.0
    for c in lp.cols:
        lo = rng.choice([-1, 1]) * rng.randint(1, 6) / rng.choice([1, 2]) + shift
        lp.lo[c] = float(lo)
        lp.up[c] = float(lo + rng.randint(2, 12)) if rng.random() < 0.6 else None
        hi = lp.up[c] if lp.up[c] is not None else lo + 8
        x0[c] = lo + (hi - lo) * rng.uniform(0.1, 0.9)
    lp.cost = {c: float(rng.randint(-6, 6)) for c in lp.cols}
    lp.maximise = rng.random() < 0.5
    lp.rows = []  # (name, kind, lower, upper, {col: coef})
    npar = rng.randint(1, 2)
    lp.params = {}
    lp.par_rows = []
    rows = []
    for i in range(m):
        k = rng.randint(2, min(4, n))
        coefs = {c: float(rng.choice([-4, -3, -2, -1, 1, 2, 3, 4])) for c in rng.sample(lp.cols, k)}
        rows.append(coefs)
    for q in range(npar):
        p = "p%d" % (q + 1)
        if kind == "pinned" and q == 0:
            c = rng.choice(lp.cols)
            v = float(int(x0[c]))
            x0[c] = v
            lp.params[p] = v
            lp.rows.append(("s%s" % p, "E", 0.0, 0.0, {c: 1.0, p: -1.0}))
            if rng.random() < 0.5:
                lp.rows.append(("q%s" % p, "E", 2 * v, 2 * v, {c: 2.0}))
            else:
                lp.lo[c] = lp.up[c] = v
            continue
        if rng.random() < 0.4:
            # A singleton row x - p <= 0 or >= 0 on a column with its own bound.
            c = rng.choice(lp.cols)
            sense = rng.choice(["L", "G"])
            if sense == "L":
                v = float(int(x0[c]) + rng.randint(1, 4))
            else:
                v = float(int(x0[c]) - rng.randint(1, 4))
            if rng.random() < 0.15:
                v = 1.0 if (sense == "L" and x0[c] < 1) or (sense == "G" and x0[c] > 1) else v
            lp.params[p] = v
            lp.rows.append(("s%s" % p, sense, 0.0, 0.0, {c: 1.0, p: -1.0}))
        else:
            v = float(rng.randint(-3, 8)) if rng.random() > 0.15 else 1.0
            a = float(rng.choice([-2, -1, 1, 2]))
            if kind == "big":
                v = 1e6 + rng.randint(-50, 50) / 4.0
                a = a * 1e-6
            elif kind == "small":
                v = rng.randint(1, 9) * 1e-6
                a = a * 1e5
            elif kind == "near1":
                v = 1.0 + rng.choice([-1, 1]) * 1e-9
            lp.params[p] = v
            for i in rng.sample(range(m), rng.randint(1, 2)):
                rows[i][p] = a
        if kind == "cost":
            lp.cost[p] = float(rng.choice([-3, -2, -1, 1, 2, 3]))
    point = dict(x0)
    point.update(lp.params)
    for i, coefs in enumerate(rows):
        act = sum(a * point[c] for c, a in coefs.items())
        kind = rng.choice(["L", "L", "G", "G", "R", "E"])
        slack = rng.choice([0.0, rng.uniform(0.0, 3.0)])
        if kind == "L":
            lo, up = None, round(act + slack, 2)
        elif kind == "G":
            lo, up = round(act - slack, 2), None
        elif kind == "R":
            lo, up = round(act - slack - rng.uniform(0.5, 3), 2), round(act + slack, 2)
        else:
            lo = up = round(act, 2)
        lp.rows.append(("r%d" % (i + 1), kind, lo, up, coefs))
    return lp


def write_mps(lp, path, values):
    names = lp.cols + sorted(lp.params)
    with open(path, "w") as f:
        f.write("NAME lp\nROWS\n N obj\n")
        for name, kind, lo, up, coefs in lp.rows:
            f.write(" %s %s\n" % ({"L": "L", "G": "G", "R": "L", "E": "E"}[kind], name))
        f.write("COLUMNS\n")
        for c in names:
            wrote = False
            if lp.cost.get(c, 0.0) != 0.0:
                f.write(" %s obj %s\n" % (c, fmt(lp.cost[c])))
                wrote = True
            for name, kind, lo, up, coefs in lp.rows:
                if c in coefs:
                    f.write(" %s %s %s\n" % (c, name, fmt(coefs[c])))
                    wrote = True
            if not wrote:
                f.write(" %s obj 0\n" % c)
        f.write("RHS\n")
        for name, kind, lo, up, coefs in lp.rows:
            rhs = lo if kind == "G" else up
            f.write(" rhs %s %s\n" % (name, fmt(rhs)))
        f.write("RANGES\n")
        for name, kind, lo, up, coefs in lp.rows:
            if kind == "R":
                f.write(" rng %s %s\n" % (name, fmt(up - lo)))
        f.write("BOUNDS\n")
        for c in lp.cols:
            f.write(" LO bnd %s %s\n" % (c, fmt(lp.lo[c])))
            if lp.up[c] is not None:
                f.write(" UP bnd %s %s\n" % (c, fmt(lp.up[c])))
        for p in sorted(lp.params):
            f.write(" FX bnd %s %s\n" % (p, fmt(values[p])))
        f.write("ENDATA\n")


def write_genlp(lp, path):
    names = lp.cols + sorted(lp.params)
    rg = [r[0] for r in lp.rows if r[1] == "G"]
    rl = [r[0] for r in lp.rows if r[1] == "L"]
    rr = [r[0] for r in lp.rows if r[1] in "RE"]
    out = ["Row = %s ;" % " ".join(r[0] for r in lp.rows)]
    for s, members in (("RG", rg), ("RL", rl), ("RR", rr)):
        if members:
            out.append("%s = %s ;" % (s, " ".join(members)))
    out.append("Col = %s ;" % " ".join(names))
    out.append("Cnt = %s ;" % " ".join(names))
    out.append("Par = %s ;" % " ".join(sorted(lp.params)))
    out.append("XL = %s ;" % " ".join(names))
    out.append("XU = %s ;" % " ".join([c for c in lp.cols if lp.up[c] is not None] + sorted(lp.params)))
    out.append("cost = %s ;" % " ".join("[%s] %s" % (c, fmt(v)) for c, v in lp.cost.items() if v != 0.0))
    lows = [(r[0], r[2]) for r in lp.rows if r[1] in "GRE"]
    ups = [(r[0], r[3]) for r in lp.rows if r[1] in "LRE"]
    if lows:
        out.append("rlo = %s ;" % " ".join("[%s] %s" % (n, fmt(v)) for n, v in lows))
    if ups:
        out.append("rup = %s ;" % " ".join("[%s] %s" % (n, fmt(v)) for n, v in ups))
    lo = dict(lp.lo)
    lo.update(lp.params)
    up = {c: v for c, v in lp.up.items() if v is not None}
    up.update(lp.params)
    out.append("lo = %s ;" % " ".join("[%s] %s" % (c, fmt(v)) for c, v in lo.items()))
    out.append("up = %s ;" % " ".join("[%s] %s" % (c, fmt(v)) for c, v in up.items()))
    out.append("x = %s ;" % " ".join("[%s] %s" % (p, fmt(v)) for p, v in sorted(lp.params.items())))
    out.append("A = %s ;" % " ".join("[%s %s] %s" % (r[0], c, fmt(a)) for r in lp.rows for c, a in r[4].items()))
    if lp.maximise:
        out.append("sense = -1 ;")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def glpsol(lp, values, work):
    """(status, objective, rows, cols): status 'opt', 'infeas', 'unbnd' or '?'."""
    mps = os.path.join(work, "peer.mps")
    sol = os.path.join(work, "peer.sol")
    write_mps(lp, mps, values)
    if os.path.exists(sol):
        os.remove(sol)
    cmd = ["glpsol", "--nopresol", "--freemps", mps, "-w", sol]
    if lp.maximise:
        cmd.append("--max")
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not os.path.exists(sol):
        return ("?", None, None, None)
    rows, cols = [], []
    status, obj = "?", None
    for line in open(sol):
        t = line.split()
        if not t:
            continue
        if t[0] == "s":
            prim, dual, obj = t[4], t[5], float(t[6])
            status = "opt" if prim == "f" and dual == "f" else "infeas" if prim in "ni" else "unbnd" if dual in "ni" else "?"
        elif t[0] == "i":
            rows.append((t[2], float(t[3]), float(t[4])))
        elif t[0] == "j":
            cols.append((t[2], float(t[3]), float(t[4])))
    return (status, obj, rows, cols)


def nondegenerate(lp, peer):
    status, obj, rows, cols = peer
    if status != "opt":
        return False
    tol = 1e-6
    for (st, val, dual), r in zip(rows, lp.rows):
        lo, up = r[2], r[3]
        if st == "b":
            if (lo is not None and val < lo + tol) or (up is not None and val > up - tol):
                return False
        elif abs(dual) < tol:
            return False
    names = lp.cols + sorted(lp.params)
    for (st, val, dual), c in zip(cols, names):
        if c in lp.params:
            continue
        if st == "b":
            if val < lp.lo[c] + tol or (lp.up[c] is not None and val > lp.up[c] - tol):
                return False
        elif abs(dual) < tol:
            return False
    return True


LINE = re.compile(r"^(x\[(p\d+)\])=(\S+)~(\S+)(.*)$")
OBJ = re.compile(r"^obj=(\S+)~(\S+)$")


def run_genlp(lp, genlp, work):
    write_genlp(lp, os.path.join(work, "model.dat"))
    with open(os.path.join(work, "kelvo.prm"), "w") as f:
        f.write("begin\nmeth: range\nend\n")
    r = subprocess.run([genlp, "model.dat"], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=60)
    text = r.stdout.decode("utf-8", "replace")
    lines = text.splitlines()
    found = {}
    for k, line in enumerate(lines):
        mt = LINE.match(line)
        if not mt:
            continue
        p = mt.group(2)
        if mt.group(3) == "?":
            found[p] = ("?", line)
            continue
        o = OBJ.match(lines[k + 1]) if k + 1 < len(lines) else None
        if not o:
            found[p] = ("bad", line)
            continue
        found[p] = ("range", float(mt.group(3)), float(mt.group(4)), float(o.group(1)), float(o.group(2)))
    return r.returncode, found, text


def close(a, b, rel):
    return abs(a - b) <= rel * max(1.0, abs(a), abs(b))


def kept(lp, peer):
    return peer[0] == "opt" if lp.kind in ("degenerate", "pinned") else nondegenerate(lp, peer)


def check_param(lp, p, rng_line, work, report):
    """Returns (confirmed ends, wrong ends, notes)."""
    v = lp.params[p]
    t = 2.0 if v == 1.0 else 1.0
    _, slo, shi, olo, ohi = rng_line

    def peer_at(s):
        values = dict(lp.params)
        values[p] = v + s * (t - v)
        st, obj, _, _ = glpsol(lp, values, work)
        return st, obj

    if lp.kind == "pinned" and p == "p1":
        # The point itself: optimal there, infeasible just off it both ways.
        st0, base = peer_at(0.0)
        notes = []
        if slo != 0.0 or shi != 0.0:
            notes.append("range %g~%g of a pinned parameter" % (slo, shi))
        if st0 != "opt" or not (close(olo, base, 1e-5) and close(ohi, base, 1e-5)):
            notes.append("printed obj %g~%g, base %s %s" % (olo, ohi, st0, base))
        for s_out in (-1e-3, 1e-3):
            st, obj = peer_at(s_out)
            if st == "opt":
                notes.append("pinned, but at s=%g: optimal %s" % (s_out, obj))
        return (0, 2, notes) if notes else (2, 0, [])
    degenerate = lp.kind in ("degenerate", "pinned")
    for s_end in (slo, shi):
        if s_end != 0.0 and abs(s_end) < 1e-12:
            return 0, 2, ["round-off end %g" % s_end]
    if degenerate and slo == 0.0 and shi == 0.0:
        return 2, 0, []
    st0, base = peer_at(0.0)
    # The width of the range where it is finite, the scale of the probes.
    width = min(abs(shi - slo), max(abs(slo), abs(shi)))
    if width >= UNB:
        width = 1.0
    # The slope per unit step, measured inside the range on its wider side
    # (a step of 1e-11 on objectives of 1e7 measures the peer's round-off).
    # The probe moves the parameter by 1e-3 at least (1e-12 on a value of 1
    # measures nothing), within half the range.
    extent, sign = (shi, 1.0) if shi >= -slo else (-slo, -1.0)
    h = sign * min(0.5 * min(extent, UNB), max(1e-3, 1e-3 / abs(t - v)))
    if h == 0.0 or st0 != "opt":
        return 0, 2, ["no slope (range %g~%g)" % (slo, shi)]
    sth, objh = peer_at(h)
    if sth != "opt":
        return 0, 2, ["infeasible next to the base at s=%g" % h]
    rate = (objh - base) / h

    def line(s):
        return base + rate * s

    good, bad, notes = 0, 0, []
    for s_end, o_end, sign in ((slo, olo, -1.0), (shi, ohi, 1.0)):
        ok = True
        if abs(s_end) >= UNB * 0.999:
            if s_end * sign < 0:
                ok = False
                notes.append("end %g on the wrong side" % s_end)
            for far in (10.0, 1000.0):
                st, obj = peer_at(sign * far)
                if st != "opt" or not close(obj, line(sign * far), 1e-7):
                    ok = False
                    notes.append("unbounded end, but at s=%g: %s %s (line %s)" % (sign * far, st, obj, line(sign * far)))
                    break
        else:
            if s_end * sign < 0 or (s_end == 0.0 and not degenerate):
                ok = False
                notes.append("end %g does not hold the base" % s_end)
            s_in = s_end - sign * 1e-4 * max(abs(s_end), width)
            st, obj = peer_at(s_in)
            if st != "opt" or not close(obj, line(s_in), 1e-7):
                ok = False
                notes.append("inside %g: %s %s (line %s)" % (s_in, st, obj, line(s_in)))
            s_out = s_end + sign * 1e-3 * max(abs(s_end), width)
            st, obj = peer_at(s_out)
            # Off the line beyond the peer's round-off (data shifted by
            # millions give objectives of 1e7 and more).
            on_line = st == "opt" and abs(obj - line(s_out)) <= 1e-14 * max(1.0, abs(obj)) + 1e-10 * max(
                1.0, abs(obj - base))
            if not degenerate and on_line:
                ok = False
                notes.append("outside %g still on the line: %s" % (s_out, obj))
        # The printed values have six digits: the end itself is known to
        # about 5e-6 of its size, and the line there moves with it.
        slack = 1e-5 * max(1.0, abs(o_end)) + abs(rate) * abs(s_end) * 1e-5
        if abs(o_end - line(s_end)) > slack:
            ok = False
            notes.append("printed obj %g at s=%g, line %g" % (o_end, s_end, line(s_end)))
        if ok:
            good += 1
        else:
            bad += 1
    return good, bad, notes


def main():
    ap = argparse.ArgumentParser()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap.add_argument("--build", default=os.path.join(root, "build"))
    ap.add_argument("--count", type=int, default=134)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--plain", action="store_true")
    ap.add_argument("--verbose", action="store_true")
    a = ap.parse_args()
    genlp = os.path.join(os.path.abspath(a.build), "genlp")
    if not shutil.which("glpsol") or not os.access(genlp, os.X_OK):
        print("range_lp: needs glpsol and %s" % genlp, file=sys.stderr)
        return 2
    rng = random.Random(a.seed)
    work = tempfile.mkdtemp(prefix="range_lp.")
    counts = dict(lps=0, tried=0, ranges=0, ends=0, confirmed=0, wrong=0, missing=0, unknown=0, exit=0)
    by_kind = {}
    try:
        while counts["lps"] < a.count:
            counts["tried"] += 1
            kind = "plain" if a.plain or counts["lps"] % 2 == 0 else KINDS[1 + (counts["lps"] // 2) % (len(KINDS) - 1)]
            lp = make_lp(rng, kind)
            if not kept(lp, glpsol(lp, lp.params, work)):
                continue
            counts["lps"] += 1
            code, found, text = run_genlp(lp, genlp, work)
            if code != 0:
                counts["exit"] += 1
                print("lp %d: genlp exit %d" % (counts["lps"], code))
            for p in sorted(lp.params):
                counts["ranges"] += 1
                got = found.get(p)
                if got is None or got[0] == "bad":
                    counts["missing"] += 1
                    print("lp %d %s: no range line" % (counts["lps"], p))
                    continue
                if got[0] == "?":
                    counts["unknown"] += 1
                    print("lp %d %s: %s" % (counts["lps"], p, got[1]))
                    continue
                good, bad, notes = check_param(lp, p, got, work, None)
                k = by_kind.setdefault(lp.kind, [0, 0])
                k[0] += good
                k[1] += bad
                counts["ends"] += good + bad
                counts["confirmed"] += good
                counts["wrong"] += bad
                if bad or a.verbose:
                    print("lp %d %s (%s, v=%.12g, %s): x[%s]=%g~%g obj=%g~%g %s" % (
                        counts["lps"], p, lp.kind, lp.params[p], "max" if lp.maximise else "min", p, got[1], got[2],
                        got[3], got[4], "; ".join(notes) if notes else "ok"))
                    if bad:
                        keep = os.path.join(work, "lp%d.dat" % counts["lps"])
                        shutil.copy(os.path.join(work, "model.dat"), keep)
                        print("   data kept in %s" % keep)
    finally:
        if counts["wrong"] == 0 and counts["missing"] == 0:
            shutil.rmtree(work, ignore_errors=True)
    for kind in KINDS:
        if kind in by_kind:
            print("range_lp: %-10s ends %d confirmed, %d wrong" % (kind, by_kind[kind][0], by_kind[kind][1]))
    print("range_lp: %(lps)d LPs (%(tried)d generated), %(ranges)d ranges, %(ends)d ends: %(confirmed)d confirmed, "
          "%(wrong)d wrong; %(missing)d without a line, %(unknown)d ?~?, %(exit)d nonzero exits" % counts)
    return 0 if counts["wrong"] == 0 and counts["missing"] == 0 and counts["unknown"] == 0 and counts["exit"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
