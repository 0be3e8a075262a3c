/*
 * Solves symmetric saddle-point systems by eliminating the sparse columns through their diagonals
 * and giving the smaller reduced matrix to the gs solver. preSolve_dspsi sorts the pattern into
 * blocks and has the reduced matrix ordered and analysed, factorize_dspsi lets the solver pull
 * values through the EMIAIJ stream, and solve_spsi eliminates, solves and substitutes back.
 * Conjugate gradients can run on top, with solve_spsi as preconditioner. DSPSL selects the step by
 * job number: structure first, then values, then solves. The state lives in the single object S,
 * so one matrix is held at a time.
 */
#include "sparse/dspsi.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "kelvo/gn_matrix.h"
#include "prep/inisol.h"
#include "prep/work_area.h"
#include "runtime/run_info.h"
#include "sparse/dense_part.h"
#include "sparse/dense_vector.h"
#include "sparse/dspsi_store.h"
#include "sparse/dspsl_settings.h"
#include "sparse/gs_solver.h"
#include "sparse/orderings.h"

namespace {

double now() {
    float t = 0.0f;
    elapsed_seconds(&t);
    return t;
}

int level() { return dspsi_output_level; }

[[noreturn]] void die() {
    std::fflush(stdout);
    std::exit(1);
}

// One block of A stored by sparse column: column j (0-based) has its rows in
// inum[jhd[j]..jhd[j+1]-1], 0-based within the block, and its values at the same places of elem.
// The first nve[j] entries may change from one factorisation to the next; the rest are constant.
// With nelem 0 the row and value arrays stay empty, so loops over a pack test nelem first.
struct Pack {
    int nelem = 0;
    int rows = 0;
    std::vector<int> jhd, inum, nve;
    int totalVar = 0;
    std::vector<double> elem;
};

// Ordering of the reduced matrix of order N, and the rank defects of the last factorisation in
// idrnk[0..ndrnk-1]. strSet becomes 1 only when dsls0 has gone through; dsls1 and dsls2 refuse to
// work before that.
struct Dsls {
    int N = 0;
    int strSet = 0;
    std::vector<int> perm, invp, idrnk;
    int ndrnk = 0;
};

// Operator and counters of the conjugate gradient path. d has n+m entries and the recorded
// elements use the caller's 1-based indices. itSolve, mpSolve and psSolve restart with each
// itrSolve and are then added to the totals, which restart in itrInit. iwork and dwork are
// borrowed.
struct Itr {
    int init = 0;
    std::vector<double> d;
    std::vector<int> ri, rj;
    std::vector<double> ra;
    long long count = 0, errors = 0, iterations = 0, matprod = 0, precsolve = 0;
    long long itSolve = 0, mpSolve = 0, psSolve = 0;
    int* iwork = nullptr;
    double* dwork = nullptr;
};

struct State {
    // Handles into the gn_Matrix store, -1 while nothing is created.
    int mAss = -1, mAds = -1, mAdd = -1, mBss = -1, mBds = -1, mBdd = -1;
    // 1-based. During value entry D[1..ns] sums the pivots of the sparse columns; setB then
    // replaces them by their inverses, which is the form solve_spsi expects.
    std::vector<double> D;
    Pack ass, ads;
    // -1: the packs have no value arrays. 0: the next entry must bring all values. 1: the constant
    // values are in place and only the changing ones are cleared and entered again.
    int packState = -1;
    // 1 from job 5 until factorize_dspsi ends, while values arrive singly through DSPAIJ; the
    // factorisation must then not clear them.
    int dspaijMode = 0;
    std::vector<double> asdDense;
    int asdCount = 0, dcolCount = 0;
    int64_t fixedPairs = 0, varPairs = 0;
    int bssOrder = 0, bssCount = 0, bssDiag = 0, bssDiagDense = 0;
    std::vector<int> distCode, distPtr;
    int factCounter = 0, solverFailureCount = 0;
    double uCur = 0.01, uSaved = 0.01;
    // Element list of the running factorisation.
    int nel = 0;
    const int* I = nullptr;
    const int* J = nullptr;
    const double* A = nullptr;
    int fullEntry = 1;
    // Stream.
    int phase = -1;
    // Place of the EMIAIJ stream between two calls: c0 in the element list, col, p and q among the
    // pairs of an Ass column, k1 the running number of constant pairs, r and s in the dense-row
    // blocks. lastPos is the table slot of the element handed out last, for EMISET.
    int64_t c0 = 0;
    int col = 0, p = 0, q = 0;
    int64_t k1 = 0;
    int r = 0, s = 0;
    int64_t lastPos = -1;
    // Bit 1 stands for the table bssPnt and bit 2 for bdsPnt. emiReq is what was asked for;
    // emiStatus is what a complete stream has had the chance to fill.
    int emiReq = 0, emiStatus = 0;
    std::vector<int64_t> bssPnt, bdsPnt;
    std::vector<double> solveWork;
    // Structure entry buffers.
    int bn = 0, bm = 0, bnelm = 0, bcount = 0;
    std::vector<int> bi, bj, bc;
    int buffers = 0;
    // Dump.
    FILE* dump = nullptr;
    // 0: nothing written, 1: structure, 2: elements, 3: right side written and file closed. Each
    // stage requires the one before it, so one structure set-up dumps at most one system.
    int dumpState = 0;
    int dumpValues = 0;
    Dsls dsls;
    Itr itr;
    int linearSolverType = 1;
    // Caller's index of the first sparse column whose pivot was zero in the
    // running factorisation (0: none); reported as the rank defect.
    int zeroPivot = 0;
};

State S;

double* bds() { return S.mBds >= 0 ? getdenseAij(S.mBds) : nullptr; }
double* bdd() { return S.mBdd >= 0 ? getdenseAij(S.mBdd) : nullptr; }

void bindHooks() {
    GsDspsiHooks& h = gs_dspsi_hooks();
    h.emiaij = EMIAIJ;
    h.emiset = EMISET;
    h.setEmiOpt = setEmiOpt;
    h.hasAsdDense = hasAsdDense;
    h.getAsdDense = getAsdDense;
    h.itrInitialized = itrInitialized;
    h.itrClearDiag = itrClearDiag;
    h.itrSetDiag = itrSetDiag;
}

void closeDump() {
    if (S.dump) std::fclose(S.dump);
    S.dump = nullptr;
}

void dumpStructure(int n, int m, int nelm, const int* irow, const int* jcol, const int* icnst) {
    closeDump();
    S.dumpState = 0;
    if (dspsl_settings().dumpswitch == 0) return;
    S.dump = std::fopen("dspsi.matrix", "w");
    if (!S.dump) {
        std::printf("cannot open \"dspsi.matrix\": dump switched off\n");
        dspsl_settings().dumpswitch = 0;
        return;
    }
    std::fprintf(S.dump, "%10d %10d %10d\n", n, m, nelm);
    for (int k = 0; k < nelm; ++k)
        std::fprintf(S.dump, "%10d %10d %10d\n", irow[k], jcol[k], icnst[k]);
    std::printf("dumped structure into \"dspsi.matrix\"\n");
    S.dumpState = 1;
}

// A positive switch k picks the k-th factorisation after preSolve_dspsi, which sets factCounter to
// 1. With -1 the first one is taken, and the others are passed over because dumpState has then
// left 1.
bool dumpThis() {
    const int sw = dspsl_settings().dumpswitch;
    return (sw == S.factCounter || sw == -1) && S.dumpState == 1 && S.dump;
}

// Clears the values before a new numeric entry.
int clearValues() {
    const DspsiOrder& o = dspsi_order();
    for (Pack* pk : {&S.ass, &S.ads}) {
        if (pk->elem.empty()) continue;
        // Only the leading nve entries are zeroed once the constants are in place: a column at
        // places 10 to 14 with nve 2 loses 10 and 11 and keeps 12 to 14.
        if (S.packState == 1) {
            for (int j = 0; j < o.ns; ++j)
                std::fill(pk->elem.begin() + pk->jhd[j], pk->elem.begin() + pk->jhd[j] + pk->nve[j],
                          0.0);
        } else {
            std::fill(pk->elem.begin(), pk->elem.end(), 0.0);
        }
    }
    // D is cleared whole even when constants are kept, because setB has inverted it in place; all
    // pivots have to be summed afresh.
    std::fill(S.D.begin(), S.D.end(), 0.0);
    if (double* p = bdd()) std::fill(p, p + static_cast<size_t>(o.md) * o.md, 0.0);
    std::fill(S.asdDense.begin(), S.asdDense.end(), 0.0);
    return dsls8();
}

// Allocates the value arrays once per structure. On failure both are released and packState stays
// -1, so a later call can try again.
int allocValues() {
    if (S.packState != -1) return 0;
    try {
        S.ass.elem.assign(S.ass.nelem, 0.0);
        S.ads.elem.assign(S.ads.nelem, 0.0);
    } catch (const std::bad_alloc&) {
        S.ass.elem = std::vector<double>();
        S.ads.elem = std::vector<double>();
        return 2;
    }
    S.packState = 0;
    return 0;
}

// Adds a value with dspsi positions p, q that falls into D or a pack.
// Answers 1 when it was absorbed, 0 when it belongs to the reduced matrix.
int addSparsePart(int p, int q, double a, int full, int* missing) {
    const DspsiOrder& o = dspsi_order();
    // Positions run over sparse columns 1..ns, dense columns up to n, sparse rows up to n+ms and
    // dense rows up to n+m. With ns = 5, n = 7 and ms = 3, the pair (2, 9) is column 2, row 2 of
    // Ass, and (2, 11) is column 2, row 1 of Ads.
    const int lo = std::min(p, q), hi = std::max(p, q);
    if (lo <= o.ns) {
        if (hi <= o.ns) {
            S.D[hi] += a;
        } else if (hi <= o.n) {
            std::fprintf(stderr, "add_elementToPack: j = %d ( m = %d ) \n", 0, o.ms);
            die();
        } else if (hi <= o.n + o.ms) {
            // A full entry has to find a place for each value and reports a miss. Later entries
            // search the changing places alone: a constant element is then not found, which is no
            // error, and its value from the full entry stays.
            if (full || S.ass.nve[lo - 1] > 0)
                if (add_elementToPack(full, lo, hi - o.n, a, 0) < 0 && full) *missing = 1;
        } else {
            if (full || S.ads.nve[lo - 1] > 0)
                if (add_elementToPack(full, lo, hi - o.n - o.ms, a, 1) < 0 && full) *missing = 1;
        }
        return 1;
    }
    if (lo > o.n + o.ms) {
        const int d = lo - o.n - o.ms;
        if (lo != hi) {
            *missing = 1;
            return 1;
        }
        // The diagonal of a dense row is summed directly in the square block, from which setB
        // later subtracts. With md = 3, d = 2 falls on index 1*3 + 1 = 4.
        bdd()[static_cast<size_t>(d - 1) * o.md + (d - 1)] += a;
        return 1;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- dsls layer

int dsls0(int nd, int ms, int md, int bssOrder, int bssCount, int mBss, int mAdd, int mBds,
          int mBdd) {
    (void)mBds;
    (void)mBdd;
    const DspslSettings& st = dspsl_settings();
    const double t0 = now();
    if (level() >= 3) std::printf("---  enter   dsls0 ---\n");
    if (st.solverType != 1 && st.solverType != 2) {
        std::printf("dsls0: Impossible. Unknown solverType_(%d)\n", st.solverType);
        die();
    }
    if (st.orderingPackageType < 0 || st.orderingPackageType > 2) {
        std::printf("dsls0: Impossible. Unknown orderingPackageType_(%d)\n", st.orderingPackageType);
        die();
    }
    const int addCount = mAdd >= 0 ? gn_Matrix_elementCount(mAdd) : 0;
    // The dense-row blocks count in full, the md by md square with both triangles. With md = 2 and
    // ms = 3 they contribute 6 + 4 = 10 elements.
    const int64_t nelemLower = static_cast<int64_t>(bssCount) + addCount +
                               static_cast<int64_t>(md) * ms + static_cast<int64_t>(md) * md;
    const int N = bssOrder + md;
    Dsls& L = S.dsls;
    try {
        std::vector<int> ir(static_cast<size_t>(std::max<int64_t>(nelemLower, 1)));
        std::vector<int> jc(ir.size());
        int64_t ie = 0;
        for (int i = 1; i <= bssOrder; ++i)
            for (int c = gn_Matrix_firstInRow(mBss, i); c != 0; c = gn_Matrix_nextInRow(mBss, i)) {
                ir[ie] = i, jc[ie] = c, ++ie;
            }
        // Add is stored with the dense columns as its rows, so each entry is turned round here;
        // row nd+ms+d always lies below column c, as a lower-triangle list needs.
        for (int c = 1; c <= nd && mAdd >= 0; ++c)
            for (int d = gn_Matrix_firstInRow(mAdd, c); d != 0; d = gn_Matrix_nextInRow(mAdd, c)) {
                ir[ie] = nd + ms + d, jc[ie] = c, ++ie;
            }
        // EMIAIJ hands out the whole Bds block and the lower triangle of Bdd, zeros included, so
        // the pattern given to the analysis must contain them all.
        for (int r = 1; r <= md; ++r) {
            for (int s = 1; s <= ms; ++s) ir[ie] = nd + ms + r, jc[ie] = nd + s, ++ie;
            for (int c = 1; c <= md; ++c) ir[ie] = nd + ms + r, jc[ie] = nd + ms + c, ++ie;
        }
        if (ie != nelemLower)
            std::fprintf(stderr, "Impossible. nelemLower = %lld, ie = %lld\n",
                         static_cast<long long>(nelemLower), static_cast<long long>(ie));
        std::vector<int64_t> xadj(static_cast<size_t>(N) + 2);
        std::vector<int> adj(static_cast<size_t>(std::max<int64_t>(ie, 0) * 2 + N + 2));
        int64_t size = 0;
        lowerAdjacency(N, ie, ir.data(), jc.data(), xadj.data(), adj.data(), size);
        ir = std::vector<int>();
        jc = std::vector<int>();
        std::vector<int64_t> work(static_cast<size_t>(N) + 2);
        symAdjacency(N, xadj.data(), adj.data(), work.data());
        // Orderings fill arrays of N + 1 with [0] unused.
        std::vector<int> perm1(static_cast<size_t>(N) + 1, 0), invp1(perm1.size(), 0);
        std::vector<int> partition(static_cast<size_t>(N) + 2, 0);
        int npart = 1;
        partition[0] = 0, partition[1] = N;
        const int64_t nadj = xadj[N + 1] - 1;
        const double tOrd = now();
        if (st.orderingPackageType == 2) {
            // Positions a sparse column meets get a diagonal for sure.
            std::vector<int> diagExist(static_cast<size_t>(N), 0);
            for (int c = 0; c < nd; ++c) diagExist[c] = 1;
            const DspsiOrder& o = dspsi_order();
            // Eliminating a sparse column multiplies each of its entries by itself, and that
            // product falls on the diagonal of the entry's row. inum is 0-based: nd = 4 and inum 2
            // mark index 6, which is reduced position 7.
            for (int k = 0; k < S.ass.nelem; ++k) diagExist[nd + S.ass.inum[k]] = 1;
            for (int k = 0; k < S.ads.nelem; ++k) diagExist[nd + o.ms + S.ads.inum[k]] = 1;
            sepOrder(10, N, nadj, xadj.data(), adj.data(), diagExist.data(), perm1.data(),
                     invp1.data(), npart, partition.data());
        } else if (st.orderingPackageType == 0) {
            if (N > 0 && mmdOrder(N, nadj, xadj.data(), adj.data(), perm1.data(), invp1.data()) != 0)
                return 2;
        } else {
            for (int k = 1; k <= N; ++k) perm1[k] = invp1[k] = k;
        }
        const double ordTime = now() - tOrd;
        const int mode = st.solverType == 1 ? 1 : 0;
        // The analysis reads 0-based arrays with 1-based values and keeps
        // a pointer to invp: these two stay put until dsls3.
        L.perm.assign(perm1.begin() + 1, perm1.end());
        L.invp.assign(invp1.begin() + 1, invp1.end());
        const int rc = GsSymfac(mode, N, nadj, nd, xadj.data() + 1, adj.data() + 1, L.perm.data(),
                                L.invp.data(), npart, partition.data());
        if (rc == 2) return 2;
        L.N = N;
        L.ndrnk = 0;
        L.idrnk.assign(static_cast<size_t>(N) + 1, 0);
        if (level() >= 3) std::printf("--- complete dsls0 ---\n");
        L.strSet = 1;
        const double total = now() - t0;
        if (level() >= 1)
            std::printf("time(prep)        = %10.3f (ordering %10.3f others %10.3f)\n", total,
                        ordTime, total - ordTime);
        return rc;
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

// Runs the numeric factorisation on the analysis kept by dsls0 and renews the list of rank
// defects. The values are not arguments: the solver draws them through the bound hooks, so the
// caller must have set the element list and restarted the stream. Answers 99 when there is no
// analysis.
int dsls1() {
    Dsls& L = S.dsls;
    const int st = dspsl_settings().solverType;
    if (st != 1 && st != 2) {
        std::printf("dsls1: Impossible. Unknown solverType_(%d)\n", st);
        die();
    }
    if (!L.strSet) {
        // Nothing to factorise: the gs solver holds no analysis.
        std::printf("dsls1: Impossible. strSet = %d\n", L.strSet);
        return 99;
    }
    L.ndrnk = 0;
    const int rc = GsFact(L.N, L.perm.data(), L.invp.data(), &L.ndrnk, L.idrnk.data());
    if (level() >= 2 && L.ndrnk != 0) {
        std::printf("dsls1: Rank defect. ndrnk = %d\n", L.ndrnk);
        for (int k = 0; k < L.ndrnk; ++k) std::printf("at: %d\n", L.idrnk[k]);
    }
    return rc;
}

// Solves with the reduced matrix in place: b holds N values from index 0 in the reduced numbering,
// first as right side and on return as solution.
int dsls2(double* b) {
    Dsls& L = S.dsls;
    if (!L.strSet) {
        std::fflush(stdout);
        std::fprintf(stderr, "dsls2: structure is not set.\n");
        std::exit(1);
    }
    const int st = dspsl_settings().solverType;
    if (st != 1 && st != 2) {
        std::printf("dsls2: Impossible. Unknown solverType_(%d)\n", st);
        die();
    }
    const double t0 = now();
    const int rc = GsSolve(L.N, L.perm.data(), L.invp.data(), L.ndrnk, L.idrnk.data(), b);
    if (level() >= 3) std::printf("time for DSLSPC : %10.3f\n", now() - t0);
    return rc;
}

// The solver keeps a pointer into invp, so the ordering may go only together with the solver's own
// storage; no solve or factorisation can follow until dsls0 has run again.
int dsls3() {
    const int st = dspsl_settings().solverType;
    if (st != 1 && st != 2) {
        std::printf("dsls3: Impossible. Internal error, solverType = %d\n", st);
        die();
    }
    Dsls& L = S.dsls;
    L.strSet = 0;
    L.idrnk = std::vector<int>();
    L.perm = std::vector<int>();
    L.invp = std::vector<int>();
    L.ndrnk = 0;
    L.N = 0;
    GsFree();
    return 0;
}

// count is the room in list on entry and the number stored on return, while ndrnk gives the full
// number of defects. With 2 defects, room for 5 returns 2 entries and room for 1 returns 1. The
// indices are reduced positions.
int dsls5(int* count, int* list, int* ndrnk) {
    *ndrnk = S.dsls.ndrnk;
    if (*count > *ndrnk) *count = *ndrnk;
    for (int k = 0; k < *count; ++k) list[k] = S.dsls.idrnk[k];
    return 0;
}

// Needs the ordering from dsls0, so it can be called only after the structure set-up.
int dsls6(int n, int m, const int* marks, int nd, const int* invp) {
    const int st = dspsl_settings().solverType;
    if (st != 1 && st != 2) {
        std::fprintf(stderr, "dsls6:Unknown solverType(%d) \n", st);
        return 1;
    }
    return GsSetNonlCns(n, m, marks, nd, invp, S.dsls.invp.data());
}

// Only solver type 2 lends work space. Type 1 answers 1 without a message, which solve_spsi takes
// as the sign to allocate its own buffer.
int dsls7(int64_t amount, double** pointer) {
    const int st = dspsl_settings().solverType;
    if (st == 2) return GsGetDoubleWork(amount, pointer) == 0 && *pointer ? 0 : 1;
    if (st != 1) std::fprintf(stderr, "dsls7:Unknown solverType(%d) \n", st);
    return 1;
}

// Without an analysis there are no matrix values to clear, and the answer is 0.
int dsls8() {
    const int st = dspsl_settings().solverType;
    if (st != 1 && st != 2) {
        std::fprintf(stderr, "dsls8:Unknown solverType(%d) \n", st);
        return 1;
    }
    if (!S.dsls.strSet) return 0;
    return GsClearMatrix(S.dsls.N, S.dsls.perm.data());
}

int dsls9(int i, int j, double value) {
    const int st = dspsl_settings().solverType;
    if (st != 1 && st != 2) {
        std::fprintf(stderr, "dsls9:Unknown solverType(%d) \n", st);
        return 1;
    }
    return GsSetElem(i, j, value, S.dsls.N, S.dsls.invp.data());
}

// ---------------------------------------------------------------- store

int setA(int nelm, const int* irow, const int* jcol, const int* icnst) {
    const DspsiOrder& o = dspsi_order();
    const int ns = o.ns, n = o.n, ms = o.ms, m = o.m;
    for (int mm : {S.mAss, S.mAds, S.mAdd, S.mBss, S.mBdd}) Clear_Matrix(1, mm);
    S.asdCount = S.dcolCount = 0;
    int maxBss = -1;
    // Each element is placed by the smaller and larger of its two positions. For entries of Ass
    // (code 5) and Ads (code 4) the element number in the store is remembered, so that buildPack
    // can tell later which caller elements fall on which place.
    for (int k = 0; k < nelm; ++k) {
        S.distCode[k] = 0;
        S.distPtr[k] = -1;
        if (icnst[k] == 2) continue;
        const int i = irow[k], j = jcol[k];
        bool bad = i < 1 || j < 1 || i > n + m || j > n + m;
        int lo = 0, hi = 0;
        if (!bad) {
            lo = std::min(o.invp[i], o.invp[j]);
            hi = std::max(o.invp[i], o.invp[j]);
        }
        if (!bad && lo <= ns) {
            if (hi <= ns) {
                // The sparse columns are eliminated one by one through a single pivot each, which
                // is valid only if no element couples two of them.
                if (lo != hi) {
                    std::fprintf(stderr,
                                 "setA i = %d, j = %d on D impossible. Check partition routine.\n",
                                 hi, lo);
                    die();
                }
            } else if (hi <= n) {
                bad = true;
            } else if (hi <= n + ms) {
                S.distCode[k] = 5;
                S.distPtr[k] = gn_Matrix_addElement(S.mAss, lo, hi - n, 0.0);
            } else {
                S.distCode[k] = 4;
                S.distPtr[k] = gn_Matrix_addElement(S.mAds, lo, hi - n - ms, 0.0);
            }
        } else if (!bad && lo <= n) {
            if (hi <= n + ms) {
                const int e = gn_Matrix_addElement(S.mBss, hi - ns, lo - ns, 0.0);
                // Only a number above the highest so far is counted, so a repeated position that
                // comes back with its old number does not count twice. The two counters separate
                // dense column against dense column from sparse row against dense column.
                if (e > maxBss) {
                    maxBss = e;
                    if (hi <= n) ++S.dcolCount; else ++S.asdCount;
                }
            } else {
                gn_Matrix_addElement(S.mAdd, lo - ns, hi - n - ms, 0.0);
            }
        } else if (!bad) {
            // Between rows only diagonal elements are accepted; anything else is refused with 21.
            if (lo != hi) bad = true;
            else if (lo <= n + ms) gn_Matrix_addElement(S.mBss, lo - ns, lo - ns, 0.0);
            else gn_Matrix_addElement(S.mBdd, lo - n - ms, lo - n - ms, 0.0);
        }
        if (bad) {
            if (level() >= 2) std::printf("setA: invalid element i = %d j = %d \n", hi, lo);
            return 21;
        }
    }
    return 0;
}

namespace {

// Copies one stored block into a pack in column order, then moves the changing entries of each
// column to its front. It depends on the distribution left by setA and on the code array still
// being the one setA read.
int buildPack(Pack& pk, int mat, int rows, int code, const char* name, int nelm,
              const int* icnst) {
    const int ns = dspsi_order().ns;
    pk = Pack();
    pk.rows = rows;
    pk.jhd.assign(static_cast<size_t>(ns) + 1, 0);
    pk.nve.assign(static_cast<size_t>(ns), 0);
    const int count = gn_Matrix_elementCount(mat);
    if (count == 0) return 0;
    pk.nelem = count;
    pk.inum.assign(count, 0);
    // Translates an element number of the store into its place in the pack.
    std::vector<int> where(count, -1);
    int lp = 0;
    for (int j = 1; j <= ns; ++j) {
        pk.jhd[j - 1] = lp;
        for (int r = gn_Matrix_firstInRow(mat, j); r != 0; r = gn_Matrix_nextInRow(mat, j)) {
            pk.inum[lp] = r - 1;
            where[gn_Matrix_currentElement()] = lp;
            ++lp;
        }
    }
    pk.jhd[ns] = lp;
    if (lp != count) {
        std::fprintf(stderr, "%s: Impossible. nelem%s = %d, lp = %d.\n", name,
                     code == 5 ? "Ass" : "Ads", count, lp);
        die();
    }
    // A place is changing as soon as one caller element on it has a code below 1. A constant
    // element sharing that place is then cleared and summed again with it, so the total stays
    // right.
    std::vector<char> var(count, 0);
    for (int k = 0; k < nelm; ++k)
        if (S.distCode[k] == code && icnst[k] < 1) var[where[S.distPtr[k]]] = 1;
    std::vector<int> tmp(count);
    for (int j = 0; j < ns; ++j) {
        // Changing entries fill the column from the front and constant ones from the back, so the
        // rows end up unsorted. Rows 1, 4, 6, 9 with 4 and 9 changing become 4, 9, 6, 1, and nve
        // is 2.
        int front = pk.jhd[j], back = pk.jhd[j + 1] - 1;
        for (int t = pk.jhd[j]; t < pk.jhd[j + 1]; ++t) {
            if (var[t]) tmp[front++] = pk.inum[t];
            else tmp[back--] = pk.inum[t];
        }
        pk.nve[j] = front - pk.jhd[j];
        pk.totalVar += pk.nve[j];
    }
    pk.inum = tmp;
    return 0;
}

// The caller's element codes and their number, set by preSolve_dspsi just before the packs are
// built. The array is borrowed for that call only.
const int* g_icnst = nullptr;
int g_nelm = 0;

}  // namespace

int setAssPack() {
    try {
        return buildPack(S.ass, S.mAss, dspsi_order().ms, 5, "setAssPack", g_nelm, g_icnst);
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

int setAdsPack() {
    try {
        return buildPack(S.ads, S.mAds, dspsi_order().md, 4, "setAdsPack", g_nelm, g_icnst);
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

// Adds a value at 1-based column j and block row r, and returns its place or -1 when the pattern
// has none. The search is linear because a column's rows are unsorted; with full 0 it stops after
// the changing entries. Indices outside the block end the program.
int add_elementToPack(int full, int j, int r, double a, int which) {
    const DspsiOrder& o = dspsi_order();
    Pack& pk = which == 0 ? S.ass : S.ads;
    if (j < 1 || j > o.ns) {
        std::fprintf(stderr, "add_elementToPack: i = %d ( n = %d ) \n", j, o.ns);
        die();
    }
    if (r < 1 || r > pk.rows) {
        std::fprintf(stderr, "add_elementToPack: j = %d ( m = %d ) \n", r, pk.rows);
        die();
    }
    if (pk.nelem == 0) return -1;
    const int end = full ? pk.jhd[j] : pk.jhd[j - 1] + pk.nve[j - 1];
    for (int t = pk.jhd[j - 1]; t < end; ++t)
        if (pk.inum[t] == r - 1) {
            pk.elem[t] += a;
            return t;
        }
    return -1;
}

int setB_str() {
    const DspsiOrder& o = dspsi_order();
    const double t0 = now();
    const int nd = o.nd;
    S.fixedPairs = S.varPairs = 0;
    for (int j = 0; j < o.ns && S.ass.nelem > 0; ++j) {
        const int64_t len = S.ass.jhd[j + 1] - S.ass.jhd[j];
        // Of len entries f are constant. With len 5 and nve 2, f is 3, giving 3*4/2 = 6 constant
        // pairs and 15 - 6 = 9 others. fixedPairs sizes bssPnt, so it has to equal the number of
        // pairs EMIAIJ produces in its phase 1.
        const int64_t f = len - S.ass.nve[j];
        S.fixedPairs += f * (f + 1) / 2;
        S.varPairs += len * (len + 1) / 2 - f * (f + 1) / 2;
        for (int p = S.ass.jhd[j]; p < S.ass.jhd[j + 1]; ++p)
            for (int q = p; q < S.ass.jhd[j + 1]; ++q) {
                const int rp = S.ass.inum[p], rq = S.ass.inum[q];
                // The pack is unsorted, so max and min put the pair into the lower triangle. With
                // nd = 4, rows 2 and 0 give position (7, 5). A pair of an entry with itself
                // creates the diagonal.
                gn_Matrix_addElement(S.mBss, nd + 1 + std::max(rp, rq), nd + 1 + std::min(rp, rq),
                                     0.0);
            }
    }
    if (level() >= 3) std::printf("\ttime to set AssD^(-1)Ass^t (str) : %10.3f\n", now() - t0);
    S.bssOrder = nd + o.ms;
    S.bssCount = gn_Matrix_elementCount(S.mBss);
    S.bssDiag = S.bssDiagDense = 0;
    for (int i = 1; i <= S.bssOrder; ++i)
        if (gn_Matrix_hasElement(S.mBss, i, i)) {
            ++S.bssDiag;
            if (i <= nd) ++S.bssDiagDense;
        }
    return 0;
}

// Does the work that depends on the pattern alone. The order of steps matters: setA needs the
// positions from setOrder, the packs need the element numbers from setA, setB_str needs the packs,
// and dsls0 needs the completed pattern of Bss. Answers 2 when one of the storage or ordering
// steps fails, 21 for an element setA refuses, and otherwise the answer of the analysis.
int preSolve_dspsi(int n, int m, int nelm, const int* irow, const int* jcol, const int* icnst) {
    bindHooks();
    dumpStructure(n, m, nelm, irow, jcol, icnst);
    int nin = 0, min = 0;
    int* dsval = nullptr;
    int* dscst = nullptr;
    if (setDensePart_M(n, m, nelm, irow, jcol, icnst, &nin, &min, &dsval, &dscst) != 0) return 2;
    const int rcOrder = setOrder(nin, dsval, min, dscst, n, m);
    std::free(dsval);
    std::free(dscst);
    if (rcOrder != 0) return 2;
    const DspsiOrder& o = dspsi_order();
    gn_Matrix_freeAll();
    gn_Matrix_init();
    S.mAss = gn_Matrix_create("Ass^t", 0, 0, o.ns, o.ms);
    S.mAdd = gn_Matrix_create("Add^t", 0, 0, o.nd, o.md);
    S.mAds = gn_Matrix_create("Ads^t", 0, 0, o.ns, o.md);
    S.mBss = gn_Matrix_create("Bss", 0, 0, o.nd + o.ms, o.nd + o.ms);
    S.mBds = gn_Matrix_create("Bds", 1, 0, o.md, o.ms);
    S.mBdd = gn_Matrix_create("Bdd", 1, 0, o.md, o.md);
    if (S.mAss < 0 || S.mAdd < 0 || S.mAds < 0 || S.mBss < 0 || S.mBds < 0 || S.mBdd < 0) return 2;
    gn_Matrix_prepareRowIndex(S.mBss, 1000, 5000, 0.6, 3);
    try {
        S.D.assign(static_cast<size_t>(o.ns) + 1, 0.0);
        S.distCode.assign(static_cast<size_t>(std::max(nelm, 1)), 0);
        S.distPtr.assign(S.distCode.size(), -1);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    g_icnst = icnst;
    g_nelm = nelm;
    S.packState = -1;
    S.ass = Pack();
    S.ads = Pack();
    int rc = setA(nelm, irow, jcol, icnst);
    if (rc == 0) rc = setAssPack();
    if (rc == 0) rc = setAdsPack();
    S.distCode = std::vector<int>();
    S.distPtr = std::vector<int>();
    if (rc != 0) return rc;
    const int addCount = gn_Matrix_elementCount(S.mAdd);
    if (level() >= 2) {
        std::printf("%%dspsi%%\n");
        std::printf("                       %10d             %10d\n", o.ns, o.nd);
        std::printf("A      =  %10d [ %10d+%-10d  %10d ] \n", o.ms, S.ass.nelem - S.ass.totalVar,
                    S.ass.totalVar, S.asdCount);
        std::printf("          %10d [ %10d+%-10d  %10d ] \n", o.md, S.ads.nelem - S.ads.totalVar,
                    S.ads.totalVar, addCount);
    }
    S.asdDense = std::vector<double>();
    const double rate = 0.8;
    const double ndms = static_cast<double>(o.nd) * o.ms;
    // The dense array is used only if Asd holds over 80 percent of the entries in the sparse rows
    // and is itself over 80 percent full. With ms = 10, nd = 20 and 180 entries in Asd, the
    // density test passes (180 > 160); 40 entries in Ass pass the other (180 > 176), 50 do not
    // (180 < 184). Empty blocks fail both tests.
    if (S.asdCount > rate * (S.ass.nelem + S.asdCount) && S.asdCount > rate * ndms) {
        try {
            S.asdDense.assign(static_cast<size_t>(o.nd) * o.ms, 0.0);
        } catch (const std::bad_alloc&) {
            return 2;
        }
        if (level() >= 2) {
            std::printf("Asd(ms=%d by nd=%d) is Dominant ( %7.1f %% of nonzero is in Asd part) AND \n ",
                        o.ms, o.nd, 100.0 * S.asdCount / (S.ass.nelem + S.asdCount));
            std::printf("Asd(ms=%d by nd=%d) is Dense    ( density: %7.1f %% )\n", o.ms, o.nd,
                        100.0 * S.asdCount / ndms);
            std::printf("Use AsdDense, and accelarate dspaij\n");
        }
    }
    Clear_Matrix(0, S.mAss);
    Clear_Matrix(0, S.mAds);
    if (setB_str() != 0) return 2;
    // Off-diagonal counts for the report. The diagonal is added separately in the printout, as n +
    // m for the whole matrix and nd + md + ms for the reduced one.
    const int64_t offWhole = static_cast<int64_t>(S.dcolCount - S.bssDiagDense) + addCount +
                             S.ads.nelem + S.ass.nelem + S.asdCount;
    const int64_t offB = static_cast<int64_t>(addCount) + (S.bssCount - S.bssDiag - o.md) +
                         static_cast<int64_t>(o.md) * o.md + static_cast<int64_t>(o.md) * o.ms;
    if (level() >= 2) {
        std::printf("                       %10d  %10d  %10d\n", o.nd, o.ms, o.md);
        std::printf("          %10d [ %10d                         ]  \n", o.nd, S.dcolCount);
        std::printf("B      =  %10d [ %10d  %10d             ]\n", o.ms, S.asdCount,
                    S.bssCount - S.dcolCount - S.asdCount);
        std::printf("          %10d [ %10d  %10d  %10d ]\n", o.md, addCount, o.md * o.ms,
                    o.md * o.md);
    }
    if (level() >= 1) {
        std::printf("len(AAT)          = %10lld ( %10lld+%-10lld )\n",
                    static_cast<long long>(S.fixedPairs + S.varPairs),
                    static_cast<long long>(S.fixedPairs), static_cast<long long>(S.varPairs));
        std::printf("nonz(Whole_lower) = %10lld ( %10lld+%-10d )\n",
                    static_cast<long long>(offWhole + n + m), static_cast<long long>(offWhole),
                    n + m);
        std::printf("nonz(B_lower)     = %10lld ( %10lld+%-10d )\n",
                    static_cast<long long>(offB + o.nd + o.md + o.ms), static_cast<long long>(offB),
                    o.nd + o.md + o.ms);
    }
    rc = dsls0(o.nd, o.ms, o.md, S.bssOrder, S.bssCount, S.mBss, S.mAdd, S.mBds, S.mBdd);
    Clear_Matrix(0, S.mBss);
    if (rc != 0) return rc;
    S.factCounter = 1;
    return 0;
}

// Collects the structure one element per call in the buffers made by job -5; a row index below 1
// ends the list and starts preSolve_dspsi. An element beyond the announced number is answered with
// 10 and not stored, but still counted, which is why the final count is clipped.
void DSPIJ(int* irow, int* jcol, int* icnst, int* ierr) {
    if (*irow >= 1) {
        if (S.bcount >= S.bnelm) {
            if (level() >= 2) std::printf("DSPIJ called %d times but nelm = %d\n", S.bcount, S.bnelm);
            *ierr = 10;
            ++S.bcount;
            return;
        }
        S.bi[S.bcount] = *irow;
        S.bj[S.bcount] = *jcol;
        S.bc[S.bcount] = *icnst;
        ++S.bcount;
        *ierr = 0;
        return;
    }
    if (level() >= 2) std::printf("DSPIJ call count = %d , nelm = %d\n", S.bcount, S.bnelm);
    // Only the entered elements are set up.
    const int count = std::min(S.bcount, S.bnelm);
    const int rc = preSolve_dspsi(S.bn, S.bm, count, S.bi.data(), S.bj.data(), S.bc.data());
    S.bi = std::vector<int>();
    S.bj = std::vector<int>();
    S.bc = std::vector<int>();
    *ierr = rc == 2 ? 2 : 0;
}

// Adds one value given in the caller's indices; it works only between job 5 and the next
// factorisation. Values of the sparse columns and of dense-row diagonals stay here until the
// elimination, the others go to the dense Asd array or straight into the solver's matrix. A value
// without a place in the pattern gives 21.
void DSPAIJ(int* i, int* j, double* a, int* ierr) {
    const DspsiOrder& o = dspsi_order();
    *ierr = 0;
    if (*i < 1 || *j < 1 || *i > o.n + o.m || *j > o.n + o.m) {
        std::printf("Invalid *iArg = %d,*jArg = %d\n", *i, *j);
        die();
    }
    if (S.dspaijMode == 0) {
        std::printf("DSPAIJ called when dspaijMode = %d\n", S.dspaijMode);
        die();
    }
    if (S.dumpValues && S.dump) std::fprintf(S.dump, "%10d %10d %25.18e\n", *i, *j, *a);
    const int p = o.invp[*i], q = o.invp[*j];
    int missing = 0;
    if (addSparsePart(p, q, *a, S.packState < 1, &missing)) {
        if (missing) *ierr = 21;
        return;
    }
    const int lo = std::min(p, q), hi = std::max(p, q);
    const int r = hi - o.ns, c = lo - o.ns;
    if (!S.asdDense.empty() && r > o.nd && r <= o.nd + o.ms && c <= o.nd) {
        // Stored column by column, the layout getAsdDense reads. With nd = 2 and ms = 3, r = 4 and
        // c = 2 give index 1*3 + 1 = 4.
        S.asdDense[static_cast<size_t>(c - 1) * o.ms + (r - o.nd - 1)] += *a;
        return;
    }
    if (dsls9(r, c, *a) != 0) *ierr = 21;
}

void dspaij_entry(int* i, int* j, double* a, int* ierr) { DSPAIJ(i, j, a, ierr); }

// Enters the value and also keeps it in the caller's indices, so that itrMatProd multiplies by the
// same elements that were factorised.
void dspaij_with_record(int* i, int* j, double* a, int* ierr) {
    DSPAIJ(i, j, a, ierr);
    recordElement(*i, *j, *a);
}

// Makes the next entry clear and take all pack values instead of only the changing ones, as is
// necessary when constant values are different. Packs without value arrays keep their state -1.
void dspsi_reset_pack_flag() {
    if (S.packState == 1) S.packState = 0;
}

// A zero pivot among the sparse columns is reported alone and is already a caller's index; defects
// found by the solver are reduced positions and have to be translated. count is the room in list
// on entry and the number stored on return.
void dspsi_getRankDefects(int* count, int* list, int* ndrnk) {
    if (S.zeroPivot != 0) {
        *ndrnk = 1;
        if (*count > 1) *count = 1;
        if (*count == 1) list[0] = S.zeroPivot;
        return;
    }
    dsls5(count, list, ndrnk);
    for (int k = 0; k < *count; ++k) list[k] = densePartIndex(list[k]);
}

void dspsi_set_nonlinear_rows(int* nin, int* min, int* marks, int* ierr) {
    const DspsiOrder& o = dspsi_order();
    *ierr = 0;
    if (*min != o.m) {
        std::printf("min = %d but m = %d\n", *min, o.m);
        die();
    }
    if (*nin != o.n) {
        std::printf("nin = %d but n = %d\n", *nin, o.n);
        die();
    }
    *ierr = dsls6(o.n, o.m, marks, o.nd, o.invp);
}

int get_linear_solver_type(int* value) {
    *value = S.linearSolverType;
    return 0;
}

void set_linear_solver_type(int value) { S.linearSolverType = value; }

// ---------------------------------------------------------------- factorisation

// Below this a pivot's inverse would overflow.
constexpr double kTinyPivot = 1e-300;

// Inverts the pivots and subtracts from the dense-row blocks what the elimination of the sparse
// columns contributes there; the pairs of sparse rows are left to EMIAIJ. It may run only once per
// value entry, since a second run would invert D back.
int setB() {
    const DspsiOrder& o = dspsi_order();
    // A zero pivot (an LP's Newton matrix without regularisation has one)
    // leaves its column out and is reported as a rank defect.
    for (int j = 1; j <= o.ns; ++j) {
        if (std::fabs(S.D[j]) < kTinyPivot) {
            if (S.zeroPivot == 0) S.zeroPivot = o.iperm[j];
            // With zero in place of the inverse, all later products with this column vanish, both
            // in the reduced matrix and in solve_spsi.
            S.D[j] = 0.0;
        } else {
            S.D[j] = 1.0 / S.D[j];
        }
    }
    double* Bds = bds();
    double* Bdd = bdd();
    // Bds is built from nothing and is cleared here. Bdd must not be: it already holds the
    // diagonal values of the dense rows.
    if (Bds) std::fill(Bds, Bds + static_cast<size_t>(o.md) * o.ms, 0.0);
    if (S.ads.nelem == 0) return 0;
    for (int j = 0; j < o.ns; ++j) {
        const double dj = S.D[j + 1];
        for (int k = S.ads.jhd[j]; k < S.ads.jhd[j + 1]; ++k) {
            const int d = S.ads.inum[k];
            const double adj = S.ads.elem[k];
            for (int t = S.ass.nelem ? S.ass.jhd[j] : 0; S.ass.nelem && t < S.ass.jhd[j + 1]; ++t)
                Bds[static_cast<size_t>(d) * o.ms + S.ass.inum[t]] -= S.ass.elem[t] * adj * dj;
            // Stopping at k visits each unordered pair once, so three entries give 6 updates. max
            // and min direct them to the lower triangle, the only part EMIAIJ reads.
            for (int l = S.ads.jhd[j]; l <= k; ++l) {
                const int dl = S.ads.inum[l];
                Bdd[static_cast<size_t>(std::max(d, dl)) * o.md + std::min(d, dl)] -=
                    adj * dj * S.ads.elem[l];
            }
        }
    }
    return 0;
}

// Hands out the reduced matrix one element per call and resumes where it stopped. The phases are 0
// the caller's elements, 1 the constant pairs of each Ass column, 2 the pairs with a changing
// entry, 3 the block Bds and 4 the lower triangle of Bdd. ierr is 1 for an element, 2 for an
// element whose stored position is in pos, and 0 at the end. The same place can come up several
// times, and the contributions add up.
void EMIAIJ(int* i, int* j, double* a, int64_t* pos, int* ierr) {
    const DspsiOrder& o = dspsi_order();
    const int nd = o.nd, ms = o.ms, md = o.md;
    if (S.phase == -1) {
        S.phase = 0;
        S.c0 = 0;
    }
    for (;;) {
        if (S.phase == 0) {
            while (S.c0 < S.nel) {
                const int64_t k = S.c0++;
                const int p = o.invp[S.I[k]], q = o.invp[S.J[k]];
                int missing = 0;
                if (addSparsePart(p, q, S.A[k], S.fullEntry, &missing)) continue;
                *i = std::max(p, q) - o.ns;
                *j = std::min(p, q) - o.ns;
                *a = S.A[k];
                *ierr = 1;
                return;
            }
            // This is the earliest moment for setB: only when the list is used up are the pivots,
            // the packs and the dense-row diagonals complete.
            setB();
            S.phase = 1;
            S.col = 0;
            S.p = -1;
            S.k1 = 0;
        }
        if (S.phase == 1 || S.phase == 2) {
            const Pack& pk = S.ass;
            while (pk.nelem > 0 && S.col < o.ns) {
                const int beg = pk.jhd[S.col], end = pk.jhd[S.col + 1];
                // Phase 1 lets p run over the constant entries and phase 2 over the changing ones,
                // while q goes from p to the column's end in both. A column of 4 with nve 1 gives
                // 3 + 2 + 1 = 6 pairs in phase 1 and 4 in phase 2, together the 10 pairs of 4
                // entries.
                const int pBeg = S.phase == 1 ? beg + pk.nve[S.col] : beg;
                const int pEnd = S.phase == 1 ? end : beg + pk.nve[S.col];
                if (S.p < 0) {
                    S.p = pBeg;
                    S.q = pBeg;
                }
                if (S.p >= pEnd) {
                    ++S.col;
                    S.p = -1;
                    continue;
                }
                const int p = S.p, q = S.q;
                // The cursor moves on before the element is returned, because the next call has to
                // start with the following pair.
                if (++S.q >= end) {
                    ++S.p;
                    S.q = S.p;
                }
                // D already holds the inverse pivot, so this is the term subtracted from the row
                // block when the column is eliminated.
                const double v = -(pk.elem[q] * (S.D[S.col + 1] * pk.elem[p]));
                *i = nd + 1 + pk.inum[p];
                *j = nd + 1 + pk.inum[q];
                *a = v;
                *ierr = 1;
                if (S.phase == 1) {
                    // The packs keep their order between factorisations, so the running number
                    // means the same pair in each pass and can index bssPnt. Pairs of phase 2 get
                    // no number and no stored position.
                    S.lastPos = S.k1++;
                    if ((S.emiStatus & 1) && !S.bssPnt.empty()) {
                        *pos = S.bssPnt[S.lastPos];
                        *ierr = 2;
                    }
                }
                return;
            }
            if (S.phase == 1) {
                S.phase = 2;
                S.col = 0;
                S.p = -1;
                continue;
            }
            S.phase = 3;
            S.r = 0;
            S.s = 0;
        }
        if (S.phase == 3) {
            if (S.r < md && ms > 0) {
                const int64_t k = static_cast<int64_t>(S.r) * ms + S.s;
                *i = nd + ms + S.r + 1;
                *j = nd + S.s + 1;
                *a = bds()[k];
                *ierr = 1;
                S.lastPos = k;
                // The first pass after setEmiOpt still has emiStatus 0 and goes out without
                // positions, while EMISET fills the table; from the next pass on the stored
                // position accompanies the value.
                if ((S.emiStatus & 2) && !S.bdsPnt.empty()) {
                    *pos = S.bdsPnt[k];
                    *ierr = 2;
                }
                if (++S.s >= ms) S.s = 0, ++S.r;
                return;
            }
            S.phase = 4;
            S.r = 0;
            S.s = 0;
        }
        if (S.phase == 4) {
            if (S.r < md) {
                *i = nd + ms + S.r + 1;
                *j = nd + ms + S.s + 1;
                *a = bdd()[static_cast<size_t>(S.r) * md + S.s];
                *ierr = 1;
                // s stops at r, so only the lower triangle goes out: md = 3 gives 1 + 2 + 3 = 6
                // elements.
                if (++S.s > S.r) S.s = 0, ++S.r;
                return;
            }
        }
        // The tables are taken as filled only after a whole pass. Phase -1 makes the next call
        // start a new stream.
        S.emiStatus = S.emiReq;
        if (level() >= 2) std::printf("Set emiOptStatus = %d\n", S.emiStatus);
        S.phase = -1;
        *ierr = 0;
        return;
    }
}

// Stores the position of the element EMIAIJ has just returned, so it must come directly after that
// call. It uses lastPos because the cursors have already moved on. In phases 0, 2 and 4 nothing is
// stored.
void EMISET(int64_t value) {
    if (S.phase == -1) {
        std::printf("EMISET should be called after EMIAIJ\n");
        die();
    }
    if (S.phase == 1 && (S.emiReq & 1) && !S.bssPnt.empty() && S.lastPos >= 0)
        S.bssPnt[S.lastPos] = value;
    else if (S.phase == 3 && (S.emiReq & 2) && !S.bdsPnt.empty() && S.lastPos >= 0)
        S.bdsPnt[S.lastPos] = value;
}

// Allocates or frees the position tables to match the request and makes the next stream a filling
// pass again. Table sizes follow from the structure, so this belongs after preSolve_dspsi. If
// memory runs out both tables are dropped, the answer is 2, and EMIAIJ goes on without positions.
void setEmiOpt(const int* request, int* ierr) {
    const DspsiOrder& o = dspsi_order();
    S.emiReq = *request;
    *ierr = 0;
    try {
        if ((S.emiReq & 1) && S.bssPnt.empty() && S.fixedPairs > 0) {
            S.bssPnt.assign(S.fixedPairs, -1);
            if (level() >= 2) std::printf("Allocate BssPntBuf[%lld]\n", static_cast<long long>(S.fixedPairs));
        } else if (!(S.emiReq & 1) && !S.bssPnt.empty()) {
            if (level() >= 2) std::printf("Free BssPntBuf[%lld]\n", static_cast<long long>(S.bssPnt.size()));
            S.bssPnt = std::vector<int64_t>();
        }
        const int64_t nb = static_cast<int64_t>(o.md) * o.ms;
        if ((S.emiReq & 2) && S.bdsPnt.empty() && nb > 0) {
            S.bdsPnt.assign(nb, -1);
            if (level() >= 2) std::printf("Allocate BdsPntBuf[%lld]\n", static_cast<long long>(nb));
        } else if (!(S.emiReq & 2) && !S.bdsPnt.empty()) {
            if (level() >= 2) std::printf("Free BdsPntBuf[%lld]\n", static_cast<long long>(S.bdsPnt.size()));
            S.bdsPnt = std::vector<int64_t>();
        }
    } catch (const std::bad_alloc&) {
        S.bssPnt = std::vector<int64_t>();
        S.bdsPnt = std::vector<int64_t>();
        *ierr = 2;
    }
    S.emiStatus = 0;
}

int hasAsdDense() { return S.asdDense.empty() ? 0 : 1; }

// i and j are reduced positions, i a sparse row (nd+1..nd+ms) and j a dense column (1..nd).
// Anything else, or no dense array, reads as 0.0.
double getAsdDense(int i, int j) {
    const DspsiOrder& o = dspsi_order();
    if (S.asdDense.empty() || i <= o.nd || i > o.nd + o.ms || j < 1 || j > o.nd) return 0.0;
    return S.asdDense[static_cast<size_t>(j - 1) * o.ms + (i - o.nd - 1)];
}

namespace {

// The numeric factorisation with the overflow, invalid and division traps
// masked: entries near the top of the double range overflow in the
// eliminations (a pivot block's determinant), which must end the solve with
// a failure code, not a trap. The caller's flags and traps come back.
int factorize_without_traps() {
    constexpr int watched = FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;
    const int traps = fegetexcept();
    fexcept_t flags;
    fegetexceptflag(&flags, FE_ALL_EXCEPT);
    // Only what would have trapped ends the factorisation: without traps
    // (or for an exception left untrapped) it runs as it always did.
    const int trapped = traps > 0 ? traps & watched : 0;
    if (trapped) fedisableexcept(trapped);
    // Exception flags are sticky; clearing them first makes the test after dsls1 show only what
    // the factorisation raised.
    feclearexcept(watched);
    int rc = dsls1();
    const bool overflowed = trapped && fetestexcept(trapped) != 0;
    fesetexceptflag(&flags, FE_ALL_EXCEPT);
    if (trapped) {
        // The restored flags may include one whose trap is about to be enabled. On x87 units a
        // pending flag would then trap at the next floating-point instruction, so it is cleared
        // first.
        feclearexcept(trapped);
        feenableexcept(trapped);
    }
    if (overflowed && rc != 99) {
        if (level() >= 2) std::printf("dspsi: the factorisation overflowed\n");
        rc = dspsi_overflow;
    }
    return rc;
}

}  // namespace

// Factorises the current values, repeating while the solver answers 30. With an element list each
// repeat clears the values and streams the list again. After entry through DSPAIJ a 30 goes back
// to the caller instead, who has to start again with job 5 and send the values. Other answers are
// 0, 2 without memory, 20 for a zero pivot, 99 after too many repeats, and the solver's own codes.
int factorize_dspsi(int mode, int nel, const int* I, const int* J, const double* A) {
    (void)mode;
    if (level() >= 2) std::printf("#NOTCH %5d\n", S.factCounter);
    if (dumpThis()) {
        for (int k = 0; k < nel; ++k) std::fprintf(S.dump, "%10d %10d %25.18e\n", I[k], J[k], A[k]);
        std::fprintf(S.dump, "%10d %10d %25.18e\n", -1, -1, 0.0);
        std::printf("dumped element into \"dspsi.matrix\"\n");
        S.dumpState = 2;
    }
    ++S.factCounter;
    const double t0 = now();
    if (allocValues() != 0) return 2;
    if (S.solverFailureCount == 0) {
        gsmlu_(&S.uSaved, nullptr);
        S.uCur = S.uSaved;
    } else if (S.solverFailureCount > 2) {
        S.uCur = std::max(S.uCur * 0.1, 1e-8);
        gsmlu_(nullptr, &S.uCur);
    }
    int rc = 0;
    double tSolver = 0.0;
    // Repeats of one call stop here: a resize that never grows would loop.
    const int maxRepeats = 100;
    for (int rep = 0;; ++rep) {
        S.nel = nel;
        S.I = I, S.J = J, S.A = A;
        // Has to be read before packState becomes 1 below; it tells EMIAIJ whether to take all
        // pack values or only the changing ones.
        S.fullEntry = S.packState < 1 ? 1 : 0;
        S.phase = -1;
        if (S.dspaijMode == 0) {
            const int c = clearValues();
            if (c != 0) return c;
        }
        S.packState = 1;
        S.zeroPivot = 0;
        const double ts = now();
        rc = factorize_without_traps();
        // A failure code from the solver takes precedence; the zero pivot noted by setB is
        // reported only if the factorisation otherwise went through.
        if (rc == 0 && S.zeroPivot != 0) {
            if (level() >= 2) std::printf("dspsi: zero pivot on column %d\n", S.zeroPivot);
            rc = 20;
        }
        tSolver = now() - ts;
        // Every numeric factorisation counts, also one that stops for more
        // work area and is run again: the result file reports the count.
        step_timer_add(&step_timers.tfact, &step_timers.nfact, static_cast<float>(tSolver));
        if (rc == 30) {
            ++S.solverFailureCount;
            if (level() >= 2)
                std::printf("preSolve:factorize_dspsi factorization failed solverFailureCount = %d\n",
                            S.solverFailureCount);
            if (S.dspaijMode) break;
            if (rep + 1 >= maxRepeats) {
                rc = 99;
                break;
            }
            continue;
        }
        // Any answer other than 30 ends the series, so the counter measures failures in a row.
        S.solverFailureCount = 0;
        if (level() >= 2)
            std::printf("preSolve:factorize_dspsi factorization succeeded reset solverFailureCount = %d\n",
                        S.solverFailureCount);
        break;
    }
    // Single-value entry ends here whatever the result; DSPAIJ is refused until the next job 5.
    S.dspaijMode = 0;
    S.nel = 0;
    if (rc != 0) return rc;
    if (level() >= 2)
        std::printf("time(dspsi(job=1)) = %10.3f (solver[with setElem]%10.3f)\n", now() - t0, tSolver);
    return 0;
}

// Eliminates the sparse columns from the right side, solves the reduced system and substitutes
// back. For [2 2; 2 0] and b = (4, 2): w1 = 4/2 = 2, the row becomes 2 - 2*2 = -2, the reduced
// matrix -2 gives 1, and x = 2 - 2*0.5*1 = 1. b is read completely before x is written, so the two
// may be the same array.
int solve_spsi(const double* b, double* x) {
    const DspsiOrder& o = dspsi_order();
    const int n = o.n, m = o.m, nd = o.nd, ns = o.ns, ms = o.ms;
    // Both parts are 1-based and waste one slot: w1 takes n + 1 and w2 takes nd + m + 1. With n =
    // 4, m = 3 and nd = 1 that is 5 + 5 = 10.
    const int64_t need = static_cast<int64_t>(n) + m + nd + 2;
    double* w = nullptr;
    if (!S.solveWork.empty()) {
        w = S.solveWork.data();
    } else if (dsls7(need, &w) == 0 && w) {
        if (level() >= 2) std::printf("xwrk,ywrk from dsls7 is used\n");
    } else {
        try {
            S.solveWork.assign(need, 0.0);
        } catch (const std::bad_alloc&) {
            return 2;
        }
        w = S.solveWork.data();
        if (level() >= 2) std::printf("solveWork allocated by solve_spsi\n");
    }
    double* w1 = w;
    double* w2 = w + n + 1;
    if (dspsl_settings().dumpswitch != 0 && S.dumpState == 2 && S.dump) {
        for (int k = 1; k <= n + m; ++k) std::fprintf(S.dump, "%25.18e\n", b[k - 1]);
        closeDump();
        std::printf("dumped rhs and completed \"dspsi.matrix\"\n");
        S.dumpState = 3;
    }
    const double t0 = now();
    // iperm leads from position to caller's index. D holds inverses, so the multiplication is the
    // division by the pivot.
    for (int k = 1; k <= ns; ++k) w1[k] = b[o.iperm[k] - 1] * S.D[k];
    for (int k = 1; k <= nd; ++k) w2[k] = b[o.iperm[ns + k] - 1];
    for (int k = 1; k <= m; ++k) w2[nd + k] = b[o.iperm[n + k] - 1];
    // Takes the sparse columns' share out of the row equations. The dense columns at w2[1..nd]
    // need no change, because no element couples them with a sparse column.
    for (int j = 0; j < ns; ++j) {
        for (int t = S.ass.nelem ? S.ass.jhd[j] : 0; S.ass.nelem && t < S.ass.jhd[j + 1]; ++t)
            w2[nd + 1 + S.ass.inum[t]] -= S.ass.elem[t] * w1[j + 1];
        for (int t = S.ads.nelem ? S.ads.jhd[j] : 0; S.ads.nelem && t < S.ads.jhd[j + 1]; ++t)
            w2[nd + ms + 1 + S.ads.inum[t]] -= S.ads.elem[t] * w1[j + 1];
    }
    if (dsls2(w2 + 1) != 0) return 99;
    // With the row unknowns known, each sparse column follows from its own equation; the pivot's
    // inverse was already applied to the right side and is applied here to the A terms.
    for (int j = 0; j < ns; ++j) {
        const double dj = S.D[j + 1];
        for (int t = S.ass.nelem ? S.ass.jhd[j] : 0; S.ass.nelem && t < S.ass.jhd[j + 1]; ++t)
            w1[j + 1] -= S.ass.elem[t] * dj * w2[nd + 1 + S.ass.inum[t]];
        for (int t = S.ads.nelem ? S.ads.jhd[j] : 0; S.ads.nelem && t < S.ads.jhd[j + 1]; ++t)
            w1[j + 1] -= S.ads.elem[t] * dj * w2[nd + ms + 1 + S.ads.inum[t]];
    }
    for (int k = 1; k <= nd; ++k) w1[ns + k] = w2[k];
    for (int k = 1; k <= n; ++k) x[o.iperm[k] - 1] = w1[k];
    for (int k = 1; k <= m; ++k) x[o.iperm[n + k] - 1] = w2[nd + k];
    const double t = now() - t0;
    if (level() >= 2) std::printf("time(dspsi(solve))= %8.1f \n", t);
    GsAddDspsiSolveTime(t);
    return 0;
}

// ---------------------------------------------------------------- iterative solve

int itrInit(int N) {
    Itr& t = S.itr;
    t.count = t.errors = t.iterations = t.matprod = t.precsolve = 0;
    // Zeroed at creation, so a factorisation without row shifts leaves 0.
    t.d.assign(static_cast<size_t>(N), 0.0);
    t.init = 1;
    bindHooks();
    return 0;
}

// A null pointer leaves its setting as it is.
void itrSetParam(const int* maxitr, const double* eps, const double* epsm) {
    DspslSettings& s = dspsl_settings();
    if (maxitr) s.itr_maxitr = *maxitr;
    if (eps) s.itr_eps = *eps;
    if (epsm) s.itr_epsm = *epsm;
}

// Keeps nothing until itrInit has run, so a purely direct solve does not build up a second copy of
// the matrix.
void recordElement(int i, int j, double a) {
    Itr& t = S.itr;
    if (!t.init) return;
    t.ri.push_back(i);
    t.rj.push_back(j);
    t.ra.push_back(a);
}

// Job 5 calls this before new values come in; without it the operator would sum old and new
// elements. The vectors keep their capacity for the next round.
void clearElementRecord() {
    Itr& t = S.itr;
    t.ri.clear();
    t.rj.clear();
    t.ra.clear();
    if (t.ri.capacity() < 10) {
        t.ri.reserve(10);
        t.rj.reserve(10);
        t.ra.reserve(10);
    }
}

void itrClearDiag() { std::fill(S.itr.d.begin(), S.itr.d.end(), 0.0); }

// The solver passes a reduced position, while d is ordered by the caller's indices; a translated
// index outside d is ignored.
void itrSetDiag(int k, double value) {
    const int c = densePartIndex(k);
    if (c >= 1 && c <= static_cast<int>(S.itr.d.size())) S.itr.d[c - 1] = value;
}

int itrInitialized() { return S.itr.init; }

// The arrays remain the caller's and have to outlive the products that use them. With either one
// null the limited-memory term is left out.
void itrSetLmqnWork(int* iwork, double* dwork) {
    S.itr.iwork = iwork;
    S.itr.dwork = dwork;
}

// Computes y as the diagonal shifts, the limited-memory matrix and the recorded elements applied
// to x. The first loop assigns and the rest adds, so y needs no clearing, but x and y must be
// different arrays.
void itrMatProd(const double* x, double* y) {
    Itr& t = S.itr;
    const size_t N = t.d.size();
    for (size_t i = 0; i < N; ++i) y[i] = t.d[i] * x[i];
    // The limited-memory matrix adds to the row shifts: the operator is the
    // caller's whole matrix.
    lmqn_product_entry2(x, 1.0, y, t.iwork, t.dwork);
    for (size_t k = 0; k < t.ri.size(); ++k) {
        const int i = t.ri[k] - 1, j = t.rj[k] - 1;
        y[i] += t.ra[k] * x[j];
        // Each symmetric pair is recorded once, so an off-diagonal element acts in both
        // directions; a diagonal one must count only once.
        if (i != j) y[j] += t.ra[k] * x[i];
    }
    ++t.mpSolve;
}

namespace {

bool finite(double v) { return std::isfinite(v); }

// Preconditioned conjugate gradients; 0 converged, 1 failed. x ends at the
// iterate of smallest residual seen.
int cg(int N, DenseVector& b, DenseVector& x) {
    Itr& it = S.itr;
    const DspslSettings& st = dspsl_settings();
    // The tolerance is relative to the 1-norm of b plus one, which avoids a division by zero for b
    // = 0. A norm of 99 and a tolerance of 1e-8 ask for a residual of 1e-6.
    const double t = b.norm1() + 1.0;
    DenseVector r(N), z(N), p(N), q(N), best(N);
    // The direct solution is the starting point, so a good factorisation often needs no iteration,
    // and its residual is the first candidate for best.
    solve_spsi(b.data, x.data);
    ++it.psSolve;
    itrMatProd(x.data, q.data);
    r = b;
    r -= q;
    double bestRes = r.norm1();
    best = x;
    if (bestRes / t < st.itr_eps) return 0;
    solve_spsi(r.data, z.data);
    ++it.psSolve;
    double beta = 0.0;
    // A negative limit stands for as many iterations as unknowns.
    const int limit = st.itr_maxitr < 0 ? N : st.itr_maxitr;
    int result = 1;
    for (int k = 0; k < limit; ++k) {
        // p starts at zero and beta is 0 in the first pass, so the first direction is z itself.
        p *= beta;
        p += z;
        itrMatProd(p.data, q.data);
        const double pi = dot(p, q);
        // Tested before the division by pi: a tiny or non-finite curvature would spoil x and r.
        if (!finite(pi) || std::fabs(pi) < st.itr_epsm) break;
        const double rho = dot(r, z);
        const double alpha = rho / pi;
        for (int i = 0; i < N; ++i) x.data[i] += alpha * p.data[i], r.data[i] -= alpha * q.data[i];
        const double res = r.norm1();
        // Leaves before best can be overwritten, so a step that overflowed is undone by the
        // assignment after the loop.
        if (!finite(res)) break;
        if (res < bestRes) bestRes = res, best = x;
        if (res / t <= st.itr_eps) {
            result = 0;
            break;
        }
        solve_spsi(r.data, z.data);
        ++it.psSolve;
        beta = dot(r, z) / rho;
        ++it.itSolve;
    }
    // x is a view of the caller's array, and the assignment copies the entries into it.
    if (result != 0) x = best;
    return result;
}

}  // namespace

// Answers 0 even if the iteration did not converge: x then holds the best iterate and the failure
// shows only in the error counter. The answer 3 means that itrInit has not run.
int itrSolve(int N, double* b, double* x) {
    Itr& t = S.itr;
    if (!t.init) {
        std::printf("itrSolve: NOT INITIALIZED ITR.METHOD");
        return 3;
    }
    DenseVector vb(b, N), vx(x, N);
    ++t.count;
    t.itSolve = t.mpSolve = t.psSolve = 0;
    const int rc = cg(N, vb, vx);
    std::vector<double> y(static_cast<size_t>(N));
    itrMatProd(x, y.data());
    if (rc == 1) ++t.errors;
    t.iterations += t.itSolve;
    t.matprod += t.mpSolve;
    t.precsolve += t.psSolve;
    return 0;
}

void itrReport() {
    const Itr& t = S.itr;
    std::printf("CGSOLVE_COUNT       %20lld\n", t.count);
    std::printf("CGSOLVE_ERROR_COUNT %20lld\n", t.errors);
    std::printf("CGITERATION         %20lld\n", t.iterations);
    std::printf("MATPROD             %20lld\n", t.matprod);
    std::printf("PRECSOLVE           %20lld\n", t.precsolve);
}

// Turns recording and iterative solves off. The counters and the recorded elements are left until
// itrInit and clearElementRecord reset them.
void itrFree() {
    S.itr.d = std::vector<double>();
    S.itr.init = 0;
}

// ---------------------------------------------------------------- jobs

int dspsi_end() {
    freeOrder();
    // The handles are forgotten together with the store they refer to, after which bds() and bdd()
    // answer null.
    if (S.mAss >= 0 || S.mBss >= 0) gn_Matrix_freeAll();
    S.mAss = S.mAds = S.mAdd = S.mBss = S.mBds = S.mBdd = -1;
    S.bi = S.bj = S.bc = std::vector<int>();
    S.solveWork = std::vector<double>();
    S.ass = Pack();
    S.ads = Pack();
    S.D = std::vector<double>();
    S.asdDense = std::vector<double>();
    S.bssPnt = S.bdsPnt = std::vector<int64_t>();
    S.packState = -1;
    S.dspaijMode = 0;
    S.phase = -1;
    closeDump();
    dsls3();
    return 0;
}

// Single entry for all steps. -6 prepares the iterative path; -5 followed by DSPIJ calls, or -1
// with whole arrays, sets the structure; 5 opens value entry through DSPAIJ; 1, 11 and 6 factorise
// and solve, 6 by conjugate gradients; 2 solves again with the existing factors; -10 releases
// everything. An unknown job ends the program.
void DSPSL(int* job, int* n, int* m, int* nelm, int* irow, int* jcol, double* a, int* icnst,
           double* b, double* x, int* ierr) {
    *ierr = 0;
    switch (*job) {
        case -10:
            if (level() >= 2) itrReport();
            itrFree();
            *ierr = dspsi_end();
            if (level() >= 2) std::printf("#MEMORY_PEAKUSE %15d\n", -1);
            return;
        case -6:
            *ierr = itrInit(*n + *m);
            return;
        case -5:
            try {
                S.bi.assign(static_cast<size_t>(std::max(*nelm, 0)), 0);
                S.bj.assign(S.bi.size(), 0);
                S.bc.assign(S.bi.size(), 0);
            } catch (const std::bad_alloc&) {
                S.bi = S.bj = S.bc = std::vector<int>();
                *ierr = 2;
                return;
            }
            S.bn = *n, S.bm = *m, S.bnelm = *nelm, S.bcount = 0;
            return;
        case -1:
            *ierr = preSolve_dspsi(*n, *m, *nelm, irow, jcol, icnst);
            return;
        case 1:
        case 11:
        case 6: {
            const int rc = factorize_dspsi(*job == 1 ? 1 : 0, *nelm, irow, jcol, a);
            if (rc != 0) {
                *ierr = rc;
                return;
            }
            *ierr = *job == 6 ? itrSolve(*n + *m, b, x) : solve_spsi(b, x);
            return;
        }
        case 2:
            *ierr = solve_spsi(b, x);
            return;
        case 5: {
            if (level() >= 2) std::printf("DSPAIJ mode invoked\n");
            clearElementRecord();
            S.dumpValues = dumpThis() ? 1 : 0;
            S.dspaijMode = 1;
            // The arrays must exist before clearing, since clearValues passes over a pack that has
            // none. After the first factorisation of a structure this keeps the constant values,
            // so the caller needs to send only the changing ones again.
            const int rc = allocValues();
            if (rc != 0) {
                *ierr = rc;
                return;
            }
            *ierr = clearValues();
            return;
        }
        default:
            std::fflush(stdout);
            std::fprintf(stderr, "DSPSL: invalid job (=%d)", *job);
            std::exit(1);
    }
}

// A snapshot for inspection. The pointers lead into the live arrays and are good only until the
// packs are rebuilt or released; after a factorisation D shows the inverse pivots.
DspsiInfo dspsi_info() {
    const DspsiOrder& o = dspsi_order();
    DspsiInfo i{};
    i.ns = o.ns, i.nd = o.nd, i.ms = o.ms, i.md = o.md, i.N = S.dsls.N;
    i.packState = S.packState, i.factCounter = S.factCounter;
    i.solverFailureCount = S.solverFailureCount, i.elemIntPhase = S.phase;
    i.nelemAss = S.ass.nelem, i.nelemAds = S.ads.nelem, i.asdCount = S.asdCount;
    i.emiOptStatus = S.emiStatus;
    i.fixedPairs = S.fixedPairs, i.variablePairs = S.varPairs;
    i.currentU = S.uCur;
    i.jhdAss = S.ass.jhd.data(), i.inumAss = S.ass.inum.data(), i.nveAss = S.ass.nve.data();
    i.elemAss = S.ass.elem.data(), i.D = S.D.data();
    i.cgCount = S.itr.count, i.cgErrors = S.itr.errors, i.cgIterations = S.itr.iterations;
    i.matProd = S.itr.matprod, i.precSolve = S.itr.precsolve;
    i.itrD = S.itr.d.data();
    return i;
}

namespace {

// The Newton-matrix structure set-up of the preprocessing reaches the
// solver through these entries.
[[maybe_unused]] const bool kNewtonEntriesBound = [] {
    // Runs during static initialisation, so the entries are bound without an explicit call as long
    // as this object is linked into the program.
    NewtonSolverEntries& e = newton_solver_entries();
    e.settings = DSPPRM;
    e.factorSettings = GSPRM;
    e.job = DSPSL;
    e.element = DSPIJ;
    return true;
}();

}  // namespace
