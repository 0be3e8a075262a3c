// A small driver for the gs kernels: the symbolic step in its fixed order,
// the numeric factorisation with its work areas grown on demand, and the
// solve in the unpermuted numbering. Matrices are lists of lower entries.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "sparse/gs_numeric.h"
#include "sparse/gs_symbolic.h"

namespace gs_test {

struct Entry {
    int i, j;  // 1-based, i >= j
    double v;
};

struct SymMatrix {
    int n = 0;
    std::vector<Entry> entries;
    // y = A x (x, y 1-based).
    std::vector<double> multiply(const std::vector<double>& x) const {
        std::vector<double> y(n + 1, 0.0);
        for (const Entry& e : entries) {
            y[e.i] += e.v * x[e.j];
            if (e.i != e.j) y[e.j] += e.v * x[e.i];
        }
        return y;
    }
    std::vector<std::vector<double>> dense() const {
        std::vector<std::vector<double>> a(n + 1, std::vector<double>(n + 1, 0.0));
        for (const Entry& e : entries) {
            a[e.i][e.j] += e.v;
            if (e.i != e.j) a[e.j][e.i] += e.v;
        }
        return a;
    }
};

// The stored symmetric pattern by columns, diagonal included, sorted.
struct Pattern {
    int n = 0;
    std::vector<int64_t> ihd;
    std::vector<int> jnum;
};
Pattern patternOf(const SymMatrix& a);

// Random symmetric indefinite matrix with about `perCol` off-diagonal entries
// per column; zeroDiag: fraction of columns with no diagonal entry.
SymMatrix randomMatrix(int n, int perCol, double zeroDiag, std::mt19937& rng);

// Outputs of the symbolic step.
struct Symbolic {
    int n = 0;
    std::vector<int> perm, invp, parnt, parntTree, nschd, nsnum, nsasm, nstk, ibrth;
    std::vector<int64_t> irln, nshd, nsasd, isds, ndstk;
    std::vector<int> jrln, colRows;  // jrln before compression (column structure)
    std::vector<int64_t> colPtr;
    int64_t lencol = 0, lenns = 0;
    MfsymSizes sizes;
    double opfact = 0, opsolve = 0;
    int brotherFound = 0;
};
// order: new position -> node (1-based), empty for natural.
Symbolic runSymbolic(const SymMatrix& a, const std::vector<int>& order, int ipsep = 0,
                     int printLevel = 0);

// Element stream over the matrix entries.
class EntrySource : public GsElementSource {
public:
    explicit EntrySource(const std::vector<Entry>& e) : entries(e) {}
    int next(int& i, int& j, double& value, int64_t& pos) override {
        if (at >= entries.size()) return 0;
        i = entries[at].i;
        j = entries[at].j;
        value = entries[at].v;
        pos = 0;
        ++at;
        return 1;
    }
    std::vector<Entry> entries;
    size_t at = 0;
};

struct Capacities {
    int64_t fac = 0, str = 0, dstk = 0, margin = 0;
    int mxna = 0, mxnls = 0, mxnpm = 0;
};

struct Numeric {
    const Symbolic* sym = nullptr;
    Capacities cap;
    std::vector<double> apl, dstk, wt1, wt2, rstab, dsc;
    std::vector<int> jplnm, ifind, jfstk, ipm1, ipm2, indx, narem, ipknd, iford, infct, ipmhd,
        ipmlj, remap, nfstk, nstk, parnt;
    std::vector<int64_t> ifa, ipvt, iplhd, ndstk;
    NflesData d;
    NflesResult res;
    int scaling = 0;
    int stmigsCode = 0;
    // Sizes every area from `cap` and runs stmigs + nfgs97 once.
    int factorOnce(const SymMatrix& a);
    // Grows the area a code names until the factorisation succeeds.
    int factor(const SymMatrix& a);
    // x = A⁻¹ b in the unpermuted numbering (1-based vectors).
    std::vector<double> solve(const std::vector<double>& b) const;
    // Inertia from D: positive, negative eigenvalue counts.
    void inertia(int& pos, int& neg) const;
};

Capacities generousCapacities(const Symbolic& s);

double relResidual(const SymMatrix& a, const std::vector<double>& x, const std::vector<double>& b);

// Dense symmetric reference: inertia by eigenvalue signs.
void denseInertia(const SymMatrix& a, int& pos, int& neg, int& zero);

}  // namespace gs_test
