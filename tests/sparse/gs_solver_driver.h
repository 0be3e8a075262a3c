// Drives the gs solver through its operations as the dsls jobs do: the
// analysis once, then clear, the element stream, factorisation (repeated
// while it answers 30) and solves. The stream is the hook-table double over
// the test's own matrix.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gs_harness.h"
#include "kelvo/gn_matrix.h"
#include "sparse/gs_solver.h"
#include "sparse/orderings.h"

namespace gs_driver {

using gs_test::Entry;
using gs_test::SymMatrix;

// The element stream double: gives `entries` once per stream.
struct StreamDouble {
    // A function-local static gives the one shared list a home without a separate definition, and
    // lets the static hook below reach it without an object.
    static std::vector<Entry>& entries() {
        static std::vector<Entry> e;
        return e;
    }
    static size_t& at() {
        static size_t a = 0;
        return a;
    }
    // Answers ierr 1 with an element, or 0 at the end, when i, j and a are left untouched. With
    // three entries, calls one to three give 1, the fourth gives 0 and rewinds, and a fifth would
    // start again at the first entry.
    static void emiaij(int* i, int* j, double* a, int64_t* pos, int* ierr) {
        *pos = 0;
        if (at() >= entries().size()) {
            at() = 0;
            *ierr = 0;
            return;
        }
        const Entry& e = entries()[at()++];
        *i = e.i;
        *j = e.j;
        *a = e.v;
        *ierr = 1;
    }
};

// The iterative solve's hooks, recording what the gs solver hands over.
struct ItrDouble {
    static std::vector<std::pair<int, double>>& diag() {
        static std::vector<std::pair<int, double>> d;
        return d;
    }
    static int& clears() {
        static int c = 0;
        return c;
    }
    static int initialized() { return 1; }
    // Counting the clears lets a test tell a list that was emptied from one that was never filled.
    static void clearDiag() {
        ++clears();
        diag().clear();
    }
    static void setDiag(int k, double v) { diag().push_back({k, v}); }
};

// Run this before using a Driver, which does not install the stream hook itself. The recording
// lists of ItrDouble are emptied here, but only emiaij is assigned.
inline void resetSolver() {
    dspsi_output_level = 0;
    gs_reset_for_tests();
    StreamDouble::entries().clear();
    StreamDouble::at() = 0;
    ItrDouble::diag().clear();
    ItrDouble::clears() = 0;
    gs_dspsi_hooks().emiaij = StreamDouble::emiaij;
}

// Order of the separation driver (new position -> node, 1-based).
inline std::vector<int> sepOrderOf(const SymMatrix& a) {
    std::vector<int> irow, jcol;
    for (const Entry& e : a.entries)
        if (e.i != e.j) {
            irow.push_back(e.i);
            jcol.push_back(e.j);
        }
    std::vector<int64_t> xadj(a.n + 2), work(a.n + 2);
    // Leaves room for each off-diagonal entry in both directions plus the 1-based slack: n = 4
    // with 3 entries gives 2*3 + 4 + 2 = 12.
    std::vector<int> adj(irow.size() * 2 + a.n + 2);
    int64_t size = 0;
    lowerAdjacency(a.n, static_cast<int64_t>(irow.size()), irow.data(), jcol.data(), xadj.data(),
                   adj.data(), size);
    adj.resize(size + 2);
    symAdjacency(a.n, xadj.data(), adj.data(), work.data());
    std::vector<int> perm(a.n + 2), iperm(a.n + 2);
    int nparts = 0, parts[2];
    sepOrder(10, a.n, size, xadj.data(), adj.data(), nullptr, perm.data(), iperm.data(), nparts,
             parts);
    // Drops the unused slot 0, so the result can go straight to Driver::analyse, which reads
    // order[k] from k = 0.
    return std::vector<int>(perm.begin() + 1, perm.begin() + 1 + a.n);
}

// Holds the matrix and the permutation between calls: analyse fills them, and factorOnce, factor
// and solve read them, so analyse has to come first.
struct Driver {
    SymMatrix a;
    std::vector<int> perm, invp;  // 0-based arrays, 1-based values
    std::vector<int64_t> colStart;
    std::vector<int> rowIndex;
    int lastCode = 0;
    int rounds = 0;

    // order: empty for natural. partition: empty for one part.
    int analyse(const SymMatrix& m, const std::vector<int>& order, int nprimal, int mode = 1,
                std::vector<int> partition = {}) {
        a = m;
        const int n = a.n;
        gs_test::Pattern p = gs_test::patternOf(a);
        // Only the unused slot 0 is cut off; the stored positions and row numbers keep their
        // values. The n + 1 starts include the end of the last column.
        colStart.assign(p.ihd.begin() + 1, p.ihd.begin() + n + 2);
        rowIndex.assign(p.jnum.begin() + 1, p.jnum.end());
        perm.assign(n, 0);
        invp.assign(n, 0);
        for (int k = 0; k < n; ++k) perm[k] = order.empty() ? k + 1 : order[k];
        // Inverts the order: perm {3, 1, 2} gives invp {2, 3, 1}, since node 3 comes first, node 1
        // second and node 2 third. The order must name each node once.
        for (int k = 0; k < n; ++k) invp[perm[k] - 1] = k + 1;
        // The list holds part boundaries, one more than there are parts: {0, n} is one part, {0,
        // 3, n} is two.
        if (partition.empty()) partition = {0, n};
        const int npart = static_cast<int>(partition.size()) - 1;
        return GsSymfac(mode, n, static_cast<int64_t>(rowIndex.size()), nprimal, colStart.data(),
                        rowIndex.data(), perm.data(), invp.data(), npart, partition.data());
    }

    // One clear, stream and factorisation.
    int factorOnce() {
        // Each round reloads the list and rewinds, so a stream that stopped halfway in an earlier
        // round cannot shift the next one.
        StreamDouble::entries() = a.entries;
        StreamDouble::at() = 0;
        const int rc = GsClearMatrix(a.n, perm.data());
        if (rc != 0) return rc;
        int ndrnk = -1, idrnk[1] = {0};
        return GsFact(a.n, perm.data(), invp.data(), &ndrnk, idrnk);
    }

    // Repeats while the answer is 30.
    int factor() {
        rounds = 0;
        // A repeat needs the whole round again, clear and stream included. After 50 rounds the
        // loop gives up and 30 itself is returned, so callers must check the code.
        do {
            lastCode = factorOnce();
            ++rounds;
        } while (lastCode == 30 && rounds < 50);
        return lastCode;
    }

    // b 1-based in, x 1-based out.
    std::vector<double> solve(const std::vector<double>& b, int* code = nullptr) {
        // Copies b without its slot 0, because GsSolve works in place on a 0-based vector; the
        // caller's b stays unchanged.
        std::vector<double> x(b.begin() + 1, b.end());
        const int rc = GsSolve(a.n, perm.data(), invp.data(), 0, nullptr, x.data());
        if (code) *code = rc;
        std::vector<double> out(a.n + 1, 0.0);
        for (int i = 1; i <= a.n; ++i) out[i] = x[i - 1];
        return out;
    }
};

// Inertia from the nfles factor's pivots.
inline void factorInertia(int& pos, int& neg, int& twoByTwo) {
    const GsState& g = gs_state();
    pos = neg = twoByTwo = 0;
    std::vector<int64_t> posdiag(g.n + 2, 0);
    int64_t p = 1;
    for (int K = 1; K <= g.nflesN; ++K) {
        const int len = static_cast<int>(g.iplhd[K + 1] - g.iplhd[K]);
        // Only the first infct[K] columns of a supernode are its pivots. They are stored one after
        // another, each starting at its diagonal and one entry shorter than the last: with len = 4
        // and two pivots from p = 1, the diagonals lie at 1 and 5, and the next supernode starts
        // at 8.
        for (int t = 1; t <= g.infct[K]; ++t) {
            posdiag[g.jplnm[g.iplhd[K] + t - 1]] = p;
            p += len - t + 1;
        }
    }
    for (int i = 1; i <= g.n; ++i) {
        if (g.ipknd[i] == 1) {
            (g.apl[posdiag[i]] > 0 ? pos : neg)++;
        } else if (g.ipknd[i] == 2) {
            ++twoByTwo;
            const double e11 = g.apl[posdiag[i]], e21 = g.apl[posdiag[i] + 1];
            const double e22 = g.apl[posdiag[i + 1]];
            // A negative determinant means one eigenvalue of each sign; with a positive one both
            // share the sign of the trace. For e11 = 1, e21 = 2, e22 = 1 it is -3, one of each;
            // for 2, 1, 3 it is 5 with trace 5, two positive.
            const double det = e11 * e22 - e21 * e21;
            if (det < 0) {
                ++pos;
                ++neg;
            } else if (e11 + e22 > 0) {
                pos += 2;
            } else {
                neg += 2;
            }
            // Skips the second index of the pair, which has already been counted.
            ++i;
        }
    }
}

// Sparse m×nc matrix with LP-like structure: every column and every row
// holds at least one entry.
struct LpShape {
    const char* name;
    int m, nc, perCol;
};

inline std::vector<std::vector<std::pair<int, double>>> randomLp(const LpShape& s,
                                                                 std::mt19937& rng) {
    std::uniform_int_distribution<int> row(1, s.m);
    std::uniform_real_distribution<double> val(-3.0, 3.0);
    std::vector<std::vector<std::pair<int, double>>> cols(s.nc + 1);
    for (int c = 1; c <= s.nc; ++c) {
        // The first row cycles with the column, so with m = 3 columns 1 to 4 start with rows 1, 2,
        // 3, 1. All rows are covered only when nc >= m.
        std::vector<int> rows = {((c - 1) % s.m) + 1};
        for (int t = 1; t < s.perCol; ++t) rows.push_back(row(rng));
        std::sort(rows.begin(), rows.end());
        // Random rows may repeat, so a column can end up with fewer than perCol entries, though
        // never with none.
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (int r : rows) {
            double v = val(rng);
            if (std::abs(v) < 0.1) v = 1.0;
            cols[c].push_back({r, v});
        }
    }
    return cols;
}

// A·D·Aᵀ + shift·I, order m.
inline SymMatrix normalMatrix(int m, const std::vector<std::vector<std::pair<int, double>>>& cols,
                              const std::vector<double>& D, double shift) {
    // The map sums contributions to the same position, so each lower entry appears once, ordered
    // by row and then column. A column holding 2 in row 1 and 1 in row 3, with D = 4, adds 16 at
    // (1, 1), 8 at (3, 1) and 4 at (3, 3).
    std::map<std::pair<int, int>, double> acc;
    for (size_t c = 1; c < cols.size(); ++c)
        for (const auto& [ri, vi] : cols[c])
            for (const auto& [rj, vj] : cols[c])
                if (ri >= rj) acc[{ri, rj}] += vi * D[c] * vj;
    for (int i = 1; i <= m; ++i) acc[{i, i}] += shift;
    SymMatrix a;
    a.n = m;
    for (const auto& [k, v] : acc) a.entries.push_back({k.first, k.second, v});
    return a;
}

// [D Aᵀ; A -shift·I], order nc + m, primal rows first.
inline SymMatrix quasiDefinite(int m, const std::vector<std::vector<std::pair<int, double>>>& cols,
                               const std::vector<double>& D, double shift) {
    const int nc = static_cast<int>(cols.size()) - 1;
    SymMatrix a;
    a.n = nc + m;
    for (int c = 1; c <= nc; ++c) {
        a.entries.push_back({c, c, D[c]});
        // Row nc + r is larger than any primal column c, so these entries are in the lower
        // triangle: with nc = 3, row 1 and column 2 give (4, 2).
        for (const auto& [r, v] : cols[c]) a.entries.push_back({nc + r, c, v});
    }
    for (int r = 1; r <= m; ++r) a.entries.push_back({nc + r, nc + r, -shift});
    return a;
}

}  // namespace gs_driver
