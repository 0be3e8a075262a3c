#!/usr/bin/env python3
"""Random semidefinite programs in other units against their optimum.

Writes random strictly feasible SDPs (two matrix blocks and a diagonal
block; F_0 from a strictly feasible x0, c = <F_i, Z0> for a positive
definite Z0, so that primal and dual are strictly feasible and the optimum
is attained), solves each as it is with the peer csdp (coinor-csdp, run
beside, never linked), and then runs gensdp on the same problem in other
units under the semidefinite method words: the whole problem, each block (each row
of the diagonal block) and each variable times its own factor 10^U(-6,6).
A run is right when it ends OPTIMAL with |v/f - v*| <= 1e-6 max(1, |v*|)
(v* the peer's unscaled optimum, f the objective's factor), wrong when it
ends OPTIMAL outside, refused when it ends with a numbered message. Only
files the peer solves count.

Kinds (--kind):
  units   the above;
  rows    a diagonal block of 5-10 rows, the whole, each diagonal row and
          each variable in its own units, and in every other file one
          variable's factor drawn so that the largest entry of a diagonal
          row (the row's largest term, x being of order one) falls below
          2e-16;
  lp      as rows, the diagonal block alone (a linear program), under the
          automatic choice alone;
  shared  c and every F_i (i > 0) times one shared unit 1e-6, 1e-4, 1e4 or
          1e6 (the variables in that unit); in every other run of four
          files the matrix blocks alone, without the diagonal block;
  trsdp   the shared units, under the trust-region word alone.
The closing table gives per word the right, wrong and refused runs.

Usage: bench/sdp_units.py [--build DIR] [--kind K] [--files N] [--seed S] [--jobs J] [--out FILE] [--keep DIR]
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

WORDS = ["auto", "lsdp", "csdp", "qnsdp", "trsdp"]


def sym(rng, d, scale=1.0):
    m = [[0.0] * d for _ in range(d)]
    for i in range(d):
        for j in range(i + 1):
            v = rng.uniform(-1, 1) * scale
            m[i][j] = m[j][i] = v
    return m


def psd(rng, d):
    a = [[rng.uniform(-1, 1) for _ in range(d)] for _ in range(d)]
    return [[sum(a[i][k] * a[j][k] for k in range(d)) + (1.0 if i == j else 0.0) for j in range(d)] for i in range(d)]


def problem(rng, rows=(2, 4), shape="both"):
    """(m, sizes, c, entries) with entries (mat, blk, row, col, value).

    shape: "both" two matrix blocks and a diagonal block, "matrix" the
    matrix blocks alone, "lp" the diagonal block alone (a linear program)."""
    m = rng.randint(2, 5)
    sizes = [rng.randint(2, 4), rng.randint(2, 3), -rng.randint(*rows)]
    if shape == "matrix":
        sizes = sizes[:2]
    elif shape == "lp":
        sizes = sizes[2:]
    x0 = [rng.uniform(-1, 1) for _ in range(m)]
    entries = []
    c = [0.0] * m
    for b, s in enumerate(sizes, start=1):
        d = abs(s)
        diag = s < 0
        f = [sym(rng, d) for _ in range(m)]
        if diag:
            f = [[[f[i][r][cc] if r == cc else 0.0 for cc in range(d)] for r in range(d)] for i in range(m)]
        slack = psd(rng, d)
        if diag:
            slack = [[slack[r][cc] if r == cc else 0.0 for cc in range(d)] for r in range(d)]
        z0 = psd(rng, d)
        if diag:
            z0 = [[z0[r][cc] if r == cc else 0.0 for cc in range(d)] for r in range(d)]
        # F(x0) = sum F_i x0_i - F_0 = slack
        for r in range(d):
            for cc in range(r, d):
                f0 = sum(f[i][r][cc] * x0[i] for i in range(m)) - slack[r][cc]
                if f0 != 0.0:
                    entries.append((0, b, r + 1, cc + 1, f0))
        for i in range(m):
            for r in range(d):
                for cc in range(r, d):
                    if f[i][r][cc] != 0.0:
                        entries.append((i + 1, b, r + 1, cc + 1, f[i][r][cc]))
            c[i] += sum(f[i][r][cc] * z0[r][cc] for r in range(d) for cc in range(d))
    return m, sizes, c, entries


def write(path, m, sizes, c, entries, whole=1.0, block=None, column=None):
    block = block or (lambda b, r: 1.0)
    column = column or (lambda i: 1.0)
    with open(path, "w") as out:
        out.write("%d =mdim\n%d =nblocks\n{%s}\n" % (m, len(sizes), ", ".join(str(s) for s in sizes)))
        out.write(" ".join(repr(c[i] * whole * column(i + 1)) for i in range(m)) + "\n")
        for mat, b, r, cc, v in entries:
            scale = whole * block(b, r) * (column(mat) if mat > 0 else 1.0)
            out.write("%d %d %d %d %r\n" % (mat, b, r, cc, v * scale))


def peer(path):
    try:
        run = subprocess.run(["csdp", path], capture_output=True, text=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if not re.search(r"^Success: SDP solved", run.stdout, re.M):
        return None
    got = re.search(r"Primal objective value:\s*(\S+)", run.stdout)
    return float(got.group(1)) if got else None


def ours(build, path, word, work):
    for name in os.listdir(work):
        os.remove(os.path.join(work, name))
    if word != "auto":
        with open(os.path.join(work, "kelvo.prm"), "w") as prm:
            prm.write("begin\nmeth: %s\nend\n" % word)
    subprocess.run([os.path.join(build, "sdpa2dat"), path, "model.dat"], cwd=work, capture_output=True)
    try:
        run = subprocess.run([os.path.join(build, "gensdp"), "model.dat"], cwd=work, capture_output=True,
                             text=True, timeout=120)
    except subprocess.TimeoutExpired:
        return "time limit", None
    status = re.search(r"^STATUS\s+(\S+)", run.stdout, re.M)
    value = re.search(r"^VALUE_OF_OBJECTIVE\s+(\S+)", run.stdout, re.M)
    message = re.search(r"^ERROR_TYPE\s+(<<KELVO \d+>>)", run.stdout, re.M)
    if status and status.group(1) == "OPTIMAL" and run.returncode == 0 and value:
        return "optimal", float(value.group(1))
    return (message.group(1) if message else "other"), None


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(root, "build"))
    ap.add_argument("--files", type=int, default=20)
    ap.add_argument("--kind", default="units", choices=["units", "rows", "lp", "shared", "trsdp"])
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=1, help="files solved at once")
    ap.add_argument("--out", default=None)
    ap.add_argument("--keep", default=None, help="folder that keeps the files written")
    a = ap.parse_args()
    if shutil.which("csdp") is None:
        sys.exit("the peer csdp is not installed (apt-get install coinor-csdp)")
    rng = random.Random(a.seed)
    tmp = tempfile.mkdtemp(prefix="sdp_units.")
    # Without a semidefinite block the semidefinite words refuse the file
    # by design: a linear program is for the automatic choice alone.
    words = ["trsdp"] if a.kind == "trsdp" else ["auto"] if a.kind == "lp" else WORDS
    counts = {w: {"right": 0, "wrong": 0, "refused": 0} for w in words}
    lines = {}
    runs = []  # (k, scaled file, whole, peer's optimum)
    solved = 0
    for k in range(a.files):
        shape = "lp" if a.kind == "lp" else "matrix" if a.kind in ("shared", "trsdp") and k % 8 >= 4 else "both"
        m, sizes, c, entries = problem(rng, (5, 10) if a.kind in ("rows", "lp") else (2, 4), shape)
        plain = os.path.join(tmp, "p%d.dat-s" % k)
        write(plain, m, sizes, c, entries)
        best = peer(plain)
        if best is None:
            lines[k] = "| %d | peer fails |%s" % (k, " |" * len(words))
            continue
        solved += 1
        u = lambda: 10.0 ** rng.uniform(-6, 6)
        if a.kind in ("shared", "trsdp"):
            unit = [1e-6, 1e-4, 1e4, 1e6][k % 4]
            whole = 1.0
            blocks = {(b, r): 1.0 for b, s in enumerate(sizes, start=1) for r in range(1, abs(s) + 1)}
            same = {b: 1.0 for b, s in enumerate(sizes, start=1)}
            cols = {i: unit for i in range(1, m + 1)}
        else:
            whole = u()
            blocks = {(b, r): u() for b, s in enumerate(sizes, start=1) for r in range(1, abs(s) + 1)}
            same = {b: u() for b, s in enumerate(sizes, start=1)}
            cols = {i: u() for i in range(1, m + 1)}
        if a.kind in ("rows", "lp") and k % 2 == 0:
            # A diagonal row's largest term on an entry below 2e-16.
            d = len(sizes)
            r = rng.randint(1, abs(sizes[d - 1]))
            terms = [(mat, v) for mat, b, rr, cc, v in entries if b == d and rr == r and mat > 0]
            mat, v = max(terms, key=lambda t: abs(t[1]))
            cols[mat] = rng.uniform(0.1, 1.5) * 1e-16 / abs(v * whole * blocks[(d, r)])
        block = lambda b, r: blocks[(b, r)] if sizes[b - 1] < 0 else same[b]
        scaled = os.path.join(tmp, "s%d.dat-s" % k)
        write(scaled, m, sizes, c, entries, whole, block, lambda i: cols[i])
        runs.append((k, scaled, whole, best))

    def solve(run):
        k, scaled, whole, best = run
        work = os.path.join(tmp, "run%d" % k)
        os.mkdir(work)
        ends = [(w,) + ours(a.build, scaled, w, work) for w in words]
        shutil.rmtree(work)
        return run, ends

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        for (k, scaled, whole, best), ends in pool.map(solve, runs):
            row = ["%d" % k]
            for w, end, v in ends:
                if end == "optimal":
                    good = abs(v / whole - best) <= 1e-6 * max(1.0, abs(best))
                    counts[w]["right" if good else "wrong"] += 1
                    row.append("OPTIMAL" if good else "WRONG %.10g (peer %.10g)" % (v / whole, best))
                else:
                    counts[w]["refused"] += 1
                    row.append(end)
            lines[k] = "| " + " | ".join(row) + " |"
    lines = [lines[k] for k in sorted(lines)]
    text = ["# Random SDPs in other units, kind %s (seed %d, %d files, %d solved by the peer)" %
            (a.kind, a.seed, a.files, solved), "",
            "| file | " + " | ".join(words) + " |", "|---|" + "---|" * len(words)] + lines + [""]
    text += ["| word | right | wrong OPTIMAL | refused |", "|---|---|---|---|"]
    for w in words:
        text.append("| %s | %d | %d | %d |" % (w, counts[w]["right"], counts[w]["wrong"], counts[w]["refused"]))
    report = "\n".join(text) + "\n"
    if a.out:
        with open(a.out, "w") as f:
            f.write(report)
    sys.stdout.write(report)
    if a.keep:
        os.makedirs(a.keep, exist_ok=True)
        for name in os.listdir(tmp):
            if name.endswith(".dat-s"):
                shutil.copy(os.path.join(tmp, name), a.keep)
    shutil.rmtree(tmp)
    bad = any(counts[w]["wrong"] for w in words)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
