#!/usr/bin/env python3
"""Random nonconvex box QPs and their exact global minima.

    min 1/2 x'Qx + c'x   s.t.  l <= x <= u   (and optionally a'x <= b)

Q is symmetric with integer entries and a negative eigenvalue, c, l, u, a
and b are integers. `gen` writes one instance as a QPS file; `solve` reads
such a file back and prints its global minimum as an exact fraction and as
a decimal.

The minimum is found by enumerating the faces of the feasible set: every
free set F (the other variables at a lower or an upper bound), with the row
active or not. A minimiser in the relative interior of a face is a
stationary point of the face with a positive semidefinite reduced Hessian;
when that Hessian is singular the objective is constant along its null
directions, so the same value is reached on a smaller face. It therefore
suffices to solve, on every face whose reduced Hessian is positive
definite, the stationarity equations, and to keep the feasible solutions.
A free set whose reduced Hessian is not positive definite has no superset
that is, so the free sets are grown depth first and cut there. Everything
is computed in rational arithmetic.

Usage:
    boxqp_kkt.py gen SEED N ROW OUT.qps   (ROW 0: box only, 1: one row)
    boxqp_kkt.py solve FILE.qps
"""
import random
import sys
from fractions import Fraction


def generate(seed, n, with_row):
    rnd = random.Random(seed)
    while True:
        Q = [[0] * n for _ in range(n)]
        for i in range(n):
            for j in range(i, n):
                v = rnd.randint(-10, 10) if rnd.random() < 0.7 or i == j else 0
                Q[i][j] = Q[j][i] = v
        if ldl_pd(Q, list(range(n))) is None:  # indefinite (or singular)
            break
    c = [rnd.randint(-10, 10) for _ in range(n)]
    lo = [rnd.randint(-5, 0) for _ in range(n)]
    up = [rnd.randint(1, 5) for _ in range(n)]
    row = None
    if with_row:
        a = [rnd.randint(-5, 5) for _ in range(n)]
        if all(v == 0 for v in a):
            a[0] = 1
        b = sum(a[j] * (lo[j] + up[j]) for j in range(n)) // 2
        row = (a, b)
    return Q, c, lo, up, row


def write_qps(path, name, Q, c, lo, up, row):
    """Fixed-format fields, so that no reader takes a line for the other form."""
    n = len(c)

    def entry(a, b, v):
        return "    %-8s  %-8s  %12d" % (a, b, v)

    out = ["NAME          " + name, "ROWS", " N  obj"]
    if row:
        out.append(" L  r1")
    out.append("COLUMNS")
    for j in range(n):
        out.append(entry("x%d" % (j + 1), "obj", c[j]))
        if row and row[0][j] != 0:
            out.append(entry("x%d" % (j + 1), "r1", row[0][j]))
    out.append("RHS")
    if row:
        out.append(entry("rhs", "r1", row[1]))
    out.append("BOUNDS")
    for j in range(n):
        out.append(" LO bnd       %-8s  %12d" % ("x%d" % (j + 1), lo[j]))
        out.append(" UP bnd       %-8s  %12d" % ("x%d" % (j + 1), up[j]))
    out.append("QUADOBJ")
    for j in range(n):
        for i in range(j, n):
            if Q[i][j] != 0:
                out.append(entry("x%d" % (i + 1), "x%d" % (j + 1), Q[i][j]))
    out.append("ENDATA")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def read_qps(path):
    """Reads back what write_qps writes (free format, one row at most)."""
    names, c, lo, up, a = {}, [], [], [], []
    b, with_row, section, quad = 0, False, None, []

    def col(name):
        if name not in names:
            names[name] = len(c)
            c.append(0), lo.append(0), up.append(None), a.append(0)
        return names[name]

    for line in open(path):
        w = line.split()
        if not w:
            continue
        if not line[0].isspace():
            section = w[0]
            continue
        if section == "ROWS" and w[0] == "L":
            with_row = True
        elif section == "COLUMNS":
            j = col(w[0])
            if w[1] == "obj":
                c[j] = int(w[2])
            else:
                a[j] = int(w[2])
        elif section == "RHS":
            b = int(w[2])
        elif section == "BOUNDS":
            j = col(w[2])
            if w[0] == "LO":
                lo[j] = int(w[3])
            else:
                up[j] = int(w[3])
        elif section == "QUADOBJ":
            quad.append((col(w[0]), col(w[1]), int(w[2])))
    n = len(c)
    Q = [[0] * n for _ in range(n)]
    for i, j, v in quad:
        Q[i][j] = Q[j][i] = v
    return Q, c, lo, up, ((a, b) if with_row else None)


def ldl_pd(H, F):
    """LDL' of H[F, F] in fractions, or None when it is not positive definite."""
    m = len(F)
    L = [[Fraction(0)] * m for _ in range(m)]
    d = [Fraction(0)] * m
    for i in range(m):
        for j in range(i + 1):
            s = Fraction(H[F[i]][F[j]]) - sum(L[i][k] * L[j][k] * d[k] for k in range(j))
            if i == j:
                if s <= 0:
                    return None
                d[i] = s
                L[i][i] = Fraction(1)
            else:
                L[i][j] = s / d[j]
    return L, d


def ldl_solve(fac, rhs):
    L, d = fac
    m = len(d)
    y = list(rhs)
    for i in range(m):
        y[i] -= sum(L[i][k] * y[k] for k in range(i))
    for i in range(m):
        y[i] /= d[i]
    for i in reversed(range(m)):
        y[i] -= sum(L[k][i] * y[k] for k in range(i + 1, m))
    return y


def objective(Q, c, x):
    n = len(c)
    return sum(Fraction(Q[i][j]) * x[i] * x[j] for i in range(n) for j in range(n)) / 2 + sum(
        c[j] * x[j] for j in range(n))


def minimum(Q, c, lo, up, row):
    n = len(c)
    best = [None]

    def offer(x):
        if any(x[j] < lo[j] or x[j] > up[j] for j in range(n)):
            return
        if row and sum(row[0][j] * x[j] for j in range(n)) > row[1]:
            return
        v = objective(Q, c, x)
        if best[0] is None or v < best[0]:
            best[0] = v

    def fixings(fixed):
        for mask in range(1 << len(fixed)):
            x = [Fraction(0)] * n
            for k, j in enumerate(fixed):
                x[j] = Fraction(up[j] if mask >> k & 1 else lo[j])
            yield x

    # Row inactive: stationarity of the free variables.
    def face(F):
        fac = ldl_pd(Q, F)
        if fac is None:
            return False
        fixed = [j for j in range(n) if j not in F]
        for x in fixings(fixed):
            rhs = [-(c[i] + sum(Q[i][j] * x[j] for j in fixed)) for i in F]
            for i, v in zip(F, ldl_solve(fac, rhs)):
                x[i] = v
            offer(x)
        return True

    # Row active: x_k = (b - sum a_j x_j) / a_k eliminated, k the first
    # free variable with a_k != 0; the rest of F is free.
    def row_face(F):
        a, b = row
        ks = [j for j in F if a[j] != 0]
        if not ks:
            return True  # the face lies in the inactive case's faces
        k = ks[0]
        R = [j for j in F if j != k]
        p = {j: Fraction(-a[j], a[k]) for j in R}
        H = {}
        for i in R:
            for j in R:
                H[i, j] = Q[i][j] + Q[i][k] * p[j] + p[i] * Q[k][j] + p[i] * p[j] * Q[k][k]
        Hm = [[H[i, j] for j in R] for i in R]
        fac = ldl_pd(Hm, list(range(len(R)))) if R else ([], [])
        if fac is None:
            return False
        fixed = [j for j in range(n) if j not in F]
        for x in fixings(fixed):
            r0 = Fraction(b - sum(a[j] * x[j] for j in fixed), a[k])  # x_k when R = 0
            # Gradient of the reduced objective at x_R = 0.
            x[k] = r0
            g = {j: c[j] + sum(Q[j][m] * x[m] for m in range(n)) for j in F}
            rhs = [-(g[i] + p[i] * g[k]) for i in R]
            sol = ldl_solve(fac, rhs) if R else []
            for i, v in zip(R, sol):
                x[i] = v
            x[k] = r0 + sum(p[i] * x[i] for i in R)
            offer(x)
        return True

    def grow(F, start, test):
        for j in range(start, n):
            G = F + [j]
            if test(G):
                grow(G, j + 1, test)

    face([])
    grow([], 0, face)
    if row:
        grow([], 0, row_face)
    return best[0]


def main(argv):
    if len(argv) == 6 and argv[1] == "gen":
        seed, n, with_row = int(argv[2]), int(argv[3]), argv[4] == "1"
        Q, c, lo, up, row = generate(seed, n, with_row)
        write_qps(argv[5], "bqp%d_%d%s" % (n, seed, "r" if with_row else ""), Q, c, lo, up, row)
        return 0
    if len(argv) == 3 and argv[1] == "solve":
        v = minimum(*read_qps(argv[2]))
        if v is None:
            print("infeasible")
            return 1
        print("%s %.10g" % (v, float(v)))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
