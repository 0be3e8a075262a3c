/*
 * Builds symmetric test matrices, drives the sparse LDL' code through its symbolic and numeric
 * phases, and checks the results independently. A matrix goes through patternOf and runSymbolic to
 * give a Symbolic, generousCapacities derives starting workspace sizes from that, and
 * Numeric::factor repeats factorOnce until the workspace suffices. Numeric::solve and
 * Numeric::inertia read the factor left in the object's arrays, so they need a successful factor
 * call first. The relative residual and a dense eigenvalue count serve as references. Node and
 * vector indices are 1-based, with slot 0 as padding.
 */
#include "gs_harness.h"

#include <algorithm>
#include <cmath>
#include <set>

// LAPACK's symmetric eigenvalue routine under its Fortran symbol: arguments go by address and the
// matrix is column-major.
extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a,
                       const int* lda, double* w, double* work, const int* lwork, int* info);

namespace gs_test {

// Mirrors each off-diagonal entry so that both triangles appear in the pattern. With n = 2 and
// entries (1,1), (2,1), jnum is {0, 1, 2, 1} and ihd[1..3] is 1, 3, 4: column j occupies ihd[j] to
// ihd[j+1] - 1.
Pattern patternOf(const SymMatrix& a) {
    Pattern p;
    p.n = a.n;
    std::vector<std::vector<int>> cols(a.n + 1);
    for (const Entry& e : a.entries) {
        cols[e.j].push_back(e.i);
        if (e.i != e.j) cols[e.i].push_back(e.j);
    }
    p.ihd.assign(a.n + 2, 1);
    p.jnum.assign(1, 0);
    for (int j = 1; j <= a.n; ++j) {
        std::sort(cols[j].begin(), cols[j].end());
        // Repeated entries collapse to one pattern position; unique only drops neighbours, hence
        // the sort first.
        cols[j].erase(std::unique(cols[j].begin(), cols[j].end()), cols[j].end());
        p.ihd[j] = static_cast<int64_t>(p.jnum.size());
        p.jnum.insert(p.jnum.end(), cols[j].begin(), cols[j].end());
    }
    p.ihd[a.n + 1] = static_cast<int64_t>(p.jnum.size());
    return p;
}

// Stores one triangle only. Each diagonal is left out with probability zeroDiag, and diagonal
// values take either sign, so pivoting gets exercised. perCol counts draws, not entries: a draw
// that hits the diagonal or a pair already present is dropped.
SymMatrix randomMatrix(int n, int perCol, double zeroDiag, std::mt19937& rng) {
    SymMatrix a;
    a.n = n;
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> node(1, std::max(1, n));
    std::set<std::pair<int, int>> seen;
    for (int j = 1; j <= n; ++j) {
        if (unit(rng) >= zeroDiag) a.entries.push_back({j, j, 4.0 * val(rng)});
        for (int t = 0; t < perCol; ++t) {
            int i = node(rng);
            if (i == j) continue;
            // Ordering the pair makes (2,5) and (5,2) the same key (5,2), so no position is stored
            // twice.
            int r = std::max(i, j), c = std::min(i, j);
            if (!seen.insert({r, c}).second) continue;
            a.entries.push_back({r, c, val(rng)});
        }
    }
    return a;
}

// An empty order means the natural one; otherwise order must be a permutation of 1..n, listing
// original indices by new position. With {3, 1, 2}, perm[1] = 3 and invp[3] = 1.
Symbolic runSymbolic(const SymMatrix& a, const std::vector<int>& order, int ipsep,
                     int printLevel) {
    const int n = a.n;
    Pattern p = patternOf(a);
    Symbolic s;
    s.n = n;
    s.perm.assign(n + 2, 0);
    s.invp.assign(n + 2, 0);
    for (int i = 1; i <= n; ++i) s.perm[i] = order.empty() ? i : order[i - 1];
    for (int i = 1; i <= n; ++i) s.invp[s.perm[i]] = i;
    std::vector<int> wk1(n + 3), wk2(n + 3), wk3(n + 3), btree(2 * (n + 1) + 2), pordr(n + 2),
        nch(n + 2), leaf(p.jnum.size() + 2), adp(n + 2);
    std::vector<int64_t> xleaf(n + 2);
    s.parnt.assign(n + 2, 0);
    s.irln.assign(n + 2, 0);
    int ir = 0;
    // Leaves out the padding slot at index 0.
    const int64_t nz = static_cast<int64_t>(p.jnum.size()) - 1;
    smfct0(1, n, nz, p.ihd.data(), p.jnum.data(), s.perm.data(), s.invp.data(), wk1.data(),
           wk2.data(), wk3.data(), btree.data(), s.parnt.data(), pordr.data(), nch.data(),
           leaf.data(), xleaf.data(), adp.data(), s.lencol, s.irln.data(), ir);
    // Must come before jrln is sized and before the later calls, which all take the enlarged
    // length.
    s.lencol += n;
    s.jrln.assign(s.lencol + 2, 0);
    smfct2(n, nz, s.lencol, s.parnt.data(), pordr.data(), xleaf.data(), leaf.data(),
           s.irln.data(), s.jrln.data(), ir);
    // Copies taken before setbro, mfsym and nscmpr receive the working arrays, so the column
    // structure from smfct2 stays available to tests.
    s.colPtr = s.irln;
    s.colRows = s.jrln;
    s.parntTree = s.parnt;
    s.ibrth.assign(n + 2, 0);
    s.brotherFound = setbro(n, s.lencol, s.parnt.data(), s.irln.data(), s.jrln.data(),
                            s.ibrth.data());
    s.nschd.assign(n + 3, 0);
    s.nshd.assign(n + 3, 0);
    s.nsnum.assign(s.lencol + 2, 0);
    s.nsasm.assign(n + 3, 0);
    s.nsasd.assign(n + 3, 0);
    s.nstk.assign(n + 3, 0);
    s.isds.assign(n + 3, 0);
    s.ndstk.assign(n + 3, 0);
    std::vector<int> nanum(n + 2), isj0wk(n + 2);
    mfsym(n, printLevel, s.lencol, s.parnt.data(), s.irln.data(), s.jrln.data(), s.nschd.data(),
          s.nshd.data(), s.nsnum.data(), s.nsasm.data(), s.nsasd.data(), s.nstk.data(),
          nanum.data(), s.isds.data(), s.ndstk.data(), isj0wk.data(), ipsep, s.sizes, ir);
    nsflop(n, s.lencol, s.irln.data(), s.opfact, s.opsolve);
    nscmpr(n, s.sizes.ns, s.nschd.data(), s.irln.data(), s.jrln.data(), s.lenns);
    return s;
}

// Roughly doubles the symbolic estimates, as delayed pivots can enlarge fronts; the constants keep
// small problems from getting empty arrays.
Capacities generousCapacities(const Symbolic& s) {
    Capacities c;
    const int64_t n = s.n;
    c.fac = 2 * (s.lencol + s.sizes.mxfa) + 16;
    c.str = 2 * (s.lenns + n) + 16;
    c.dstk = 2 * s.sizes.mxdst + n + 16;
    c.margin = c.fac;
    c.mxna = static_cast<int>(2 * n + 4);
    c.mxnls = static_cast<int>(n + 4);
    c.mxnpm = static_cast<int>(4 * n + 4);
    return c;
}

// One attempt with the current capacities. Work arrays are refilled each time, so nothing from a
// failed attempt leaks into the next, and the Symbolic is only read.
int Numeric::factorOnce(const SymMatrix& a) {
    const Symbolic& s = *sym;
    const int n = s.n;
    const int ns = s.sizes.ns;
    const int64_t offset = cap.margin;
    // The factor is read from the front of apl while the input values start at offset. With fac =
    // 48, margin = 48 and lencol = 10, the array needs 58 entries plus 2 spare.
    apl.assign(std::max(cap.fac, offset + s.lencol) + 2, 0.0);
    dstk.assign(cap.dstk + 2, 0.0);
    jplnm.assign(cap.str + 2, 0);
    ifind.assign(cap.mxna + 2, 0);
    ifa.assign(cap.mxna + 3, 0);
    wt1.assign(cap.mxna + 2, 0.0);
    wt2.assign(cap.mxna + 2, 0.0);
    jfstk.assign(cap.mxnls + 2, 0);
    ipm1.assign(cap.mxnpm + 2, 0);
    ipm2.assign(cap.mxnpm + 2, 0);
    indx.assign(n + 2, 0);
    narem.assign(n + 2, 0);
    ipknd.assign(n + 2, 0);
    iford.assign(n + 2, 0);
    remap.assign(n + 2, 0);
    infct.assign(ns + 2, 0);
    ipmhd.assign(ns + 2, 0);
    ipmlj.assign(ns + 2, 0);
    iplhd.assign(ns + 2, 0);
    ipvt.assign(n + 2, 0);
    nstk.assign(n + 3, 0);
    ndstk.assign(n + 3, 0);
    nfstk.assign(n + 3, 0);
    parnt = s.parnt;
    // Reset only when the size does not fit n, so values set by the caller beforehand survive.
    if (rstab.size() != static_cast<size_t>(n + 2)) rstab.assign(n + 2, 1e-50);
    dsc.assign(n + 2, 1.0);
    double* values = apl.data() + offset;
    nsPointers(ns, s.lenns, s.nschd.data(), s.irln.data(), s.jrln.data(), ipvt.data(),
               indx.data());
    nsClearValues(s.lencol, values);
    EntrySource src(a.entries);
    stmigs(n, ns, s.lenns, s.lencol, d.epsadd, rstab.data(), scaling, 1e-8, dsc.data(),
           s.nschd.data(), s.perm.data(), s.invp.data(), s.irln.data(), s.jrln.data(), values,
           indx.data(), ipvt.data(), src, stmigsCode);
    if (stmigsCode != 0) return stmigsCode;
    // The pointers are bound anew on every attempt because assign may have reallocated the
    // vectors.
    d.n = n;
    d.ns = ns;
    d.lencol = s.lencol;
    d.lenns = s.lenns;
    d.parnt = parnt.data();
    d.brotherFlag = s.brotherFound;
    d.ibrth = s.ibrth.data();
    d.irln = s.irln.data();
    d.jrln = s.jrln.data();
    d.nschd = s.nschd.data();
    d.nshd = s.nshd.data();
    d.nsnum = s.nsnum.data();
    d.nsasm = s.nsasm.data();
    d.nstk = nstk.data();
    d.ndstk = ndstk.data();
    d.nfstk = nfstk.data();
    d.rstab = rstab.data();
    d.apl = apl.data();
    d.facCap = cap.fac;
    d.offset = offset;
    d.jplnm = jplnm.data();
    d.strCap = cap.str;
    d.dstk = dstk.data();
    d.dstkCap = cap.dstk;
    d.mxna = cap.mxna;
    d.ifind = ifind.data();
    d.ifa = ifa.data();
    d.wt1 = wt1.data();
    d.wt2 = wt2.data();
    d.mxnls = cap.mxnls;
    d.jfstk = jfstk.data();
    d.mxnpm = cap.mxnpm;
    d.ipm1 = ipm1.data();
    d.ipm2 = ipm2.data();
    d.ipvt = ipvt.data();
    d.indx = indx.data();
    d.narem = narem.data();
    d.ipknd = ipknd.data();
    d.iford = iford.data();
    d.iplhd = iplhd.data();
    d.infct = infct.data();
    d.ipmhd = ipmhd.data();
    d.ipmlj = ipmlj.data();
    d.remap = remap.data();
    return nfgs97(d, res);
}

// Codes 11 to 17 each name one exhausted capacity, which grows before the retry; any other code is
// final. With fac = 48, needed = 50 gives 96 and needed = 200 gives 201. After 40 rounds the
// result is -1.
int Numeric::factor(const SymMatrix& a) {
    for (int round = 0; round < 40; ++round) {
        const int code = factorOnce(a);
        switch (code) {
        case 11: cap.fac = std::max(cap.fac * 2, res.needed + 1); break;
        case 12: cap.dstk = std::max(cap.dstk * 2, res.needed + 1); break;
        case 13: cap.str = std::max(cap.str * 2, res.needed + 1); break;
        case 14: cap.mxna = static_cast<int>(std::max<int64_t>(cap.mxna * 2, res.needed + 1)); break;
        case 15: cap.mxnls = static_cast<int>(std::max<int64_t>(cap.mxnls * 2, res.needed + 1)); break;
        // Grows without using res.needed; the floor of 4 lets even a zero capacity increase.
        case 16: cap.mxnpm = std::max(cap.mxnpm * 2, 4); break;
        case 17: cap.margin = cap.margin * 2 + res.needed; break;
        default: return code;
        }
    }
    return -1;
}

// With D the scaling, the factor belongs to DAD, so x = D (DAD)^-1 D b. Both b and the result are
// indexed 1..n.
std::vector<double> Numeric::solve(const std::vector<double>& b) const {
    const Symbolic& s = *sym;
    const int n = s.n;
    std::vector<double> x(n + 2, 0.0);
    std::vector<int64_t> posdiag(n + 2, 0);
    // Unpermuted -> ordered -> pivot order, with the scaling on both sides.
    for (int t = 1; t <= n; ++t) {
        // Position t goes through iford, ipvt and perm: iford[1] = 2, ipvt[2] = 3, perm[3] = 5
        // loads x[1] from b[5], and the loop after the solve writes it back to out[5].
        const int ordered = static_cast<int>(ipvt[iford[t]]);
        const int orig = s.perm[ordered];
        x[t] = b[orig] * dsc[orig];
    }
    nflesSolve(res.N, infct.data(), n, iplhd.data(), jplnm.data(), apl.data(), ipknd.data(),
               x.data(), posdiag.data());
    std::vector<double> out(n + 1, 0.0);
    for (int t = 1; t <= n; ++t) {
        const int orig = s.perm[static_cast<int>(ipvt[iford[t]])];
        out[orig] = x[t] * dsc[orig];
    }
    return out;
}

// Counts pivot signs, which by Sylvester's law match the eigenvalue signs of the matrix. Columns
// whose ipknd is neither 1 nor a 2x2 pair are not counted.
void Numeric::inertia(int& pos, int& neg) const {
    const int n = sym->n;
    pos = neg = 0;
    // Diagonal positions in pivot order, walking the factor as the solve does.
    std::vector<int64_t> posdiag(n + 2, 0);
    int64_t p = 1;
    for (int K = 1; K <= res.N; ++K) {
        const int len = static_cast<int>(iplhd[K + 1] - iplhd[K]);
        for (int t = 1; t <= infct[K]; ++t) {
            posdiag[jplnm[iplhd[K] + t - 1]] = p;
            // Columns are packed from the diagonal down, each one shorter than the last. With len
            // = 4 and two pivots, the diagonals sit at 1 and 5 and the next block starts at 8.
            p += len - t + 1;
        }
    }
    for (int i = 1; i <= n; ++i) {
        if (ipknd[i] == 1) {
            (apl[posdiag[i]] > 0 ? pos : neg)++;
        } else if (ipknd[i] == 2) {
            // The inverse block has the same inertia as the pivot block.
            const double e11 = apl[posdiag[i]], e21 = apl[posdiag[i] + 1];
            const double e22 = apl[posdiag[i + 1]];
            // A negative determinant means one eigenvalue of each sign; otherwise both share the
            // sign of the trace. For e11 = 2, e21 = 1, e22 = 3, det = 5 and the trace is 5, so pos
            // gains 2.
            const double det = e11 * e22 - e21 * e21;
            if (det < 0) {
                ++pos;
                ++neg;
            } else if (e11 + e22 > 0) {
                pos += 2;
            } else {
                neg += 2;
            }
            // Skips the second column of the 2x2 pivot, already counted.
            ++i;
        }
    }
}

// Returns ||Ax - b|| / ||b|| in the 2-norm; b must have a nonzero entry.
double relResidual(const SymMatrix& a, const std::vector<double>& x,
                   const std::vector<double>& b) {
    std::vector<double> ax = a.multiply(x);
    double r = 0, nb = 0;
    for (int i = 1; i <= a.n; ++i) {
        r += (ax[i] - b[i]) * (ax[i] - b[i]);
        nb += b[i] * b[i];
    }
    return std::sqrt(r) / std::sqrt(nb);
}

// Reference inertia from the eigenvalues of the full matrix, at dense cost, so suited to small n.
void denseInertia(const SymMatrix& a, int& pos, int& neg, int& zero) {
    const int n = a.n;
    auto m = a.dense();
    std::vector<double> col(static_cast<size_t>(n) * n);
    double scale = 0;
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
            col[static_cast<size_t>(j - 1) * n + (i - 1)] = m[i][j];
            scale = std::max(scale, std::fabs(m[i][j]));
        }
    std::vector<double> w(n);
    // lwork = -1 asks dsyev only for the best workspace size, returned in q; the second call does
    // the work and overwrites col.
    int lwork = -1, info = 0;
    double q = 0;
    dsyev_("N", "L", &n, col.data(), &n, w.data(), &q, &lwork, &info);
    lwork = static_cast<int>(q);
    std::vector<double> work(lwork);
    dsyev_("N", "L", &n, col.data(), &n, w.data(), work.data(), &lwork, &info);
    pos = neg = zero = 0;
    for (double e : w) {
        // The zero test is relative to the largest entry: with scale 4, eigenvalues up to 4e-10 in
        // size count as zero.
        if (std::fabs(e) <= 1e-10 * scale) ++zero;
        else if (e > 0) ++pos;
        else ++neg;
    }
}

}  // namespace gs_test
