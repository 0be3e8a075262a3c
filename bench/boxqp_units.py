#!/usr/bin/env python3
"""A random box QP with one row (boxqp_kkt.py gen SEED N 1) in other units.

    boxqp_units.py SEED N W D R OUT.dat

writes genlp data with the objective times W, every column times D
(x' = D x) and the row times R, and prints W times the enumerated minimum.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boxqp_kkt as B  # noqa: E402


def main(argv):
    if len(argv) != 7:
        sys.stderr.write(__doc__)
        return 2
    seed, n = int(argv[1]), int(argv[2])
    w, d, r = float(argv[3]), float(argv[4]), float(argv[5])
    Q, c, lo, up, row = B.generate(seed, n, True)
    opt = B.minimum(Q, c, lo, up, row)
    names = ["x%d" % (j + 1) for j in range(n)]
    q = lambda v: repr(float(v))
    cols = "".join(' "%s"' % s for s in names)
    s = 'Row = "c1" ;\nRL = "c1" ;\nCol =%s ;\nCnt =%s ;\nXL =%s ;\nXU =%s ;\n' % (cols, cols, cols, cols)
    s += "lo =" + "".join(' ["%s"] %s' % (names[j], q(lo[j] * d)) for j in range(n)) + " ;\n"
    s += "up =" + "".join(' ["%s"] %s' % (names[j], q(up[j] * d)) for j in range(n)) + " ;\n"
    cs = [(j, c[j]) for j in range(n) if c[j]]
    if cs:
        s += "cost =" + "".join(' ["%s"] %s' % (names[j], q(w * v / d)) for j, v in cs) + " ;\n"
    ds = [(j, Q[j][j]) for j in range(n) if Q[j][j]]
    if ds:
        s += "Qd =" + "".join(' ["%s"] %s' % (names[j], q(w * v / d / d)) for j, v in ds) + " ;\n"
    qs = [(i, j, Q[i][j]) for i in range(n) for j in range(i + 1, n) if Q[i][j]]
    if qs:
        s += "Q =" + "".join(' ["%s" "%s"] %s' % (names[i], names[j], q(w * v / d / d)) for i, j, v in qs) + " ;\n"
    a, b = row
    s += 'A = ["c1" *]' + "".join(' "%s" %s' % (names[j], q(r * a[j] / d)) for j in range(n) if a[j]) + " ;\n"
    s += 'rup = ["c1"] %s ;\nsense = 1 ;\n' % q(r * b)
    with open(argv[6], "w") as f:
        f.write(s)
    print("%.12g" % (w * float(opt)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
