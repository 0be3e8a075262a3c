#!/usr/bin/env python3
"""Writes an MPS file with every column in a unit of its own and the
objective in another: column j's coefficients and cost times u_j (bounds
divided by it), u_j = 10^U(-6, 6) drawn from the seed, the objective's
coefficients times o. With "rows", every row is in a unit of its own too:
row i's coefficients, sides and range times r_i = 10^U(-6, 6); and an
OBJECTIVE_FACTOR of "draw" draws o = 10^U(-6, 6) as well. The draws come
from one stream: o (when drawn), then the rows in their order, then the
columns in theirs. The optimum of the copy is o times the source's; o is
printed on stdout. A fixed-format file whose names hold blanks is written
free-format with '_' for each blank.

Usage: mps_units.py SOURCE.mps[.gz] TARGET.mps SEED OBJECTIVE_FACTOR [rows]
"""
import gzip
import random
import sys


def fixed_fields(line):
    """The fields of a fixed-format line (names may hold blanks, written
    with '_' for them), as split() gives them for a free-format one."""
    spans = [(1, 3), (4, 12), (14, 22), (24, 36), (39, 47), (49, 61)]
    out = []
    for a, b in spans:
        v = line[a:b].strip()
        if v:
            out.append(v.replace(" ", "_"))
    return out


def is_fixed(lines):
    """Whether the file's names hold blanks: a ROWS line of more than two
    fields."""
    section = None
    for line in lines:
        if not line.strip() or line.startswith("*"):
            continue
        if not line[0].isspace():
            section = line.split()[0]
            continue
        if section == "ROWS" and len(line.split()) > 2:
            return True
    return False


def main():
    source, target, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rows = len(sys.argv) > 5 and sys.argv[5] == "rows"
    opener = gzip.open if source.endswith(".gz") else open
    with opener(source, "rt") as f:
        lines = [line.rstrip("\r") for line in f.read().splitlines()]
    fixed = is_fixed(lines)
    draw = random.Random(seed)
    factor = 10.0 ** draw.uniform(-6.0, 6.0) if sys.argv[4] == "draw" else float(sys.argv[4])
    unit = {}
    row_unit = {}
    objective = None
    section = None
    out = []
    for line in lines:
        if not line.strip() or line.startswith("*"):
            out.append(line)
            continue
        if not line[0].isspace():
            section = line.split()[0]
            out.append(line)
            continue
        f = fixed_fields(line) if fixed else line.split()
        if section == "ROWS":
            if f[0] == "N" and objective is None:
                objective = f[1]
            if rows and f[0] != "N":
                row_unit[f[1]] = 10.0 ** draw.uniform(-6.0, 6.0)
            out.append(" " + "  ".join(f))
        elif section == "COLUMNS":
            if len(f) >= 3 and f[1] == "'MARKER'":
                out.append("    " + "  ".join(f))
                continue
            col = f[0]
            if col not in unit:
                unit[col] = 10.0 ** draw.uniform(-6.0, 6.0)
            parts = [col]
            for k in range(1, len(f) - 1, 2):
                v = float(f[k + 1]) * unit[col] * row_unit.get(f[k], 1.0)
                if f[k] == objective:
                    v *= factor
                parts += [f[k], repr(v)]
            out.append("    " + "  ".join(parts))
        elif section in ("RHS", "RANGES"):
            # The objective's entry is its constant (negated): in the objective's unit.
            parts = f[:1] if len(f) % 2 == 1 else []
            rest = f[1:] if len(f) % 2 == 1 else f
            for k in range(0, len(rest) - 1, 2):
                v = float(rest[k + 1]) * row_unit.get(rest[k], 1.0)
                if rest[k] == objective:
                    v *= factor
                parts += [rest[k], repr(v)]
            out.append("    " + "  ".join(parts))
        elif section == "BOUNDS":
            kind = f[0]
            if kind in ("FR", "MI", "PL", "BV"):
                out.append(" " + "  ".join(f))
                continue
            col, v = f[-2], float(f[-1])
            u = unit.get(col, 1.0)
            out.append("    " + "  ".join(f[:-1] + [repr(v / u)]))
        else:
            out.append("    " + "  ".join(f) if fixed else line)
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")
    print(repr(factor))


if __name__ == "__main__":
    main()
