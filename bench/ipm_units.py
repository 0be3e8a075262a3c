#!/usr/bin/env python3
"""Interior-point words on small models in other units, against known optima.

    ipm_units.py BUILD [--models M,..] [--methods W,..] [--R 1e6,..] [--list] [-j N]

Models (optimum worked by hand, confirmed by glpsol --exact):
  bm, elp, eqp   big M, the elastic LP and the elastic QP (qptestnw with an
                 elastic column per row) at each penalty R
  plp            a planted LP (vertex with two columns at a bound): -13
  pqp0, pqp5     two planted convex QPs: 0 and -133
  qptestnw       tests/data/bench/qp/qptestnw.dat: -6.45
  hs035          nlpmodels hs035 (own units only): 1/9
  hs071w         nlpmodels hs071w at w = 1e-6 .. 1e6: 17.0140172891 w
Each genlp model runs in its own units, with each column, each row and the
objective times 1e-6 and 1e6. Words: default, higher (LPs), tipm, lipm,
each also with `cross: on` (+x), and bfgs+x, lbfgs+x on the QPs.
Counts per word: right (OPTIMAL within 1e-7 of the optimum; of the size of
its terms where the optimum is 0), WRONG (OPTIMAL
elsewhere), Knn (a numbered end), TRAP (no result file or a trap message).
"""
import argparse
import os
import re
import subprocess
import tempfile
from collections import Counter, defaultdict
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")


def big_m(r):
    return dict(rows=[("r1", 'G', 5)], cols=[("x1", 0, 4, 1, 0), ("x2", 0, 3, 2, 0), ("s", 0, None, r, 0)],
                a={("r1", "x1"): 1, ("r1", "x2"): 1, ("r1", "s"): 1}, opt=6.0, lp=True)


def elastic_lp(r):
    return dict(rows=[("r1", 'G', 1), ("r2", 'L', 5)],
                cols=[("x0", 0, 4, 1, 0), ("x1", 0, 7, -1, 0), ("e1", 0, None, r, 0), ("e2", 0, None, r, 0)],
                a={("r1", "x0"): -1, ("r1", "x1"): 2, ("r1", "e1"): 1, ("r2", "x0"): 2, ("r2", "x1"): 2,
                   ("r2", "e2"): -1}, opt=-2.5, lp=True)


def qptestnw(r=0):
    m = dict(rows=[("c1", 'G', -2), ("c2", 'G', -6), ("c3", 'G', -2)],
             cols=[("x1", 0, None, -2, 2), ("x2", 0, None, -5, 2)],
             a={("c1", "x1"): 1, ("c1", "x2"): -2, ("c2", "x1"): -1, ("c2", "x2"): -2, ("c3", "x1"): -1,
                ("c3", "x2"): 2}, opt=-6.45, lp=False)
    if r:
        for row in ("c1", "c2", "c3"):
            m["cols"].append(("e" + row, 0, None, r, 0))
            m["a"][(row, "e" + row)] = 1
    return m


def planted_lp():
    # x = (2, 0, 3, 5, 1): x1 at its lower bound, x3 at its upper, every row
    # active; y = (2, -1, 3), zl1 = 4, zu3 = 3.
    rows = [("r0", 'G', 10), ("r1", 'L', 12), ("r2", 'G', -2)]
    A = [[3, 2, -1, 1, 2], [1, -2, 2, 1, -1], [-1, 1, 3, -2, 1]]
    up, c = [6, 4, 7, 5, 4], [2, 13, 5, -8, 8]
    cols = [("x%d" % j, 0, up[j], c[j], 0) for j in range(5)]
    a = {(rows[i][0], "x%d" % j): A[i][j] for i in range(3) for j in range(5) if A[i][j]}
    return dict(rows=rows, cols=cols, a=a, opt=-13.0, lp=True)


def planted_qp(which):
    if which == 0:
        rows = [("r0", 'G', 13), ("r1", 'L', 13), ("r2", 'G', -13)]
        cols = [("x0", 0, 5, 7, 2), ("x1", 0, 5, 2, 1), ("x2", 0, 5, -9, 2), ("x3", 0, 8, -2, 0), ("x4", 0, 5, 2, 0)]
        A = [[3, 2, -1, 0, 1], [1, 2, -2, 1, 0], [-1, -3, 3, 1, -3]]
        opt = 0.0
    else:
        rows = [("r0", 'G', -14), ("r1", 'G', -3), ("r2", 'G', -15)]
        cols = [("x0", 0, 8, -20, 1), ("x1", 0, 5, 21, 0), ("x2", 0, 3, 9, 1), ("x3", 0, 3, -16, 4),
                ("x4", 0, 3, -8, 2)]
        A = [[-2, 3, 3, 0, -2], [0, -2, -2, -3, 3], [-2, 3, -2, -1, -1]]
        opt = -133.0
    a = {(rows[i][0], "x%d" % j): A[i][j] for i in range(3) for j in range(5) if A[i][j]}
    # pqp0's optimum is 0: its size is that of its terms at x = (1, 4, 3, 8, 5).
    return dict(rows=rows, cols=cols, a=a, opt=opt, lp=False, size=86.0 if which == 0 else 133.0)


def num(v):
    return repr(float(v))


def data_text(m, ucol="", urow="", k=1.0, w=1.0):
    def ck(c):
        return k if c == ucol else 1.0

    def rk(r):
        return k if r == urow else 1.0
    names = rg = rl = cols = xl = xu = a = rlo = rup = lo = up = cost = qd = ""
    for (rn, kind, rhs) in m["rows"]:
        names += " " + rn
        if kind == 'G':
            rg += " " + rn
            rlo += " [%s] %s" % (rn, num(rhs * rk(rn)))
        else:
            rl += " " + rn
            rup += " [%s] %s" % (rn, num(rhs * rk(rn)))
        a += " [%s *]" % rn
        for (cn, *_) in m["cols"]:
            if (rn, cn) in m["a"]:
                a += " %s %s" % (cn, num(m["a"][(rn, cn)] * ck(cn) * rk(rn)))
    for (cn, lw, u, c, q) in m["cols"]:
        cols += " " + cn
        if lw is not None:
            xl += " " + cn
            lo += " [%s] %s" % (cn, num(lw / ck(cn)))
        if u is not None:
            xu += " " + cn
            up += " [%s] %s" % (cn, num(u / ck(cn)))
        cost += " [%s] %s" % (cn, num(c * ck(cn) * w))
        if q:
            qd += " [%s] %s" % (cn, num(q * ck(cn) * ck(cn) * w))
    t = "Row =%s ;\nCol =%s ;\nCnt =%s ;\n" % (names, cols, cols)
    if rg:
        t += "RG =%s ;\nrlo =%s ;\n" % (rg, rlo)
    if rl:
        t += "RL =%s ;\nrup =%s ;\n" % (rl, rup)
    if xl:
        t += "XL =%s ;\nlo =%s ;\n" % (xl, lo)
    if xu:
        t += "XU =%s ;\nup =%s ;\n" % (xu, up)
    t += "A =%s ;\ncost =%s ;\n" % (a, cost)
    if qd:
        t += "Qd =%s ;\n" % qd
    return t + "sense = 1 ;\n"


WORDS = {"default": "", "higher": "meth: higher\n", "tipm": "meth: tipm\n", "lipm": "meth: lipm\n",
         "bfgs": "meth: bfgs\n", "lbfgs": "meth: lbfgs\n"}


def prm_of(word):
    base, _, x = word.partition("+")
    return WORDS[base] + ("cross: on\n" if x else "")


def applies(word, lp, nlp):
    base, _, x = word.partition("+")
    if base == "higher":
        return lp
    if base in ("bfgs", "lbfgs"):
        return bool(x) and not lp
    if nlp == "hs071w" and x:
        return False  # no crossover after a nonlinear model
    return True


def run(build, job):
    word, prog, model, data, sol_name = job["word"], job["prog"], job["model"], job["data"], job["sol"]
    with tempfile.TemporaryDirectory() as d:
        open(d + "/kelvo.prm", "w").write("begin\n" + prm_of(word) + "end\n")
        open(d + "/m.dat", "w").write(data)
        cmd = [os.path.join(os.path.abspath(build), prog)] + ([model] if prog == "nlpmodels" else []) + ["m.dat"]
        try:
            p = subprocess.run(cmd, cwd=d, capture_output=True, text=True, timeout=120)
            out = p.stdout + p.stderr
        except subprocess.TimeoutExpired:
            return ("TIMEOUT", None)
        path = os.path.join(d, sol_name)
        sol = open(path).read() if os.path.exists(path) else ""
    if "<<TALVIK 233>>" in out or not sol:
        return ("TRAP", None)
    st = re.search(r"STATUS\s+(\S+)", sol)
    if st and st.group(1) == "OPTIMAL":
        return ("OPT", float(re.search(r"VALUE_OF_OBJECTIVE\s+(\S+)", sol).group(1)))
    e = re.search(r"<<KELVO (\d+)>>", sol)
    return ("K" + (e.group(1) if e else "?"), None)


def jobs_for(name, words, rs):
    jobs = []
    genlp = {"bm": big_m, "elp": elastic_lp, "eqp": qptestnw}
    fixed = {"plp": planted_lp, "pqp0": lambda: planted_qp(0), "pqp5": lambda: planted_qp(5),
             "qptestnw": lambda: qptestnw(0)}
    if name in genlp or name in fixed:
        ms = [("R=%g" % r, genlp[name](r)) for r in rs] if name in genlp else [("", fixed[name]())]
        for tag, m in ms:
            units = [("", "", 1.0, 1.0)]
            for k in (1e-6, 1e6):
                units += [(c[0], "", k, 1.0) for c in m["cols"]] + [("", rw[0], k, 1.0) for rw in m["rows"]]
                units += [("", "", 1.0, k)]
            for u in units:
                lab = ("col %s x%g" % (u[0], u[2]) if u[0] else "row %s x%g" % (u[1], u[2]) if u[1]
                       else "obj x%g" % u[3])
                for w in words:
                    if applies(w, m["lp"], None):
                        jobs.append(dict(word=w, name=(name + " " + tag).strip(), lab=lab, prog="genlp", model="",
                                         data=data_text(m, *u), sol="genlp.sol", opt=m["opt"] * u[3],
                                         w=u[3] * m.get("size", 1.0)))
    elif name == "hs035":
        data = open(os.path.join(DATA, "nlp", "hs035.dat")).read()
        for w in words:
            if applies(w, False, "hs035"):
                jobs.append(dict(word=w, name=name, lab="own", prog="nlpmodels", model="hs035", data=data,
                                 sol="hs035.sol", opt=1.0 / 9.0, w=1.0))
    elif name == "hs071w":
        base = open(os.path.join(DATA, "nlp", "hs071.dat")).read()
        for wt in ("1e-6", "3e-5", "1e-3", "1", "1e3", "1e6"):
            for w in words:
                if applies(w, False, "hs071w"):
                    jobs.append(dict(word=w, name=name, lab="w=" + wt, prog="nlpmodels", model="hs071w",
                                     data=base + "w = %s ;\n" % wt, sol="hs071w.sol",
                                     opt=float(wt) * 17.0140172891, w=float(wt)))
    return jobs


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--methods", default="default,higher,tipm,lipm,default+x,higher+x,tipm+x,lipm+x,bfgs+x,lbfgs+x")
    ap.add_argument("--models", default="plp,pqp0,pqp5,qptestnw,hs035,hs071w")
    ap.add_argument("--R", default="1e6,1e8,1e10,1e12,1e14")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("-j", type=int, default=4)
    o = ap.parse_args()
    words = o.methods.split(",")
    rs = [float(x) for x in o.R.split(",")]
    jobs = [j for name in o.models.split(",") for j in jobs_for(name, words, rs)]
    with ThreadPoolExecutor(o.j) as ex:
        res = list(ex.map(lambda j: run(o.build, j), jobs))
    tab = defaultdict(Counter)
    for j, (st, v) in zip(jobs, res):
        if st == "OPT":
            st = "right" if abs(v - j["opt"]) <= 1e-7 * max(j["w"], abs(j["opt"])) else "WRONG"
        tab[j["word"]][st] += 1
        if o.list and st != "right":
            print("%-10s %-12s %-16s %s %s" % (j["word"], j["name"], j["lab"], st, "" if v is None else repr(v)))
    for w in words:
        print("%-10s %s" % (w, dict(sorted(tab[w].items()))))


if __name__ == "__main__":
    main()
