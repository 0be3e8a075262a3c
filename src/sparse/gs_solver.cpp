/*
 * Drives a sparse symmetric L·D·Lᵀ solver around one shared state, S, with two numeric engines:
 * nfles, which finds a pivot order while it factorises, and p1, which factorises a fixed
 * structure. GsSymfac analyses the pattern; for a matrix the calls then run GsClearMatrix,
 * GsSetElem, GsFact, GsSolve. nextStatus moves factStatus from 0 (nothing built) to 3 (nfles areas
 * ready), factNfles to 1 (nfles factor done), and the next GsClearMatrix to 2, where p1 takes over
 * the pivots nfles found. A refused p1 pivot sends the state back to 0. GsFree drops the areas but
 * keeps the parameters.
 */
#include "sparse/gs_solver.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kelvo/gn_matrix.h"
#include "runtime/run_info.h"
#include "sparse/gs_numeric.h"
#include "sparse/gs_symbolic.h"

namespace {

// The analysis, both engines and the counters share this object, so one problem can be held at a
// time and calls must not overlap.
GsState S;
// Requests that still succeed before one is made to fail; -1 switches this off. Set to 2, two
// requests see 2 and 1 and pass, the third sees 0 and fails, and the counter ends at -1, so later
// requests pass again.
int failCountdown = -1;

// Areas live in malloc'ed storage so that a failed request is a result
// code (2), never an exception. Sizes beyond the int range count as out of
// memory.
template <class T>
bool gsAlloc(T*& p, int64_t count) {
    // The old pointer is dropped, not freed, so an area already held must go through gsFree first.
    // Null after a failure keeps the later cleanup harmless.
    p = nullptr;
    if (failCountdown >= 0 && failCountdown-- == 0) return false;
    // An empty area still gets one element, so null means failure and not a length of zero. calloc
    // also hands the area out zeroed.
    if (count < 1) count = 1;
    if (count > INT_MAX) return false;
    p = static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T)));
    return p != nullptr;
}

// Changes the length of an area and keeps its contents. After a failure p still owns the old
// block, and a grown tail holds no defined values, unlike an area from gsAlloc.
template <class T>
bool gsRealloc(T*& p, int64_t count) {
    if (failCountdown >= 0 && failCountdown-- == 0) return false;
    if (count < 1) count = 1;
    if (count > INT_MAX) return false;
    void* q = std::realloc(p, static_cast<size_t>(count) * sizeof(T));
    if (!q) return false;
    p = static_cast<T*>(q);
    return true;
}

// Nulling the pointer makes a second release harmless; the cleanup paths rely on this, since they
// free areas that may not exist yet.
template <class T>
void gsFree(T*& p) {
    std::free(p);
    p = nullptr;
}

int level() { return dspsi_output_level; }

// The clock delivers single precision, so the difference of two calls is no finer than a float
// allows.
double now() {
    float t = 0.0f;
    elapsed_seconds(&t);
    return t;
}

// Ends the process for states that have no result code. stdout is flushed first so that the trace
// printed so far comes out ahead of the message.
[[noreturn]] void impossible(const char* text) {
    std::fflush(stdout);
    std::fputs(text, stderr);
    std::fflush(stderr);
    std::exit(1);
}

// 1-based copies of the analysis' order (composed with the postorder).
int* perm1 = nullptr;
// invp1 gives the position of an unpermuted index and perm1 the reverse, both 1-based with element
// 0 unused. GsSymfac creates them and freeAnalysis drops them; passing perm1 + 1 or invp1 + 1
// yields a 0-based array of 1-based values.
int* invp1 = nullptr;

// Releases the nfles arrays but leaves the capacities (mxfact, mxstr, mxdstk, MXNA, MXNLS, MXNPM)
// as they are, so a rebuild starts with the sizes that earlier runs had grown to.
void freeNfles(GsState& g) {
    gsFree(g.ifind);
    gsFree(g.ifa);
    gsFree(g.iford);
    gsFree(g.nfstk);
    gsFree(g.jfstk);
    gsFree(g.narem);
    gsFree(g.ipmhd);
    gsFree(g.ipmlj);
    gsFree(g.ipm1);
    gsFree(g.ipm2);
    gsFree(g.ipvt);
    gsFree(g.iplhd);
    gsFree(g.infct);
    gsFree(g.ipknd);
    gsFree(g.jplnm);
    gsFree(g.apl);
    gsFree(g.wt1);
    gsFree(g.wt2);
    gsFree(g.dstk);
    gsFree(g.remap);
    gsFree(g.solvePos);
}

// While iLUisJrln is set, the p1 row lists lie inside jrln, so the p1 areas have to be released
// before this runs, as GsFree does.
void freeAnalysis(GsState& g) {
    gsFree(g.parnt);
    gsFree(g.irln);
    gsFree(g.jrln);
    gsFree(g.nschd);
    gsFree(g.nshd);
    gsFree(g.nsnum);
    gsFree(g.nsasm);
    gsFree(g.nstk);
    gsFree(g.ndstk);
    gsFree(g.ibrth);
    gsFree(g.indx);
    gsFree(g.rstab);
    gsFree(g.rstabSave);
    gsFree(g.dsc);
    gsFree(g.partition);
    gsFree(perm1);
    gsFree(invp1);
}

// Releases the p1 areas; an iLU that is the analysis' jrln goes back to
// 1-based instead.
void freeP1Areas(GsState& g) {
    P1Data& p = g.p1data;
    gsFree(p.ip1pm);
    gsFree(p.ip1iv);
    gsFree(p.iLUhd);
    if (g.iLUisJrln) {
        // buildP1Data lowered jrln[1..Lstr] by one in place; adding it back lets nfles or another
        // buildP1Data read the lists as 1-based again. The pointer itself is just cleared: it is
        // jrln + 1, which is not the start of an allocated block.
        if (p.iLU)
            for (int64_t q = 1; q <= g.Lstr; ++q) ++g.jrln[q];
        p.iLU = nullptr;
        g.iLUisJrln = 0;
    } else {
        gsFree(p.iLU);
    }
    gsFree(p.pivSize);
    gsFree(p.bhd);
    gsFree(p.supnum);
    gsFree(p.bhdPartition);
    gsFree(p.genFrontal);
    gsFree(p.topPB);
    gsFree(p.topLU);
    gsFree(p.PB);
    gsFree(p.L);
    gsFree(p.jlhd);
    gsFree(p.KtoJ);
    gsFree(p.runOff);
    gsFree(p.PBinv);
    gsFree(p.PBUPD);
    gsFree(p.LUPD);
    gsFree(p.updWk);
    gsFree(p.sL);
    gsFree(p.BFront);
    gsFree(p.BFCol);
    gsFree(p.BFPos);
    gsFree(p.diagP);
    gsFree(p.diagM);
    gsFree(g.p1npiv);
    // Resetting the whole structure also clears the sizes of the old layout, and the null g.p1
    // marks that no p1 data can be read through it.
    p = P1Data();
    g.p1 = nullptr;
}

// Withdraws the option that finishP1Data set with the same hook. The hook may be absent, and its
// error code is ignored because nothing here could act on it.
void releaseEmiBuffers() {
    GsDspsiHooks& h = gs_dspsi_hooks();
    if (h.setEmiOpt) {
        const int none = 0;
        int ierr = 0;
        h.setEmiOpt(&none, &ierr);
    }
}

// Element stream of the partitioned store through the hook table.
class HookSource : public GsElementSource {
public:
    // Without the hook this returns 0 and leaves the four outputs untouched; otherwise the hook's
    // own code is passed through.
    int next(int& i, int& j, double& value, int64_t& pos) override {
        GsDspsiHooks& h = gs_dspsi_hooks();
        if (!h.emiaij) return 0;
        int ierr = 0;
        h.emiaij(&i, &j, &value, &pos, &ierr);
        return ierr;
    }
};

int64_t grown(int64_t size, double factor) {
    // A small area whose growth truncates to itself still grows.
    const int64_t next = static_cast<int64_t>(static_cast<double>(size) * factor);
    // With size 10 and factor 1.05 the product 10.5 truncates to 10, so 11 is returned. A resize
    // therefore makes progress, and a caller that repeats the factorisation cannot stay at the
    // same size for ever.
    return std::max(next, size + 1);
}

}  // namespace

GsState& gs_state() { return S; }

// The table is created on first use and returned by reference, so callers install their hooks by
// writing to it. Code here tests a hook for null before calling it.
GsDspsiHooks& gs_dspsi_hooks() {
    static GsDspsiHooks hooks;
    return hooks;
}

void gs_fail_allocation_at(int k) { failCountdown = k; }

// A null pointer leaves its parameter unchanged, so single values can be set. The Ini factors are
// read when a capacity is still zero; changing them later does not resize areas that already have
// one. The Res factors act at the next resize.
int GSPRM(const double* factorIni, const double* factorRes, const double* strIni,
          const double* strRes, const double* stkIni, const double* stkRes, const double* naIni,
          const double* nlstkIni, const double* nprmIni, const double* marginIni,
          const double* marginRes, const double* u, const double* eps, const double* epsadd,
          const int* cacheSize1, const int* cacheSize2, const double* alpha_r,
          const int* scalingFlag, const double* epsscl) {
    GsParams& p = S.prm;
    if (factorIni) p.factorIni = *factorIni;
    if (factorRes) p.factorRes = *factorRes;
    if (strIni) p.strIni = *strIni;
    if (strRes) p.strRes = *strRes;
    if (stkIni) p.stkIni = *stkIni;
    if (stkRes) p.stkRes = *stkRes;
    if (naIni) p.naIni = *naIni;
    if (nlstkIni) p.nlstkIni = *nlstkIni;
    if (nprmIni) p.nprmIni = *nprmIni;
    if (marginIni) p.marginIni = *marginIni;
    if (marginRes) p.marginRes = *marginRes;
    if (u) p.u = *u;
    if (eps) p.eps = *eps;
    if (epsadd) p.epsadd = *epsadd;
    if (cacheSize1) p.cacheSize1 = *cacheSize1;
    if (cacheSize2) p.cacheSize2 = *cacheSize2;
    if (alpha_r) p.alpha_r = *alpha_r;
    if (scalingFlag) p.scalingFlag = *scalingFlag;
    if (epsscl) p.epsscl = *epsscl;
    if (level() >= 2) {
        std::printf("GSPRM: factor(Ini/Res) = %10.3e/%10.3e\n", p.factorIni, p.factorRes);
        std::printf("GSPRM: str(Ini/Res) = %10.3e/%10.3e\n", p.strIni, p.strRes);
        std::printf("GSPRM: stk(Ini/Res) = %10.3e/%10.3e\n", p.stkIni, p.stkRes);
        std::printf("GSPRM: naIni = %10.3e\n", p.naIni);
        std::printf("GSPRM: nlstkIni = %10.3e\n", p.nlstkIni);
        std::printf("GSPRM: nprmIni = %10.3e\n", p.nprmIni);
        std::printf("GSPRM: margin(Ini/Res) = %10.3e/%10.3e\n", p.marginIni, p.marginRes);
        std::printf("GSPRM: cacheSize1 = %7d cacheSize2 = %7d\n", p.cacheSize1, p.cacheSize2);
        std::printf("GSPRM: alpha_r = %10.3e\n", p.alpha_r);
        std::printf("GSPRM: u   = %10.3e\n", p.u);
        std::printf("GSPRM: eps = %10.3e\n", p.eps);
        std::printf("GSPRM: epsadd = %10.3e\n", p.epsadd);
        std::printf("GSPRM: scalingFlag = %d\n", p.scalingFlag);
        std::printf("GSPRM: epsscl = %10.3e\n", p.epsscl);
    }
    return 0;
}

// get is filled before set is applied, so a call with both returns the former value. The sign
// matters too: from status 0, a negative value makes nextStatus go straight to p1.
void gsmlu_(double* get, const double* set) {
    if (get) *get = S.prm.u;
    if (set) {
        S.prm.u = *set;
        if (level() >= 2) std::printf("gsmlu_: reset u_ = %10.3e\n", S.prm.u);
    }
}

// Stores the limit that p1RDH compares with diagAddCount when it decides whether a linear problem
// may have another diagonal addition.
void GsSetPrimalDim(const int* k) { S.addDgCrit = *k; }

// The flag is raised but not lowered here, so the caller has to clear it beforehand.
void GsDiagonalModified(int* flag) {
    if (S.diagAddCount != 0) *flag = 1;
}

// Takes back the additions that factorisations recorded in rstab and restarts both counters. The
// two arrays exist when GsSymfac ran with a positive epsadd; otherwise just the counters change.
void gs_restore_diagonal() {
    if (S.rstab && S.rstabSave)
        std::memcpy(S.rstab + 1, S.rstabSave + 1, sizeof(double) * static_cast<size_t>(S.n));
    S.diagAddCount = 0;
    S.cnsAddCount = 0;
}

void GsCountDiagonalAdd() { ++S.diagAddCount; }
void GsCountConstraintAdd() { ++S.cnsAddCount; }
void GsAddDspsiSolveTime(double t) { S.dspsi_solveTimeTotal += t; }

// Adds the dense block to the values in their packed column order. Column c of a supernode starts
// at its own diagonal, c - nschd[k] places into the shared row list, so 3 columns over 5 rows take
// 5 + 4 + 3 = 12 consecutive values. pos has to follow exactly that order, because it is the sole
// link between a value and its row and column.
void GsAddDenseBlockNfles(int ns, const int* nschd, const int64_t* irln, const int* jrln,
                          const int* perm, double* values) {
    GsDspsiHooks& h = gs_dspsi_hooks();
    if (!h.hasAsdDense || !h.getAsdDense || !h.hasAsdDense()) return;
    int64_t pos = 1;
    for (int k = 1; k <= ns; ++k) {
        for (int c = nschd[k]; c < nschd[k + 1]; ++c) {
            const int64_t first = irln[k] + (c - nschd[k]);
            for (int64_t q = first; q < irln[k + 1]; ++q, ++pos) {
                const int i = perm[jrln[q]];
                const int j = perm[c];
                // Positions are mapped back to unpermuted indices, whose order may be reversed;
                // max and min hand the hook the row and column of the lower triangle.
                values[pos] += h.getAsdDense(std::max(i, j), std::min(i, j));
            }
        }
    }
}

// ---------------------------------------------------------------- analysis

int GsSymfac(int mode, int n, int64_t nnz, int nprimal, const int64_t* colStart,
             const int* rowIndex, int* perm, int* invp, int npart, const int* partition) {
    // Frees the former analysis first, then builds the tree, the structure of L, the supernodes
    // and the size bounds in one pass. Returns 0, or 2 when memory runs out, in which case nothing
    // of the new analysis is kept. The capacities, counters and row kinds set near the end are the
    // starting values for the factorisations that follow.
    GsState& g = S;
    freeAnalysis(g);
    // A nonzero mode keeps nextStatus from moving a finished nfles factor to p1. It does not stop
    // p1 from being chosen at status 0 by a negative u.
    g.noP1Switch = mode != 0 ? 1 : 0;
    // This borrows the caller's array, which must stay alive while the pointer is in use; p1Fact
    // later replaces it.
    g.invp = invp;
    g.n = n;
    g.nprimal = nprimal;
    g.npart = npart;

    // Work arrays of the analysis, freed on every way out.
    int *wk1 = nullptr, *wk2 = nullptr, *wk3 = nullptr, *btree = nullptr, *pordr = nullptr,
        *nch = nullptr, *leaf = nullptr, *adp = nullptr, *irowAdd = nullptr, *jcolAdd = nullptr,
        *jnum = nullptr, *jnumNew = nullptr, *nanum = nullptr, *isj0wk = nullptr;
    int64_t *xleaf = nullptr, *ihd = nullptr, *ihdNew = nullptr, *isds = nullptr,
            *nsasd = nullptr;
    // The work pointers start as null and gsFree nulls them again, so this can run at any step,
    // also after some arrays have been released early.
    auto freeWork = [&]() {
        gsFree(wk1); gsFree(wk2); gsFree(wk3); gsFree(btree); gsFree(pordr); gsFree(nch);
        gsFree(leaf); gsFree(adp); gsFree(irowAdd); gsFree(jcolAdd); gsFree(jnum);
        gsFree(jnumNew); gsFree(nanum); gsFree(isj0wk); gsFree(xleaf); gsFree(ihd);
        gsFree(ihdNew); gsFree(isds); gsFree(nsasd);
    };
    auto fail = [&]() {
        freeWork();
        freeAnalysis(g);
        return 2;
    };

    // 1. Work arrays, the kept tree and row starts, the partition copy.
    if (!gsAlloc(wk1, n + 2) || !gsAlloc(wk2, n + 2) || !gsAlloc(wk3, n + 2) ||
        !gsAlloc(btree, 2 * (static_cast<int64_t>(n) + 1) + 2) || !gsAlloc(pordr, n + 2) ||
        !gsAlloc(nch, n + 2) || !gsAlloc(xleaf, n + 2) || !gsAlloc(adp, n + 2) ||
        !gsAlloc(g.parnt, n + 2) || !gsAlloc(g.irln, n + 2) || !gsAlloc(g.partition, npart + 1) ||
        !gsAlloc(perm1, n + 2) || !gsAlloc(invp1, n + 2) || !gsAlloc(ihd, n + 2) ||
        !gsAlloc(jnum, nnz + 1))
        return fail();
    // A private copy is needed because the p1 builder later moves boundaries and replaces columns
    // by frontal numbers, which freeP1Work reverses.
    for (int k = 0; k <= npart; ++k) g.partition[k] = partition[k];
    for (int i = 1; i <= n; ++i) {
        perm1[i] = perm[i - 1];
        invp1[i] = invp[i - 1];
    }
    // Just the array positions shift by one here. The stored column starts and row indices are
    // copied unchanged, so the caller has to supply them 1-based.
    for (int j = 1; j <= n + 1; ++j) ihd[j] = colStart[j - 1];
    for (int64_t q = 1; q <= nnz; ++q) jnum[q] = rowIndex[q - 1];

    int ir = 0;
    int64_t lencol = 0;
    // 2. The elimination tree alone.
    smfct0(0, n, nnz, ihd, jnum, perm1, invp1, wk1, wk2, wk3, btree, g.parnt, pordr, nch, leaf,
           xleaf, adp, lencol, g.irln, ir);

    // 3. Nodes of the earlier parts whose parent lies inside the last part
    // are tied to the last part's first node.
    const int t = npart >= 1 ? partition[npart - 1] : 0;
    // t is the first column, 0-based, of the last part. A single part starting at 0 gives t = 0,
    // nothing is tied, and the merged pattern equals the input.
    int64_t nAdd = 0;
    if (t > 0 && t < n) {
        // The first pass counts and allocates, the second fills. Both apply the same tests, so the
        // count fits exactly.
        for (int pass = 0; pass < 2; ++pass) {
            int64_t k = 0;
            for (int j = 0; j < t; ++j) {
                const int parent = g.parnt[j + 1];
                if (parent < 1 || parent > n) continue;  // a root
                // parent is 1-based and t is 0-based. With t = 6, a parent of 7 already is the
                // first node of the last part and is left alone, while a parent of 9 gets the
                // extra entries.
                if (parent - 1 <= t) continue;
                if (pass == 1) {
                    // Both halves are stored because the pattern is symmetric. With row t present,
                    // the first row below the diagonal in column j becomes t, and that makes t its
                    // parent. The pair cannot already be in the pattern, since then the parent
                    // would have been t or earlier.
                    irowAdd[k] = perm[j];
                    jcolAdd[k] = perm[t];
                    irowAdd[k + 1] = perm[t];
                    jcolAdd[k + 1] = perm[j];
                }
                k += 2;
            }
            if (pass == 0) {
                nAdd = k;
                if (!gsAlloc(irowAdd, nAdd) || !gsAlloc(jcolAdd, nAdd)) return fail();
            }
        }
    }
    if (level() >= 1)
        std::printf("nelemAdd (to make the leftmost of last partition to be parent) = %d\n",
                    static_cast<int>(nAdd));

    // 4. The merged pattern: per column its entries, then the added ones,
    // sorted.
    const int64_t nnzNew = nnz + nAdd;
    if (!gsAlloc(ihdNew, n + 2) || !gsAlloc(jnumNew, nnzNew + 1)) return fail();
    {
        for (int j = 1; j <= n + 1; ++j) ihdNew[j] = 0;
        for (int64_t k = 0; k < nAdd; ++k) ++ihdNew[irowAdd[k]];
        int64_t run = 1;
        // ihdNew holds the number of added entries per column and is turned into column starts in
        // place. Own counts 2 and 3 with additions 1 and 0 give the starts 1 and 4 and the end 7.
        for (int j = 1; j <= n; ++j) {
            const int64_t extra = ihdNew[j];
            ihdNew[j] = run;
            run += (ihd[j + 1] - ihd[j]) + extra;
        }
        ihdNew[n + 1] = run;
        for (int j = 1; j <= n; ++j) {
            int64_t at = ihdNew[j];
            for (int64_t q = ihd[j]; q < ihd[j + 1]; ++q) jnumNew[at++] = jnum[q];
        }
        // Fill the added entries behind each column's own.
        for (int j = 1; j <= n; ++j) wk1[j] = static_cast<int>(ihd[j + 1] - ihd[j]);
        // wk1 counts the entries already in a column, at first its own ones, so ihdNew[c] + wk1[c]
        // is the next free place.
        for (int64_t k = 0; k < nAdd; ++k) {
            const int c = irowAdd[k];
            jnumNew[ihdNew[c] + wk1[c]] = jcolAdd[k];
            ++wk1[c];
        }
        // The added entries stand behind the column's own ones and would break an ascending order.
        // With nothing added, the columns are exact copies and keep the order they came in.
        if (nAdd > 0)
            for (int j = 1; j <= n; ++j) std::sort(jnumNew + ihdNew[j], jnumNew + ihdNew[j + 1]);
    }
    // leaf gets its storage here, since its length follows the merged pattern; the first smfct0
    // call was handed a null pointer for it.
    gsFree(leaf);
    if (!gsAlloc(leaf, nnzNew + 2)) return fail();

    // 5. Final tree, postorder (composed into perm/invp) and row counts.
    smfct0(1, n, nnzNew, ihdNew, jnumNew, perm1, invp1, wk1, wk2, wk3, btree, g.parnt, pordr,
           nch, leaf, xleaf, adp, lencol, g.irln, ir);

    // 6.
    gsFree(ihdNew);
    gsFree(jnumNew);
    gsFree(irowAdd);
    gsFree(jcolAdd);
    if (level() >= 1)
        std::printf("nonz(L_nopiv (parallel) )     = %10lld ( %10lld+%-10d )\n",
                    static_cast<long long>(lencol + n), static_cast<long long>(lencol), n);
    gsFree(wk1);
    gsFree(wk2);
    gsFree(wk3);
    gsFree(btree);
    gsFree(nch);
    gsFree(adp);

    // 7. Structure of L.
    g.Lnnz = lencol + n;
    // Lnnz counts the diagonal as well, as lencol covers just the entries below it. The two extra
    // places leave room for 1-based indexing.
    if (!gsAlloc(g.jrln, g.Lnnz + 2)) return fail();
    smfct2(n, nnzNew, g.Lnnz, g.parnt, pordr, xleaf, leaf, g.irln, g.jrln, ir);
    gsFree(pordr);
    gsFree(xleaf);
    gsFree(leaf);

    // 8. Supernode arrays.
    if (!gsAlloc(g.nschd, n + 3) || !gsAlloc(g.nshd, n + 3) || !gsAlloc(g.nsasm, n + 3) ||
        !gsAlloc(nsasd, n + 3) || !gsAlloc(nanum, n + 2) || !gsAlloc(g.nstk, n + 3) ||
        !gsAlloc(isds, n + 3) || !gsAlloc(g.ibrth, n + 2) || !gsAlloc(isj0wk, n + 2) ||
        !gsAlloc(g.indx, n + 2) || !gsAlloc(g.ndstk, n + 3) || !gsAlloc(g.nsnum, g.Lnnz + 2))
        return fail();

    // 9. Brother columns.
    g.brotherFound = setbro(n, g.Lnnz, g.parnt, g.irln, g.jrln, g.ibrth) != 0 ? 1 : 0;
    // The flag and the array go together: without brother columns ibrth is null, and brotherFound
    // tells nfgs97 so through brotherFlag.
    if (g.brotherFound) {
        if (level() >= 2) std::printf("Gs: brother column FOUND.\n");
    } else {
        if (level() >= 2) std::printf("Gs: brother column NOT found. free ibrth\n");
        gsFree(g.ibrth);
    }

    // 10. Supernodes and the work-area bounds.
    MfsymSizes sizes;
    // t + 1 is the first column of the last part in 1-based form. A nonzero ir ends the process
    // rather than returning, because the structure passed in was built a few steps above.
    mfsym(n, level() >= 3 ? 2 : 0, g.Lnnz, g.parnt, g.irln, g.jrln, g.nschd, g.nshd, g.nsnum,
          g.nsasm, nsasd, g.nstk, nanum, isds, g.ndstk, isj0wk, t + 1, sizes, ir);
    if (ir != 0) {
        char line[96];
        std::snprintf(line, sizeof line, "GsSymfac: Impossible. ir(mfsym) = %d.\n", ir);
        impossible(line);
    }
    g.ns = sizes.ns;
    g.mxdst = sizes.mxdst;
    g.mxfa = sizes.mxfa;
    g.namax = sizes.namax;
    g.mxnsp = sizes.mxnsp;
    g.mxns = sizes.mxns;
    // 11.
    if (level() >= 2) {
        std::printf("\nGsSymfac: n = %d ns = %d mxdst = %lld mxfa = %lld namax = %d mxnsp = %d "
                    "mxns = %lld\n",
                    n, g.ns, static_cast<long long>(g.mxdst), static_cast<long long>(g.mxfa),
                    g.namax, g.mxnsp, static_cast<long long>(g.mxns));
        std::printf("d_stack(nopiv)    = %10lld\n", static_cast<long long>(g.mxdst));
    }
    gsFree(nanum);
    gsFree(nsasd);
    gsFree(isds);
    gsFree(isj0wk);

    // 12. Operation counts.
    nsflop(n, g.Lnnz, g.irln, g.opFact, g.opSolve);

    // 13. Compressed structure; the arrays shrink to what they hold.
    nscmpr(n, g.ns, g.nschd, g.irln, g.jrln, g.Lstr);
    // Even a shrinking request can be refused, so it is checked like the others. jrln may move
    // here; pointers into it, such as the p1 row lists, must be taken afterwards.
    if (!gsRealloc(g.nsnum, g.mxns + 2) || !gsRealloc(g.jrln, g.Lstr + 2) ||
        !gsRealloc(g.nstk, static_cast<int64_t>(g.mxnsp) + 2) ||
        !gsRealloc(g.ndstk, static_cast<int64_t>(g.mxnsp) + 2))
        return fail();

    // 14.
    g.diagAddCount = 0;
    g.cnsAddCount = 0;

    // 15, 16. Row kinds.
    if (g.prm.epsadd > 0.0) {
        if (!gsAlloc(g.rstab, n + 1) || !gsAlloc(g.rstabSave, n + 1)) return fail();
        // The sign is the row's kind: positive for the first nprimal unpermuted indices, negative
        // for the rest, and p1RDH picks its repair by it. The array is stored by position, so this
        // has to use invp1 after the postorder has been composed into it. Later additions change
        // the negative entries, and rstabSave lets gs_restore_diagonal undo them.
        for (int i = 1; i <= n; ++i) g.rstab[invp1[i]] = i <= nprimal ? kGsRowMark : -kGsRowMark;
        std::memcpy(g.rstabSave, g.rstab, sizeof(double) * (static_cast<size_t>(n) + 1));
    }
    // 17.
    if (g.prm.scalingFlag != 0 && !gsAlloc(g.dsc, n + 1)) return fail();

    // 18.
    g.mxfact = g.mxstr = g.mxdstk = 0;
    // The three capacities just zeroed are derived anew by buildNflesData from the sizes of this
    // analysis.
    freeWork();
    for (int i = 1; i <= n; ++i) {
        // The caller's arrays are written at the very end, so after a return of 2 they still hold
        // the order that was passed in. After success they include the postorder and must be used
        // in that form.
        perm[i - 1] = perm1[i];
        invp[i - 1] = invp1[i];
    }
    return 0;
}

// ------------------------------------------------------------- nfles mode

int buildNflesData(int n) {
    // Allocates the nfles areas from estimates. A capacity of zero means not yet estimated; a
    // nonzero one, perhaps enlarged by factNfles, is kept, so growth is not lost when the areas
    // are rebuilt. Returns 0, or 2 with the nfles areas released.
    GsState& g = S;
    if (level() >= 3) std::printf("<<build nfles's data>>...");
    freeNfles(g);
    const GsParams& p = g.prm;
    if (g.MXNA == 0) g.MXNA = static_cast<int>(g.namax * p.naIni);
    if (g.MXNLS == 0) g.MXNLS = static_cast<int>(n * p.nlstkIni);
    if (g.MXNPM == 0) g.MXNPM = static_cast<int>(n * p.nprmIni);
    // The matrix values occupy the last Lnnz places of apl and the factor needs room ahead of
    // them. The larger of two estimates wins: with Lnnz = 1000, factorIni = 1.5, margin0 = 800 and
    // marginIni = 1.0 they are 1500 and 1800, so mxfact becomes 1800 and the gap is 800.
    if (g.mxfact == 0) {
        g.mxfact = static_cast<int64_t>(static_cast<double>(g.Lnnz) * p.factorIni);
        nsMaxUpdate(g.ns, g.Lstr, g.Lnnz, g.nschd, g.irln, g.jrln, g.margin0);
        const int64_t withMargin =
            static_cast<int64_t>(static_cast<double>(g.margin0) * p.marginIni) + g.Lnnz;
        if (withMargin > g.mxfact) {
            if (level() >= 2)
                std::printf("\nlencol+marginIni*margin0 = %lld > lencol*factorIni = %lld\n",
                            static_cast<long long>(withMargin),
                            static_cast<long long>(g.mxfact));
            g.mxfact = withMargin;
        }
    }
    if (g.mxstr == 0) g.mxstr = static_cast<int64_t>(static_cast<double>(g.Lstr) * p.strIni);
    // The stack estimate is limited to three times the factor's capacity when mxdst exceeds that.
    // It must hold at least n values in any case, because GsSolve keeps the right-hand side in
    // dstk[1..n].
    if (g.mxdstk == 0) {
        g.mxdstk = g.mxdst <= 3 * g.mxfact
                       ? static_cast<int64_t>(static_cast<double>(g.mxdst) * p.stkIni)
                       : 3 * g.mxfact;
        g.mxdstk = std::max<int64_t>(g.mxdstk, n);
    }
    const int64_t n2 = static_cast<int64_t>(n) + 2;
    // The arrays are indexed from 1, hence lengths one or two above their capacities.
    if (!gsAlloc(g.ifind, static_cast<int64_t>(g.MXNA) + 1) ||
        !gsAlloc(g.ifa, static_cast<int64_t>(g.MXNA) + 2) ||
        !gsAlloc(g.wt1, static_cast<int64_t>(g.MXNA) + 1) ||
        !gsAlloc(g.wt2, static_cast<int64_t>(g.MXNA) + 1) ||
        !gsAlloc(g.jfstk, static_cast<int64_t>(g.MXNLS) + 1) ||
        !gsAlloc(g.ipm1, static_cast<int64_t>(g.MXNPM) + 1) ||
        !gsAlloc(g.ipm2, static_cast<int64_t>(g.MXNPM) + 1) ||
        !gsAlloc(g.nfstk, static_cast<int64_t>(g.mxnsp) + 2) || !gsAlloc(g.iford, n2) ||
        !gsAlloc(g.narem, n2) || !gsAlloc(g.ipmlj, n2) || !gsAlloc(g.ipvt, n2) ||
        !gsAlloc(g.infct, n2) || !gsAlloc(g.ipknd, n2) || !gsAlloc(g.ipmhd, n2) ||
        !gsAlloc(g.iplhd, n2) || !gsAlloc(g.remap, n2) || !gsAlloc(g.solvePos, n2) ||
        !gsAlloc(g.apl, g.mxfact + 1) || !gsAlloc(g.jplnm, g.mxstr + 1) ||
        !gsAlloc(g.dstk, g.mxdstk + 1)) {
        freeNfles(g);
        return 2;
    }
    if (level() >= 3) std::printf("completed.\n");
    return 0;
}

// Makes the data fit the next factorisation and returns the builder's code, 0 or 2. Status 0 goes
// to 2 for a negative u, else to 3; status 1 goes to 2 unless noP1Switch is set; 2 and 3 stay.
// Both GsClearMatrix and GsFact call it. Clearing first matters: the switch from 1 to 2 then
// happens before elements are entered, and GsFact finds nothing left to change.
int nextStatus() {
    GsState& g = S;
    switch (g.factStatus) {
    case 0:
        if (g.prm.u < 0) {
            if (level() >= 1) std::printf("Gs: u = %10.3e, SKIP nfles\n", g.prm.u);
            g.factStatus = 2;
            return buildP1Data(g.n, perm1 + 1);
        }
        g.factStatus = 3;
        return buildNflesData(g.n);
    case 1:
        if (g.noP1Switch) return 0;
        g.factStatus = 2;
        return nflesToP1(g.n, perm1 + 1);
    default:
        return 0;
    }
}

// Prepares the active engine for a new matrix and must run before the first GsSetElem, since
// entering an element adds to what is stored. It also invalidates the factor, so GsSolve refuses
// until GsFact has succeeded again.
int GsClearMatrix(int n, const int* perm) {
    (void)n;
    (void)perm;
    GsState& g = S;
    const int rc = nextStatus();
    if (rc != 0) return rc;
    g.factorValid = 0;
    if (g.factStatus == 2) {
        p1Clear(g.p1data.sz.lenPB, g.p1data.sz.lenLU, g.p1data.PB, g.p1data.L);
        return 0;
    }
    if (g.factStatus == 1 || g.factStatus == 3) {
        // The values go to the end of apl: with mxfact = 1800 and Lnnz = 1000 they take places 801
        // to 1800, and those are zeroed. The start is computed anew at each clear because
        // factNfles may have enlarged mxfact.
        g.marginStart = g.mxfact - g.Lnnz + 1;
        g.marginStartMax = std::max(g.marginStartMax, g.marginStart);
        for (int64_t q = g.marginStart; q <= g.mxfact; ++q) g.apl[q] = 0.0;
        // Sets up indx and ipvt for the lookups of nsAddElem; GsSetElem depends on them, so they
        // must not be changed between clearing and entering.
        nsPointers(g.ns, g.Lstr, g.nschd, g.irln, g.jrln, g.ipvt, g.indx);
        return 0;
    }
    char line[96];
    std::snprintf(line, sizeof line, "Impossible. factStatus = %d at GsClearMatrix (after nextStatus)\n",
                  g.factStatus);
    impossible(line);
}

// Adds one value at a 1-based unpermuted place in the active engine. An index out of range or an n
// that differs from the analysed one gives 10, as does a place outside the p1 structure. The
// ordering used is the kept one, not the argument.
int GsSetElem(int i, int j, double value, int n, const int* invp) {
    (void)invp;
    GsState& g = S;
    if (g.factStatus == 2) {
        if (i < 1 || i > n || j < 1 || j > n || n != g.n) return 10;
        int64_t pos = 0;
        return p1AddElem(i, j, value, g.p1data, pos);
    }
    if (g.factStatus == 1 || g.factStatus == 3) {
        if (i < 1 || i > n || j < 1 || j > n || n != g.n) return 10;
        int ir = 0;
        // The pointer is shifted so that index 1 of the callee falls on apl[marginStart].
        nsAddElem(i, j, value, invp1, g.indx, g.ipvt, g.nschd, g.irln, g.jrln,
                  g.apl + (g.marginStart - 1), ir);
        return ir;
    }
    char line[64];
    std::snprintf(line, sizeof line, "Impossible. factStatus = %d at GsSetElem\n", g.factStatus);
    impossible(line);
}

// Hands the additions recorded for the rows after nprimal to the iterative side, by unpermuted
// index. Old entries are cleared first, so a row that needed nothing this time does not keep a
// former value. Additions to the first nprimal rows are not passed on.
void GsPassRegularisation() {
    GsState& g = S;
    GsDspsiHooks& h = gs_dspsi_hooks();
    if (!g.rstab || !h.itrInitialized || !h.itrInitialized()) return;
    if (h.itrClearDiag) h.itrClearDiag();
    if (!h.itrSetDiag) return;
    for (int i = g.nprimal + 1; i <= g.n; ++i) {
        const double v = g.rstab[invp1[i]];
        // An exact comparison is right here: an untouched entry still holds the very constant that
        // GsSymfac stored.
        if (v != -kGsRowMark) h.itrSetDiag(i, v);
    }
}

namespace {

// Assembles the remaining input, factorises with nfgs97 and turns its code into the solver's own:
// 0, 2 for memory, 20 for a failed column, 30 when the caller must enter the matrix again, 99
// otherwise.
int factNfles(GsState& g, int* ndrnk, int* idrnk) {
    const double t0 = now();
    if (g.prm.scalingFlag != 0 && level() >= 2) std::printf("SCALING PERFORMED BY STMISP\n");
    GsNumericSeams& seams = gs_numeric_seams();
    // The dense-block routine is installed for the stmigs call alone, and the former one is put
    // back before the result is examined.
    const auto savedDense = seams.add_dense_block;
    seams.add_dense_block = GsAddDenseBlockNfles;
    HookSource source;
    double* values = g.apl + (g.marginStart - 1);
    int ir = 0;
    stmigs(g.n, g.ns, g.Lstr, g.Lnnz, g.prm.epsadd, g.rstab, g.prm.scalingFlag, g.prm.epsscl,
           g.dsc, g.nschd, perm1, invp1, g.irln, g.jrln, values, g.indx, g.ipvt, source, ir);
    seams.add_dense_block = savedDense;
    if (ir != 0) impossible("GsFact: Impossible. error in stelmi.\n");
    const double t1 = now();

    // The descriptor borrows the state's arrays and owns nothing. Results such as iplhd, jplnm,
    // infct, ipknd, iford and ipvt therefore land in the state itself, where GsSolve and nflesToP1
    // read them.
    NflesData d;
    d.n = g.n;
    d.ns = g.ns;
    d.lencol = g.Lnnz;
    d.lenns = g.Lstr;
    d.parnt = g.parnt;
    d.brotherFlag = g.brotherFound;
    d.ibrth = g.ibrth;
    d.irln = g.irln;
    d.jrln = g.jrln;
    d.nschd = g.nschd;
    d.nshd = g.nshd;
    d.nsnum = g.nsnum;
    d.nsasm = g.nsasm;
    d.nstk = g.nstk;
    d.ndstk = g.ndstk;
    d.nfstk = g.nfstk;
    d.u = g.prm.u;
    d.eps = g.prm.eps;
    d.epsadd = g.prm.epsadd;
    d.printFlag = level() >= 2 ? 1 : 0;
    d.rstab = g.rstab;
    // Without scaling dsc does not exist, so both pointers keep their defaults.
    if (g.prm.scalingFlag != 0) {
        d.dsc = g.dsc;
        d.perm = perm1;
    }
    d.apl = g.apl;
    d.facCap = g.mxfact;
    // Tells nfgs97 where the matrix values begin: the same shift as in values above, so that the
    // factor and the unread values can share apl.
    d.offset = g.marginStart - 1;
    d.jplnm = g.jplnm;
    d.strCap = g.mxstr;
    d.dstk = g.dstk;
    d.dstkCap = g.mxdstk;
    d.mxna = g.MXNA;
    d.ifind = g.ifind;
    d.ifa = g.ifa;
    d.wt1 = g.wt1;
    d.wt2 = g.wt2;
    d.mxnls = g.MXNLS;
    d.jfstk = g.jfstk;
    d.mxnpm = g.MXNPM;
    d.ipm1 = g.ipm1;
    d.ipm2 = g.ipm2;
    d.ipvt = g.ipvt;
    d.indx = g.indx;
    d.narem = g.narem;
    d.ipknd = g.ipknd;
    d.iford = g.iford;
    d.iplhd = g.iplhd;
    d.infct = g.infct;
    d.ipmhd = g.ipmhd;
    d.ipmlj = g.ipmlj;
    d.remap = g.remap;
    NflesResult res;
    const int err = nfgs97(d, res);
    const double t2 = now();
    g.factTimeTotal += t2 - t0;
    if (level() >= 2) {
        std::printf("time(STMISP) = %7.2f\n", t1 - t0);
        std::printf("time(NFGS97) = %7.2f\n", t2 - t1);
    }
    GsPassRegularisation();
    // The additions on nonlinear rows are forgotten, so the next factorisation does not start from
    // them. This has to follow GsPassRegularisation, which still needs the values. The list is
    // 0-based and rstab is 1-based, hence the + 1.
    if (g.rstab && g.nonlCns)
        for (int k = 0; k < g.nNonlCns; ++k) g.rstab[g.nonlCns[k] + 1] = -kGsRowMark;

    auto resize = [&](const char* what, int64_t from, int64_t to) {
        if (level() >= 2)
            std::printf("RESIZE %s from %10lld to %10lld\n", what, static_cast<long long>(from),
                        static_cast<long long>(to));
    };
    bool ok = true;
    // Codes 11 to 17 name an area that was too small. It is enlarged and the call still ends with
    // 30 further down: the matrix has been partly consumed and a new mxfact moves its place, so
    // the caller starts again at GsClearMatrix.
    switch (err) {
    case 11: {
        const int64_t to = grown(g.mxfact, g.prm.factorRes);
        resize("FACTOR", g.mxfact, to);
        g.mxfact = to;
        ok = gsRealloc(g.apl, g.mxfact + 1);
        break;
    }
    case 12: {
        const int64_t to = grown(g.mxdstk, g.prm.stkRes);
        resize("DSTACK", g.mxdstk, to);
        g.mxdstk = to;
        ok = gsRealloc(g.dstk, g.mxdstk + 1);
        break;
    }
    case 13: {
        const int64_t to = grown(g.mxstr, g.prm.strRes);
        resize("STR", g.mxstr, to);
        g.mxstr = to;
        ok = gsRealloc(g.jplnm, g.mxstr + 1);
        break;
    }
    // The three front and list capacities jump straight to n instead of growing by a factor, so
    // one resize per kind is enough. ifa is freed before gsAlloc because that function drops the
    // old pointer; it comes back zeroed, while the reallocated arrays keep their contents.
    case 14:
        resize("MXNA", g.MXNA, g.n);
        g.MXNA = g.n;
        gsFree(g.ifa);
        ok = gsRealloc(g.ifind, static_cast<int64_t>(g.MXNA) + 1) &&
             gsRealloc(g.wt1, static_cast<int64_t>(g.MXNA) + 1) &&
             gsRealloc(g.wt2, static_cast<int64_t>(g.MXNA) + 1) &&
             gsAlloc(g.ifa, static_cast<int64_t>(g.MXNA) + 2);
        break;
    case 15:
        resize("MXNLS", g.MXNLS, g.n);
        g.MXNLS = g.n;
        ok = gsRealloc(g.jfstk, static_cast<int64_t>(g.MXNLS) + 1);
        break;
    case 16:
        resize("MXNPM", g.MXNPM, g.n);
        g.MXNPM = g.n;
        ok = gsRealloc(g.ipm1, static_cast<int64_t>(g.MXNPM) + 1) &&
             gsRealloc(g.ipm2, static_cast<int64_t>(g.MXNPM) + 1);
        break;
    case 17: {
        const int64_t to = grown(g.mxfact, g.prm.marginRes);
        resize("FACTOR (FOR AELM)", g.mxfact, to);
        g.mxfact = to;
        ok = gsRealloc(g.apl, g.mxfact + 1);
        break;
    }
    default:
        break;
    }
    // When an area could not grow, the largest areas are given back before reporting 2.
    if (!ok) {
        gsFree(g.jplnm);
        gsFree(g.apl);
        gsFree(g.dstk);
        g.factStatus = 3;
        return 2;
    }
    // failCol is a position in the analysis' order; the caller is told the unpermuted 1-based
    // index.
    if (err == 20) {
        *ndrnk = 1;
        idrnk[0] = perm1[res.failCol];
        g.factStatus = 3;
        return 20;
    }
    // The resize codes 11 to 17 end up here as 30, enter the matrix again, while nfgs97's own 30
    // becomes 99.
    if (err != 0) {
        g.factStatus = 3;
        return err == 30 ? 99 : 30;
    }
    *ndrnk = 0;
    if (level() >= 2) {
        std::printf("nonz(L)           = %10lld ( %10lld+%-10d ) / %10lld\n",
                    static_cast<long long>(res.nonzL), static_cast<long long>(res.nonzL - g.n),
                    g.n, static_cast<long long>(g.mxfact));
        std::printf("nonz(Lstr)        = %10lld ( %10lld+%-10d ) / %10lld\n",
                    static_cast<long long>(res.nonzLstr),
                    static_cast<long long>(res.nonzLstr - g.ns), g.ns,
                    static_cast<long long>(g.mxstr));
        std::printf("d_stack           = %10lld                           / %10lld\n",
                    static_cast<long long>(res.dstkPeak), static_cast<long long>(g.mxdstk));
    }
    g.peakFact = std::max(g.peakFact, res.nonzL);
    g.peakStr = std::max(g.peakStr, res.nonzLstr);
    g.peakStk = std::max(g.peakStk, res.dstkPeak);
    g.peakNa = std::max(g.peakNa, res.frontPeak);
    g.peakNls = std::max(g.peakNls, res.nlsPeak);
    g.peakNpm = std::max(g.peakNpm, res.npmPeak);
    // This equals the larger of marginStart and frontEnd + 1. With marginStart = 801 and frontEnd
    // = 900 it is 801 + 100 = 901; a front that ended before the values leaves 801.
    g.peakMargin = std::max(g.peakMargin,
                            g.marginStart + std::max<int64_t>(0, res.frontEnd - g.marginStart + 1));
    g.nflesN = res.N;
    g.twoByTwo = res.twoByTwo;
    // From status 1 the next GsClearMatrix builds p1 from these pivots, unless noP1Switch is set.
    g.factStatus = 1;
    g.factorValid = 1;
    return 0;
}

}  // namespace

// Factorises the entered matrix. A return of 0 allows GsSolve; 2 means out of memory; 30 asks the
// caller to clear and enter the matrix again; 20 and 99 come from factNfles. The size and order
// arguments are ignored in favour of the analysed ones.
int GsFact(int n, const int* perm, const int* invp, int* ndrnk, int* idrnk) {
    (void)n;
    (void)perm;
    (void)invp;
    GsState& g = S;
    if (g.npart > 1) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "GsFact: Impossible. npart = %d: only a single part is factorised\n",
                      g.npart);
        impossible(line);
    }
    g.factorValid = 0;
    // The builders behind nextStatus return just 0 or 2, so testing for 2 covers their failures.
    if (nextStatus() == 2) return 2;
    if (g.factStatus == 2) {
        int err = 0;
        p1Fact(g.n, invp1 + 1, &err, ndrnk, idrnk);
        if (err != 0) {
            if (level() >= 3) std::printf("**REVERT**\n");
            // A refused pivot means the fixed pivot order no longer suits the values. Status 0
            // makes the next GsClearMatrix build nfles, which looks for new pivots.
            // GsPassRegularisation can still run after freeP1Work, because rstab and invp1 belong
            // to the analysis and not to the p1 areas.
            g.factStatus = 0;
            freeP1Work();
            GsPassRegularisation();
            return 30;
        }
        GsPassRegularisation();
        g.factorValid = 1;
        return 0;
    }
    if (g.factStatus == 1 || g.factStatus == 3) return factNfles(g, ndrnk, idrnk);
    char line[64];
    std::snprintf(line, sizeof line, "Impossible. factStatus = %d at GsFact\n", g.factStatus);
    impossible(line);
}

// Solves in place for one right-hand side given in unpermuted order. Returns 99 without touching b
// when there is no valid factor or n differs from the analysed size.
int GsSolve(int n, const int* perm, const int* invp, int ndrnk, const int* idrnk, double* b) {
    (void)perm;
    (void)invp;
    (void)ndrnk;
    (void)idrnk;
    GsState& g = S;
    if (!g.factorValid || n != g.n) return 99;
    const double t0 = now();
    // The factor belongs to the scaled matrix S·A·S, so x = S·(S·A·S)⁻¹·S·b: b is multiplied by
    // the scale factors before the solve and the result once more after it.
    if (g.prm.scalingFlag != 0)
        for (int i = 0; i < n; ++i) b[i] *= g.dsc[i + 1];
    if (g.factStatus == 2) {
        P1Data& p = g.p1data;
        // ip1pm carries b into factor order and back. PBUPD can serve as the vector because
        // finishP1Data gave it at least n places, and sL serves as the gather vector.
        for (int i = 1; i <= n; ++i) p.PBUPD[p.ip1pm[i - 1]] = b[i - 1];
        if (level() >= 3) std::printf("p1Bs invoked.\n");
        p1Solve(p, p.PBUPD, p.sL);
        for (int i = 1; i <= n; ++i) b[i - 1] = p.PBUPD[p.ip1pm[i - 1]];
    } else if (g.factStatus == 1) {
        // Position t of the factor leads through iford, ipvt and perm1 to an unpermuted index. The
        // loop after the solve uses the same chain, so the permutation cancels exactly.
        for (int t = 1; t <= n; ++t) g.dstk[t] = b[perm1[g.ipvt[g.iford[t]]] - 1];
        nflesSolve(g.nflesN, g.infct, n, g.iplhd, g.jplnm, g.apl, g.ipknd, g.dstk, g.solvePos);
        for (int t = 1; t <= n; ++t) b[perm1[g.ipvt[g.iford[t]]] - 1] = g.dstk[t];
    }
    if (g.prm.scalingFlag != 0)
        for (int i = 0; i < n; ++i) b[i] *= g.dsc[i + 1];
    g.solveTimeTotal += now() - t0;
    return 0;
}

// Lends the tail of an existing work area, so the caller must not free it and must be done with it
// before the next factorisation writes there. The first n places stay reserved for the vector of
// GsSolve: sizePBUPD = 500 and n = 300 leave 200. Returns 1 when there is no area or it is too
// short, and the caller then needs its own.
int GsGetDoubleWork(int64_t amount, double** pointer) {
    GsState& g = S;
    if (g.factStatus == 2) {
        const int64_t spare = g.p1data.sizePBUPD - g.n;
        if (level() >= 2)
            std::printf("GsGetDoubleWork: P1 mode amount = %lld sizePBUPD-n = %lld\n",
                        static_cast<long long>(amount), static_cast<long long>(spare));
        if (g.p1data.PBUPD && amount <= spare) {
            *pointer = g.p1data.PBUPD + g.n;
            if (level() >= 2) std::printf("RETURN PBUPD as work\n");
            return 0;
        }
        if (level() >= 2) std::printf("NOT RETURN PBUPD as work\n");
        return 1;
    }
    if (g.factStatus == 1 || g.factStatus == 3) {
        if (level() >= 2)
            std::printf("GsGetDoubleWork: NFLES mode amount = %lld mxdstm-n = %lld\n",
                        static_cast<long long>(amount), static_cast<long long>(g.mxdstk - g.n));
        // dstk is 1-based, so dstk + 1 + n is the first place after the vector and mxdstk - n
        // places follow it.
        if (g.dstk && amount <= g.mxdstk - g.n) {
            *pointer = g.dstk + 1 + g.n;
            if (level() >= 2) std::printf("RETURN dstk as work\n");
            return 0;
        }
        if (level() >= 2) std::printf("NOT RETURN dstk as work\n");
        return 1;
    }
    return 1;
}

// Records the positions of the nonlinear rows for factNfles and decides whether the problem is
// linear. Calling it again replaces the former list; 2 is returned when that list cannot be
// allocated.
int GsSetNonlCns(int offset, int m, const int* isNonlinear, int base, const int* rowMap,
                 const int* invp) {
    GsState& g = S;
    if (g.nonlCns) gsFree(g.nonlCns);
    g.nNonlCns = 0;
    int count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        int k = 0;
        for (int i = 1; i <= m; ++i) {
            if (isNonlinear[i] == 0) continue;
            // rowMap is read behind offset and yields a number that includes offset again. With
            // offset = 4, i = 2 and rowMap[6] = 7 the row is 3; for base = 10 its 0-based position
            // is invp[12] - 1.
            const int r = rowMap[offset + i] - offset;
            if (r < 1) impossible("Bug in GsSetNonlCns irow < 0 \n");
            if (pass == 1) g.nonlCns[k] = invp[base + r - 1] - 1;
            ++k;
        }
        if (pass == 0) {
            count = k;
            if (count > 0 && !gsAlloc(g.nonlCns, count)) return 2;
        }
    }
    g.nNonlCns = count;
    if (level() >= 2) std::printf("Gs: %d/%d row are nonlinear\n", count, m);
    // Element 0 is not one of the rows, but it too must be zero for the problem to count as
    // linear.
    g.linearFlag = (isNonlinear[0] == 0 && count == 0) ? 1 : 0;
    if (level() >= 2)
        std::printf(g.linearFlag ? "Gs: THIS IS LINEAR problem\n"
                                 : "Gs: THIS IS NONLINEAR problem\n");
    if (g.linearFlag) {
        if (level() >= 2) {
            std::printf("Gs.c: THIS IS LINEAR problem, set eps_ (epsm) = -1.0e-50\n");
            std::printf("eps_ = %17.10e\n", g.prm.eps);
        }
        // A linear problem overrides eps with a negative value, which stays until GSPRM sets
        // another. finishP1Data copies eps, so the call has to come before the p1 areas are built
        // to have an effect on them.
        g.prm.eps = -kGsRowMark;
    }
    return 0;
}

// Releases the areas and returns to status 0. The parameters and accumulated times stay, so a new
// GsSymfac runs with the same settings.
int GsFree() {
    GsState& g = S;
    if (level() >= 2) {
        std::printf("## factTimeTotal        = %10.3f\n", g.factTimeTotal);
        std::fflush(stdout);
        std::printf("## setElemTimeTotal     = %10.3f\n", g.setElemTimeTotal);
        std::fflush(stdout);
        std::printf("## scaleTimeTotal       = %10.3f\n", g.scaleTimeTotal);
        std::fflush(stdout);
        std::printf("## solveTimeTotal       = %10.3f\n", g.solveTimeTotal);
        std::fflush(stdout);
        std::printf("## dspsi_solveTimeTotal = %10.3f\n", g.dspsi_solveTimeTotal);
        std::fflush(stdout);
    }
    g.aSetOnce = 0;
    releaseEmiBuffers();
    // The p1 areas go first: releasing them may still write to jrln, which freeAnalysis frees.
    freeP1Areas(g);
    freeNfles(g);
    freeAnalysis(g);
    // Each row shows the analysis' estimate, the capacity and the peak in use. These are plain
    // numbers that outlive the arrays, but they must be printed before the resets below.
    if (level() >= 2) {
        auto line = [](const char* name, long long a, long long b, long long c) {
            std::printf("#INVES %s %10lld %10lld %10lld\n", name, a, b, c);
        };
        line("Lfact", g.Lnnz, g.mxfact, g.peakFact);
        line("Lstr ", g.Lstr, g.mxstr, g.peakStr);
        line("dstk ", g.mxdst, g.mxdstk, g.peakStk);
        line("fa   ", g.namax, g.MXNA, g.peakNa);
        line("nls  ", g.n, g.MXNLS, g.peakNls);
        line("nprm ", g.n, g.MXNPM, g.peakNpm);
        line("margn", g.margin0, g.marginStartMax, g.peakMargin);
    }
    g.factStatus = 0;
    g.factorValid = 0;
    g.mxfact = g.mxstr = g.mxdstk = 0;
    // Zero capacities make the next buildNflesData estimate anew for what may be a problem of
    // another size.
    g.MXNA = g.MXNLS = g.MXNPM = 0;
    g.peakFact = g.peakStr = g.peakStk = g.peakMargin = 0;
    g.peakNa = g.peakNls = g.peakNpm = 0;
    g.n = 0;
    g.noP1Switch = 0;
    if (g.nNonlCns != 0) gsFree(g.nonlCns);
    g.nNonlCns = 0;
    return 0;
}

// GsFree has to run before the assignments: overwriting the state would lose its pointers, and
// releasing the element buffers still needs the hook table.
void gs_reset_for_tests() {
    GsFree();
    gsFree(S.nonlCns);
    S = GsState();
    gs_dspsi_hooks() = GsDspsiHooks();
    failCountdown = -1;
}

// ---------------------------------------------------------------- p1 mode

void GsAddDenseBlockP1(const P1Data& p) {
    // Adds the dense block to the p1 blocks, with the same mapping to unpermuted indices as the
    // nfles version, but 0-based and split into the pivot block and the rows below it.
    GsDspsiHooks& h = gs_dspsi_hooks();
    if (!h.hasAsdDense || !h.getAsdDense || !h.hasAsdDense()) return;
    for (int K = 0; K < p.N; ++K) {
        const int nPB = p.bhd[K + 1] - p.bhd[K];
        const int64_t nRows = p.iLUhd[K + 1] - p.iLUhd[K];
        const int64_t nL = nRows - nPB;
        const int* rows = p.iLU + p.iLUhd[K];
        for (int c = 0; c < nPB; ++c) {
            const int j = p.ip1iv[p.bhd[K] + c];
            // Starting at c fills just the lower triangle of the pivot block. Both blocks are
            // stored by columns, with leading dimensions nPB and nL. With 2 pivot columns and 5
            // rows, c = 1 and q = 4 land in L at topLU[K] + 1·3 + 2, and c = 1 and q = 1 in PB at
            // topPB[K] + 1·2 + 1.
            for (int64_t q = c; q < nRows; ++q) {
                const int i = p.ip1iv[rows[q]];
                const double v = h.getAsdDense(std::max(i, j), std::min(i, j));
                if (v == 0.0) continue;
                if (q < nPB)
                    p.PB[p.topPB[K] + static_cast<int64_t>(c) * nPB + q] += v;
                else
                    p.L[p.topLU[K] + c * nL + (q - nPB)] += v;
            }
        }
    }
}

namespace {

// Steps shared by both builders once iLUhd, iLU, pivSize and the frontal
// sizes exist: amalgamation, partitions, brothers, layout, work areas.
int finishP1Data(GsState& g, bool fromNfles) {
    // Returns 2 at the first failed step and leaves what it has allocated in place; both builders
    // then release everything through freeP1Areas. The order is fixed by the data: each step reads
    // the frontals, boundaries or sizes that the one before it settled.
    P1Data& p = g.p1data;
    const int n = g.n;
    if (!gsAlloc(p.bhd, static_cast<int64_t>(p.N) + 1) || !gsAlloc(p.supnum, n + 1))
        return 2;
    p1BhdFromSizes(p.N, g.p1npiv, p.bhd, p.supnum);
    // Amalgamation rewrites the lists; the analysis' jrln must survive it.
    std::vector<int> keep;
    if (g.iLUisJrln) keep.assign(p.iLU, p.iLU + g.Lstr);
    int newN = p.N;
    amalgSupNode(g.npart, g.partition, p.N, p.bhd, p.supnum, g.p1npiv, p.iLUhd, p.iLU, newN);
    // Merged frontals have new lists, which move to an array of their own. An unchanged count
    // means the shared lists can stay in use, and the saved copy is not needed.
    if (g.iLUisJrln && newN != p.N) {
        int* own = nullptr;
        if (!gsAlloc(own, p.iLUhd[newN] + 1)) return 2;
        std::memcpy(own, p.iLU, sizeof(int) * static_cast<size_t>(p.iLUhd[newN]));
        // p.iLU still points at jrln + 1 here, so this loop puts the saved lists back into the
        // analysis and makes them 1-based again. Switching p.iLU to its own array must therefore
        // come after it.
        for (int64_t q = 0; q < g.Lstr; ++q) p.iLU[q] = keep[q] + 1;
        p.iLU = own;
        g.iLUisJrln = 0;
    }
    p.N = newN;
    // Amalgamation may have changed the number of frontals and their sizes, so the starts and the
    // column-to-frontal map are rebuilt.
    p1BhdFromSizes(p.N, g.p1npiv, p.bhd, p.supnum);
    const int np = g.npart;
    if (np > 2) {
        const int lastSupTop = p.bhd[p.N - 1];
        std::printf("after nfgs97(nflesToP1): lastSupTop = %d, lastPartTop = %d\n", lastSupTop,
                    g.partition[np - 1]);
        // The last part must not begin inside a frontal. If the last frontal starts at column 90
        // and the part at 95, the part is moved back to 90.
        if (lastSupTop < g.partition[np - 1]) {
            std::printf("after nfgs97(nflesToP1): Revise start of last partition\n");
            g.partition[np - 1] = lastSupTop;
        }
    }
    // From here on partition counts frontals instead of columns: p1Fact passes its entries on as
    // frontal numbers, and freeP1Work turns them back into columns.
    genPartition(p.N, n, p.bhd, p.supnum, np, g.partition, p.iLUhd, p.iLU);
    if (!gsAlloc(p.genFrontal, static_cast<int64_t>(p.N) + 1)) return 2;
    genBrotherFrontal(np, g.partition, p.N, p.bhd, p.supnum, g.p1npiv, p.iLUhd, p.iLU,
                      p.genFrontal, p.lenBFront);
    if (fromNfles && level() >= 1) std::printf("lenBFront = %lld\n", static_cast<long long>(p.lenBFront));
    if (!gsAlloc(p.BFront, p.lenBFront) || !gsAlloc(p.BFCol, static_cast<int64_t>(p.N) + 1) ||
        !gsAlloc(p.BFPos, n + 1) || !gsAlloc(p.bhdPartition, n + 1) ||
        !gsAlloc(p.topPB, static_cast<int64_t>(p.N) + 1) ||
        !gsAlloc(p.topLU, static_cast<int64_t>(p.N) + 1))
        return 2;
    // nfles delivers 2×2 pivots in pivSize, which the layout has to respect; a build straight from
    // the analysis uses 1×1 pivots throughout.
    if (fromNfles)
        p1Layout(level() >= 3, n, p.N, p.lenBFront, g.p1npiv, p.iLUhd, p.iLU, p.pivSize, p.bhd,
                 p.bhdPartition, p.supnum, p.genFrontal, p.topPB, p.topLU, p.sz);
    else
        p1LayoutNoPiv(level() >= 3, n, p.N, g.p1npiv, p.lenBFront, p.iLUhd, p.iLU, p.pivSize,
                      p.bhd, p.bhdPartition, p.supnum, p.genFrontal, p.topPB, p.topLU, p.sz);
    gsFree(g.p1npiv);
    // At least n places, even when the updates need fewer, because GsSolve uses PBUPD for its
    // vector.
    p.sizePBUPD = std::max<int64_t>(p.sz.lenPBUPDMax, n);
    const int64_t nK = static_cast<int64_t>(p.sz.nKMax) + 1;
    if (!gsAlloc(p.PB, p.sz.lenPB) || !gsAlloc(p.L, p.sz.lenLU) || !gsAlloc(p.jlhd, nK) ||
        !gsAlloc(p.KtoJ, nK) || !gsAlloc(p.runOff, 2 * nK) || !gsAlloc(p.PBinv, p.sz.lenPBinvMax) ||
        !gsAlloc(p.PBUPD, p.sizePBUPD) || !gsAlloc(p.LUPD, p.sz.lenLUUPDMax) ||
        !gsAlloc(p.updWk, p.sz.lenUpdWkMax) || !gsAlloc(p.sL, std::max<int64_t>(p.sz.lensLUMax, nK)) ||
        !gsAlloc(p.diagP, n + 1) || !gsAlloc(p.diagM, n + 1))
        return 2;
    // One panel per frontal; the kernel block and tolerance settings.
    p1Panels(-1, p.N, p.bhd, p.bhdPartition, p.iLUhd, p.pivSize);
    p1SetCache2(g.prm.cacheSize2);
    // A negative epsadd leaves eps alone in charge; otherwise the larger of the two counts, so
    // epsadd = 1e-12 with eps = 1e-14 gives 1e-12.
    g.p1Tolerance = g.prm.epsadd < 0 ? g.prm.eps : std::max(g.prm.epsadd, g.prm.eps);
    g.p1Eps = g.prm.eps;
    GsDspsiHooks& h = gs_dspsi_hooks();
    // Sets the option that releaseEmiBuffers later withdraws. An error from the hook is reported
    // as 2, like a failed allocation.
    if (h.setEmiOpt) {
        const int both = 3;
        int ierr = 0;
        h.setEmiOpt(&both, &ierr);
        if (ierr != 0) return 2;
    }
    // Positions stored for an earlier layout are void now, so the next p1Fact must not reuse them.
    g.aSetOnce = 0;
    g.p1 = &p;
    return 0;
}

}  // namespace

// Builds p1 straight from the analysis, with its supernodes as frontals and without an nfles run
// before it. Returns 0, or 2 with the p1 areas released and jrln back under the analysis' control.
int buildP1Data(int n, const int* perm) {
    GsState& g = S;
    if (level() >= 3) std::printf("<<build p1's data>>...\n");
    freeP1Areas(g);
    P1Data& p = g.p1data;
    p.n = n;
    auto fail = [&]() {
        freeP1Areas(g);
        return 2;
    };
    if (!gsAlloc(p.ip1pm, n + 1) || !gsAlloc(p.ip1iv, n + 1)) return fail();
    p1Perm(level() >= 3, n, perm, p.ip1pm, p.ip1iv);
    if (!gsAlloc(p.iLUhd, static_cast<int64_t>(g.ns) + 2) || !gsAlloc(p.pivSize, n + 1) ||
        !gsAlloc(g.p1npiv, static_cast<int64_t>(g.ns) + 1))
        return fail();
    // Starts change from 1-based to 0-based: irln[1] = 1 becomes iLUhd[0] = 0, and the extra entry
    // at the end closes the last list.
    for (int k = 0; k <= g.ns; ++k) p.iLUhd[k] = g.irln[k + 1] - 1;
    // The lists are shifted in place to save a second copy, so jrln is 0-based until freeP1Areas
    // or a merge in finishP1Data restores it. iLUisJrln is set right after the loop with no way
    // out between them, so a failure further on undoes the shift exactly once.
    for (int64_t q = 1; q <= g.Lstr; ++q) --g.jrln[q];
    p.iLU = g.jrln + 1;
    g.iLUisJrln = 1;
    p.N = g.ns;
    for (int k = 0; k < g.ns; ++k) g.p1npiv[k] = g.nschd[k + 2] - g.nschd[k + 1];
    if (finishP1Data(g, false) != 0) return fail();
    g.diagAddCount = 0;
    if (level() >= 3) std::printf("completed.\n");
    return 0;
}

// Takes over the pivot order, row lists and pivot sizes of the finished nfles factor. Areas that
// p1 does not need are freed before the new ones are allocated, which keeps the peak low. The
// numeric factor in apl goes as well, so the matrix has to be entered again. The nfles capacities
// survive for a possible return to that engine.
int nflesToP1(int n, const int* perm) {
    GsState& g = S;
    if (level() >= 3) std::printf("<<build p1's data>>...\n");
    freeP1Areas(g);
    gsFree(g.ifind);
    gsFree(g.ifa);
    gsFree(g.nfstk);
    gsFree(g.jfstk);
    gsFree(g.narem);
    gsFree(g.ipmhd);
    gsFree(g.ipmlj);
    gsFree(g.ipm1);
    gsFree(g.ipm2);
    gsFree(g.apl);
    gsFree(g.wt1);
    gsFree(g.wt2);
    gsFree(g.dstk);
    gsFree(g.remap);
    gsFree(g.solvePos);
    P1Data& p = g.p1data;
    p.n = n;
    auto fail = [&]() {
        freeP1Areas(g);
        freeNfles(g);
        return 2;
    };
    if (!gsAlloc(p.ip1pm, n + 1) || !gsAlloc(p.ip1iv, n + 1)) return fail();
    p1PermPiv(level() >= 3, n, perm, g.ipvt, g.iford, p.ip1pm, p.ip1iv);
    // The order is now in ip1pm and ip1iv, so its sources can go before the next allocations.
    gsFree(g.iford);
    gsFree(g.ipvt);
    // The nfles factor's structure: row lists in pivot order, its supernode
    // sizes and pivot kinds, all 0-based.
    const int N = g.nflesN;
    // iplhd is 1-based, so the entry after the last list, less one, is the total length of the
    // lists.
    const int64_t len = g.iplhd[N + 1] - 1;
    if (!gsAlloc(p.iLUhd, static_cast<int64_t>(N) + 2) || !gsAlloc(p.iLU, len + 1) ||
        !gsAlloc(p.pivSize, n + 1) || !gsAlloc(g.p1npiv, static_cast<int64_t>(N) + 1))
        return fail();
    for (int k = 0; k <= N; ++k) p.iLUhd[k] = g.iplhd[k + 1] - 1;
    for (int64_t q = 0; q < len; ++q) p.iLU[q] = g.jplnm[q + 1] - 1;
    for (int i = 0; i < n; ++i) p.pivSize[i] = g.ipknd[i + 1];
    for (int k = 0; k < N; ++k) g.p1npiv[k] = g.infct[k + 1];
    gsFree(g.iplhd);
    gsFree(g.jplnm);
    gsFree(g.ipknd);
    gsFree(g.infct);
    g.iLUisJrln = 0;
    p.N = N;
    if (finishP1Data(g, true) != 0) return fail();
    if (level() >= 3) std::printf("completed.\n");
    return 0;
}

namespace {

// The dump file named by the first word of ".p1dump": a plain name of at
// most 99 bytes; anything else is reported and skipped.
void dumpWhenAsked(const P1Data& p) {
    FILE* f = std::fopen(".p1dump", "r");
    if (!f) return;
    // Room for 100 characters and the terminator. Reading one more than the 99 allowed lets an
    // overlong name be recognised and refused instead of being cut short and used.
    char name[101] = {0};
    const int got = std::fscanf(f, "%100s", name);
    std::fclose(f);
    if (got != 1) return;
    if (std::strlen(name) > 99) {
        std::printf("Gs(p1Fact): the dump file name in .p1dump is 100 bytes or longer; no dump\n");
        return;
    }
    // A slash or a directory name is refused, so the dump lands in the current directory.
    if (std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        std::printf("Gs(p1Fact): the dump file name in .p1dump must be a plain file name: %s; "
                    "no dump\n",
                    name);
        return;
    }
    std::printf("Gs(p1Fact): dumping p1's data to %s...", name);
    std::fflush(stdout);
    if (!p1Dump(name, p)) {
        std::printf("Gs(p1Fact): cannot write %s: %s\n", name, std::strerror(errno));
        return;
    }
    std::printf("compleded.\n");
}

}  // namespace

// Enters the remaining values, scales, dumps on request and factorises. The function itself
// returns 0; the outcome is in err, which is 20 with the refused row in idrnk[0] when a pivot was
// rejected.
int p1Fact(int n, const int* invp, int* err, int* ndrnk, int* idrnk) {
    (void)n;
    GsState& g = S;
    P1Data& p = g.p1data;
    const double t0 = now();
    if (level() >= 3) std::printf("A is set.\n");
    // The first call after a build works in mode 0, later ones in mode 1 and thus with stored
    // positions. rstab goes in as diagonal additions, so what p1RDH added to a constraint row
    // earlier is part of the matrix this time. Without a positive epsadd there are none.
    p1SetA(g.aSetOnce ? 1 : 0, invp, g.prm.epsadd > 0 ? g.rstab : nullptr, p);
    g.aSetOnce = 1;
    const double t1 = now();
    g.setElemTimeTotal += t1 - t0;
    // Scaling has to wait until p1SetA has added the last value, and it comes before the dump,
    // which therefore shows the scaled matrix.
    if (g.prm.scalingFlag != 0) {
        if (level() >= 2) std::printf("SCALING PERFORMED BY p1ScaleA\n");
        p1ScaleA(g.prm.epsscl, p, g.dsc);
    }
    const double t2 = now();
    g.scaleTimeTotal += t2 - t1;
    if (level() >= 2) std::printf("factSerialNum = %d\n", g.factSerialNum);
    g.factSerialNum += 1;
    dumpWhenAsked(p);
    if (level() >= 3) std::printf("p1 invoked.\n");
    g.invp = invp;
    const int np = g.npart;
    // Factorises the frontals of the last part. GsFact lets no more than one part through, so for
    // that caller these are all the frontals.
    const int rc = p1NumFact(g.partition[np - 1], g.partition[np], p);
    const double t3 = now();
    g.factTimeTotal += t3 - t2;
    if (level() >= 2) {
        std::printf("id# %d  time(p1SetA    ) = %7.2f\n", 0, t1 - t0);
        std::printf("id# %d  time(p1        ) = %7.2f\n", 0, t3 - t2);
        std::printf("id# %d  time(p1-comm   ) = %7.2f\n", 0, 0.0);
    }
    *err = 0;
    *ndrnk = 0;
    if (rc != 0) {
        *err = 20;
        *ndrnk = 1;
        // p1RDH or p1RDH2 left the row here as an unpermuted 1-based index when it refused the
        // pivot.
        idrnk[0] = g.failingRow;
    }
    return 0;
}

int freeP1Work() {
    GsState& g = S;
    if (level() >= 3) std::printf("<<freeing p1's work>>...");
    if (level() >= 2) std::printf("### revert Partition to node wise\n");
    // The boundaries must be converted back to columns while bhd still exists, or the next build
    // would take frontal numbers for columns. With bhd = 0, 4, 9 the partition 0, 2 becomes 0, 9.
    if (g.p1data.bhd)
        for (int k = 0; k <= g.npart; ++k) {
            g.partition[k] = g.p1data.bhd[g.partition[k]];
            if (level() >= 2) std::printf("partition[%d] = %d\n", k, g.partition[k]);
        }
    freeP1Areas(g);
    releaseEmiBuffers();
    if (level() >= 3) std::printf("completed.\n");
    return 0;
}

// Accepts, repairs or refuses the 1×1 pivot at factor position k, and returns 1 for a refusal. The
// test is relative to the positive and negative sums that formed the pivot, with a floor of 1:
// epsadd = 1e-10, pivPlus = 500 and pivMinus = -300 give thr = 5e-8. Cancellation between large
// sums thus counts as a small pivot.
int p1RDH(int k, double pivPlus, double pivMinus, double* D, double* Dinv) {
    GsState& g = S;
    const double scl = std::max(std::max(pivPlus, -pivMinus), 1.0);
    const double thr = g.prm.epsadd * scl;
    // The sign is free, since D may be indefinite; just the size counts. With epsadd at zero or
    // below, finite values pass here, so rstab, which does not exist in that case, is not read.
    if (std::fabs(*D) >= thr) {
        *Dinv = 1.0 / *D;
        return 0;
    }
    const int row = g.p1->ip1iv[k];
    const int r = invp1[row];
    const double old = *D;
    // With a negative u nextStatus would lead back to p1 and not to a new pivot search, so a
    // refusal would gain nothing; both kinds of row are repaired in this branch.
    if (g.prm.u < 0) {
        if (g.rstab[r] > 0) {
            // D lies between -thr and thr, so adding 10·thr puts it between 9·thr and 11·thr,
            // clearly positive. The addition is counted but not stored in rstab, so it does not
            // return with the next matrix.
            const double add = 10.0 * thr;
            *D += add;
            *Dinv = 1.0 / *D;
            ++g.diagAddCount;
            if (level() >= 2)
                std::printf("p1RDH(u<0 case): ADD_DIAGONAL  D[%d] = %15.8e (scl=%15.8e) addmdl = "
                            "%10.3g\n",
                            r, old, scl, 10.0 * g.prm.epsadd);
            return 0;
        }
        // Down to min(D, 0) - thr: an accepted pivot keeps |D| >= thr.
        const double add = -(thr + std::max(*D, 0.0));
        // The addition is recorded as well as applied, so that GsPassRegularisation can report it
        // and the next p1SetA enters it. With thr = 1e-8, D = 4e-9 gets -1.4e-8 and ends at -1e-8,
        // while D = -4e-9 gets -1e-8 and ends at -1.4e-8.
        g.rstab[r] += add;
        *D += add;
        *Dinv = 1.0 / *D;
        ++g.cnsAddCount;
        if (level() >= 2)
            std::printf("p1RDH(u<0 case): D[%d] = %15.8e (scl=%15.8e) addsml = %10.3g\n", r, old,
                        scl, add);
        return 0;
    }
    if (level() >= 2)
        std::printf("#inves# piv_plus = %17.10e, piv_minus = %17.10e\n", pivPlus, pivMinus);
    // Constraint rows get the same downward repair when nfles is available; the sign of rstab
    // stays negative, so the row keeps its kind.
    if (g.rstab[r] < 0) {
        const double add = -(thr + std::max(*D, 0.0));
        if (level() >= 2)
            std::printf("p1RDH( at Cns addCsFlag = %lld) : D[%d] = %15.8e (scl=%15.8e) addsml = "
                        "%10.3g\n",
                        g.cnsAddCount, r, old, scl, add);
        g.rstab[r] += add;
        ++g.cnsAddCount;
        *D += add;
        *Dinv = 1.0 / *D;
        return 0;
    }
    // Other rows are repaired just for linear problems, and for a limited number of times. The
    // count is compared before it is raised, so a limit of 5 admits six additions (counts 0 to 5)
    // before the refusal below.
    if (g.linearFlag == 1 && g.diagAddCount <= g.addDgCrit) {
        const double add = 10.0 * thr;
        if (level() >= 2)
            std::printf("p1RDH( at Hess addDgCrit = %d): D[%d] = %15.8e (scl=%15.8e) addmdl = "
                        "%10.3g\n",
                        g.addDgCrit, r, old, scl, add);
        *D += add;
        ++g.diagAddCount;
        *Dinv = 1.0 / *D;
        return 0;
    }
    if (level() >= 2)
        std::printf("p1RDH: D[%d] = %15.8e (scl=%15.8e) force re-factorization\n", r, old, scl);
    // The refusal makes p1Fact report this row and GsFact fall back to status 0. The additions
    // counted so far belong to the abandoned factor, so the count starts again.
    g.failingRow = row;
    g.diagAddCount = 0;
    return 1;
}

// Inverts a symmetric 2×2 pivot or refuses it with 1; unlike p1RDH it makes no repair. For d11 =
// 0, d21 = 2, d22 = 1 the determinant is -4 and the inverse is -0.25, 0.5, 0. A zero on the
// diagonal is thus acceptable as long as the determinant is large enough.
int p1RDH2(int k, double d11, double d21, double d22, double max1, double min1, double max2,
           double min2, double* inv11, double* inv21, double* inv22) {
    GsState& g = S;
    const double det = d11 * d22 - d21 * d21;
    const double s1 = std::max(std::max(max1, -min1), 1.0);
    const double s2 = std::max(std::max(max2, -min2), 1.0);
    // The determinant is a product of two entries, so its threshold takes the scales of both
    // columns, each at least 1.
    const double thr2 = g.prm.epsadd * s1 * s2;
    // Stored before the test, also for pivots that pass; p1Fact reads it just after a refusal.
    // Without p1 data the 1-based position stands in for the row.
    g.failingRow = g.p1 ? g.p1->ip1iv[k] : k + 1;
    if (std::fabs(det) >= thr2) {
        *inv11 = d22 / det;
        *inv21 = -d21 / det;
        *inv22 = d11 / det;
        return 0;
    }
    if (level() >= 2) {
        std::printf("p1RDH2: D = %15.8e %15.8e \n", d11, d21);
        std::printf("p1RDH2:     %15.8e %15.8e   det = %15.8e epsadd_p2 = %15.8e\n", d21, d22,
                    det, thr2);
        std::printf("p1RDH2:  force re-factorization\n");
    }
    return 1;
}
