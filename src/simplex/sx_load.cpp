/*
 * Turns the preprocessed problem held in the shared work store into the vectors and triplets a
 * simplex solve starts from. The work-store view holds raw pointers, so when a restart converts
 * values to an older scaling, the stored data itself is rewritten and each part may be converted
 * only once. SxAD::loadProblem drives the sequence: counts, then vectors, then linear triplets,
 * then quadratic terms, with an optional LpRecord filled alongside. The results then go into the
 * simplex object, and on to the MIP link when the global engine or integer columns call for it.
 */
#include "simplex/sx_load.h"

#include <cstdio>
#include <string>
#include <vector>

#include "simplex/mip_dat.h"
#include "front/solve_front_end.h"
#include "kelvo/data_pool.h"
#include "runtime/msg.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_record.h"

// Slacks are included: cols is n + mi, and entries counts the -1 of each slack column.
SxLoadedDims sx_loaded_dims;

namespace {

// Set once job 1 (g_guard1) or a later job (g_guard2) has converted its share of the store. A
// second pass would multiply converted values by the factors again.
int g_guard1 = 0, g_guard2 = 0;

const char* const kSrc = "smxlinbc";

// The work store's view of one preprocessed problem (1-based lists).
struct WorkProblem {
    // Columns are grouped in the order lower bound only (nl), upper only (nu), both (nlu), then
    // unbounded. Rows start with the me equalities, followed by inequalities with a lower side
    // (ml), an upper side (mu), then both.
    int n = 0, nl = 0, nu = 0, nlu = 0, nf = 0, m = 0, me = 0, mi = 0, ml = 0, mu = 0, mlu = 0;
    // Elements il[r] to il[r + 1] - 1 belong to row r, with row 0 the objective. These numbers are
    // 1-based, so jl and al are read at k - 1.
    int* il = nullptr;
    int* jl = nullptr;
    double* al = nullptr;
    // Bounds are packed without gaps. With nl = 2, nu = 1, nlu = 1, column 3 takes xl[2] and
    // xu[1].
    double* xl = nullptr;
    double* xu = nullptr;
    double* ge = nullptr;
    double* gl = nullptr;
    double* gu = nullptr;
    int* ivtyp = nullptr;
    int ivtypLen = 0;
    double* scvc = nullptr;
    // Index 0 is the objective's factor and constraint r sits at r, while scvc starts directly
    // with the first column.
    double* scvr = nullptr;
};

// Gives null for an absent item and then leaves *len untouched, so callers preset it to 0.
int* int_view(DataPool* pool, const char* name, int* len = nullptr) {
    if (!pool->exists(name)) return nullptr;
    DataItem* d = pool->get(name, kSrc, __LINE__);
    if (len) *len = d->length();
    return d->intArray();
}

double* double_view(DataPool* pool, const char* name) {
    if (!pool->exists(name)) return nullptr;
    return pool->get(name, kSrc, __LINE__)->doubleArray();
}

WorkProblem work_problem() {
    WorkProblem w;
    work_sizes(&w.n, &w.nl, &w.nu, &w.nlu, &w.nf, &w.m, &w.me, &w.mi, &w.ml, &w.mu, &w.mlu);
    DataPool* pool = DataPool::instance();
    w.il = int_view(pool, "il");
    w.jl = int_view(pool, "jl");
    w.al = double_view(pool, "al");
    w.xl = double_view(pool, "xl");
    w.xu = double_view(pool, "xu");
    w.ge = double_view(pool, "ge");
    w.gl = double_view(pool, "gl");
    w.gu = double_view(pool, "gu");
    w.ivtyp = int_view(pool, "ivtyp", &w.ivtypLen);
    w.scvc = double_view(pool, "scvc");
    w.scvr = double_view(pool, "scvr");
    return w;
}

// Fortran 1P,Dw.3: one digit before the point, exponent with D.
std::string d_field(double v, int width, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*E", digits, v);
    for (char* p = buf; *p; ++p)
        if (*p == 'E') *p = 'D';
    std::string s(buf);
    // Pads on the left only; longer text is not cut. For example, 2.5 with width 10 and 3 digits
    // becomes " 2.500D+00".
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
    return s;
}

[[noreturn]] void impossible(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    fatal_exit();
}

std::string i_field(long v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*ld", width, v);
    return buf;
}

// The conversion of a restart: rho_r = old row scale / present one,
// gamma_c = old column scale / present one.
struct Rescale {
    // Built even without a restart, when the old factor pointers may be null, so rho and gamma may
    // be called only under the restart flag.
    const WorkProblem& w;
    const double* oldCols;
    const double* oldRows;
    double rho(int r) const { return oldRows[r] / w.scvr[r]; }
    double gamma(int c) const { return oldCols[c] / w.scvc[c]; }
};

// Adds the row's real elements to *count. A column number below 1 marks a constant term, which is
// tolerated only when it is zero.
void row_elements_counted(const WorkProblem& w, int r, int* count) {
    for (int k = w.il[r]; k < w.il[r + 1]; ++k) {
        const int c = w.jl[k - 1];
        if (c >= 1) {
            ++*count;
        } else if (w.al[k - 1] != 0.0) {
            impossible("smxlin: IMPOSSIBLE. NONTRIVIAL CONST TERM " + d_field(w.al[k - 1], 10, 3) + " AT " +
                       i_field(r, 6) + "TH ROW.");
        }
    }
}

}  // namespace

void reset_restart_guards() { g_guard1 = g_guard2 = 0; }

// Codes: 0 fixed, 1 both bounds, 2 lower only, 3 upper only, 4 free. Finite bounds 2 and 2 give 0,
// while 2 and 5 give 1.
int sx_load_code(int lowerInf, int upperInf, double lower, double upper) {
    if (lowerInf && upperInf) return 4;
    if (lowerInf) return 3;
    if (upperInf) return 2;
    return upper - lower == 0.0 ? 0 : 1;
}

int smxlinbc(int job, const int* withRestart, const double* scaleColsOld, const double* scaleRowsOld,
             SmxLinOut& out) {
    const WorkProblem w = work_problem();
    // Job 0 is excluded, so counting never changes the store and uses up no guard.
    const bool restart = withRestart && *withRestart == 1 && job >= 1;
    if (restart) {
        int& guard = job == 1 ? g_guard1 : g_guard2;
        if (guard) {
            std::printf(job == 1 ? "smxlinbc: Impossible job1WithRestart called twice.\n"
                                 : "smxlinbc: Impossible job2WithRestart called twice.\n");
            std::fflush(stdout);
            fatal_exit();
        }
        guard = 1;
    }
    const Rescale rs{w, scaleColsOld, scaleRowsOld};
    const int n = w.n, m = w.m, mi = w.mi;
    if (job == 0) {
        int lp = 0;
        // Only the constraint rows 1 to m are counted; the objective's elements become costs, not
        // matrix entries.
        if (w.il && m > 0)
            for (int k = w.il[1]; k < w.il[m + 1]; ++k)
                if (w.jl[k - 1] >= 1) ++lp;
        out.nStruct = n;
        out.nSlack = mi;
        out.rows = m;
        out.cols = n + mi;
        out.entries = lp + mi;
        return 0;
    }
    if (job == 1) {
        int nelem = 0;
        // Counted in a pass of its own, which gives the check after the fill an independent total
        // and stops on a nonzero constant before anything is written.
        for (int r = 1; r <= m; ++r) row_elements_counted(w, r, &nelem);
        int lp = 0;
        for (int r = 1; r <= m; ++r)
            for (int k = w.il[r]; k < w.il[r + 1]; ++k) {
                const int c = w.jl[k - 1];
                if (c < 1) continue;
                // Rows scale up and columns scale down. With rho = 2 and gamma = 3 an entry 9
                // becomes 6; a bound 5 on that column becomes 15 and a right-hand side 10 becomes
                // 20, so the row still describes the same relation.
                if (restart) w.al[k - 1] *= rs.rho(r) / rs.gamma(c - 1);
                out.rowOf[lp] = r - 1;
                out.colOf[lp] = c - 1;
                out.value[lp] = w.al[k - 1];
                ++lp;
            }
        for (int i = 1; i <= mi; ++i) {
            // The -1 with a zero right-hand side makes the slack equal to the row's activity,
            // which is why the slack can carry the row's own gl and gu as bounds.
            out.rowOf[lp] = w.me + i - 1;
            out.colOf[lp] = n + i - 1;
            out.value[lp] = -1.0;
            ++lp;
        }
        if (lp != nelem + mi)
            impossible("smxlin: Impossible. nelem = " + i_field(nelem + mi, 10) + " lp = " + i_field(lp, 10));
        return 0;
    }
    // Right-hand sides: equality rows from ge, the rest 0.
    for (int r = 0; r < m; ++r) {
        double b = 0.0;
        if (r < w.me) {
            // Row r is 0-based here, but factor 0 belongs to the objective, hence r + 1.
            if (restart) w.ge[r] *= rs.rho(r + 1);
            b = w.ge[r];
        }
        out.rhs[r] = b;
    }
    // Costs from the objective's linear elements.
    for (int j = 0; j < n + mi; ++j) out.cost[j] = 0.0;
    // Job 1 converts rows 1 to m and this loop converts row 0, so the two jobs never touch the
    // same element.
    if (w.il)
        for (int k = w.il[0]; k < w.il[1]; ++k) {
            const int c = w.jl[k - 1];
            if (c < 1) {
                if (w.al[k - 1] != 0.0)
                    impossible("Impossible. (NON ZERO CONSTANT IN OBJ) = " + d_field(w.al[k - 1], 20, 10));
                continue;
            }
            if (restart) w.al[k - 1] *= rs.rho(0) / rs.gamma(c - 1);
            // Added rather than assigned, so repeated elements of one column sum up.
            out.cost[c - 1] += w.al[k - 1];
        }
    // Bounds, group by group.
    int nLower = 0, nUpper = 0;
    // A null pointer means an infinite side: the flag is set and the bound stored as 0, so the
    // flag must be consulted before the value.
    auto put = [&](int j, double* lo, double* up) {
        out.lowerInf[j] = lo ? 0 : 1;
        out.upperInf[j] = up ? 0 : 1;
        out.lower[j] = lo ? *lo : 0.0;
        out.upper[j] = up ? *up : 0.0;
        ++nLower;
        ++nUpper;
    };
    // Separate cursors, because a column with just one bound advances just one of the packed
    // lists.
    int pl = 0, pu = 0;
    for (int j = 0; j < n; ++j) {
        double* lo = nullptr;
        double* up = nullptr;
        if (j < w.nl) {
            lo = &w.xl[pl++];
        } else if (j < w.nl + w.nu) {
            up = &w.xu[pu++];
        } else if (j < w.nl + w.nu + w.nlu) {
            lo = &w.xl[pl++];
            up = &w.xu[pu++];
        }
        if (restart) {
            // Bounds scale with gamma, the inverse of what the column's matrix entries get, so
            // that entry times variable is unchanged.
            if (lo) *lo *= rs.gamma(j);
            if (up) *up *= rs.gamma(j);
        }
        put(j, lo, up);
        if (j >= w.nl + w.nu && j < w.nl + w.nu + w.nlu) {
            // Huge values count as infinite only in the two-sided group, and the test sees the
            // bound after conversion. The store keeps the number; only the output is reset to 0.
            if (out.lower[j] < -1e49) out.lowerInf[j] = 1, out.lower[j] = 0.0;
            if (out.upper[j] >= 1e49) out.upperInf[j] = 1, out.upper[j] = 0.0;
        }
    }
    // The cursors restart because gl and gu are packed lists of their own.
    pl = pu = 0;
    for (int i = 0; i < mi; ++i) {
        const int r = w.me + i;  // 0-based row; its factor sits at r + 1
        double* lo = nullptr;
        double* up = nullptr;
        int kind = 0;
        if (i < w.ml) {
            lo = &w.gl[pl++];
            kind = 1;
        } else if (i < w.ml + w.mu) {
            up = &w.gu[pu++];
            kind = 2;
        } else {
            lo = &w.gl[pl++];
            up = &w.gu[pu++];
            kind = 3;
        }
        if (restart) {
            // A slack stands for its row's activity, so its bounds take the row factor and no
            // column factor.
            if (lo) *lo *= rs.rho(r + 1);
            if (up) *up *= rs.rho(r + 1);
        }
        put(n + i, lo, up);
        out.slackKind[n + i] = kind;
    }
    if (nLower != n + mi)
        impossible("smxlin: Impossible. n+mi = " + i_field(n + mi, 10) + " lp = " + i_field(nLower, 10) +
                   " for ilbnd,vlbnd");
    if (nUpper != n + mi)
        impossible("smxlin: Impossible. n+mi = " + i_field(n + mi, 10) + " lp = " + i_field(nUpper, 10) +
                   " for iubnd,vubnd");
    for (int j = 0; j < n + mi; ++j) {
        // Marks are used only if ivtyp covers all n columns; otherwise every column counts as
        // continuous. Slacks are always 0.
        out.intMark[j] = j < n && w.ivtyp && w.ivtypLen >= n ? w.ivtyp[j] : 0;
        if (j < n) out.slackKind[j] = 0;
    }
    return 0;
}

// Job 0 only counts and leaves the store alone, so it can size the arrays for job 1. Under a
// restart job 1 rewrites aq and has no guard of its own, so it must run once per load.
int smxqload(int job, const int* withRestart, const double* scaleColsOld, const double* scaleRowsOld,
             int* count, int* rows, int* cols, double* values) {
    const WorkProblem w = work_problem();
    DataPool* pool = DataPool::instance();
    int nj2q = 0;
    int* j2q = int_view(pool, "j2q", &nj2q);
    int* j1q = int_view(pool, "j1q");
    int* ipq = int_view(pool, "ipq");
    int* iq = int_view(pool, "iq");
    double* aq = double_view(pool, "aq");
    *count = 0;
    // The model's own quadratic terms, also after a quasi-Newton run: its
    // Hessian approximation is no part of the problem.
    if (!j2q || nj2q < w.n + 1 || !j1q || !ipq || !iq || !aq) return 0;
    const bool restart = withRestart && *withRestart == 1 && job == 1;
    const Rescale rs{w, scaleColsOld, scaleRowsOld};
    // Pairs of column j: partner k and per function its coefficient (in
    // the 1/2 x'Qx form); the objective's own (function 0) go into Q.
    for (int j = 1; j <= w.n; ++j)
        for (int p = j2q[j - 1]; p < j2q[j]; ++p) {
            const int k = j1q[p - 1];
            for (int t = ipq[p - 1]; t < ipq[p]; ++t) {
                if (iq[t - 1] != 0) continue;
                if (job == 1) {
                    // Both variables of the pair are rescaled, so both column factors divide. With
                    // rho(0) = 2 and gammas 2 and 4, a coefficient 8 becomes 2.
                    if (restart) aq[t - 1] *= rs.rho(0) / (rs.gamma(j - 1) * rs.gamma(k - 1));
                    rows[*count] = j - 1;
                    cols[*count] = k - 1;
                    values[*count] = aq[t - 1];
                }
                ++*count;
            }
        }
    return 0;
}

// Runs a full load. The counting call must come first because its results size every array below.
void SxAD::loadProblem(int quadratic) {
    status_ = kSxToBeIterated;
    reset_restart_guards();
    int withRestart = 0;
    SmxLinOut out;
    smxlinbc(0, &withRestart, nullptr, nullptr, out);
    const int nc = out.cols, nr = out.rows, ne = out.entries;

    // This solve's problem record, when one is handed in or wanted back; a
    // match converts the loaded values to the handed-in record's scaling.
    set_hot_match(0);
    set_hot_record(nullptr);
    LpRecord* const in = start_basis_slot();
    const bool wanted = basis_store() != nullptr;
    LpRecord* record = nullptr;
    const double* oldCols = nullptr;
    const double* oldRows = nullptr;
    if (in || wanted) {
        record = new LpRecord();
        // A nonzero result turns on the conversion and supplies the old factors that the loaders
        // below need.
        if (in) withRestart = record->compareHeader(in, &oldCols, &oldRows);
        if (!withRestart) oldCols = oldRows = nullptr;
        // With no match and nobody wanting a record back, filling one would serve no purpose.
        if (!withRestart && !wanted) {
            free_record(record);
            record = nullptr;
        }
    }
    sxRecordChanges = SxRecordChanges();
    const LpRecord* compareWith = withRestart ? in : nullptr;
    int recordError = 0;

    std::vector<double> cost(static_cast<size_t>(nc)), rhs(static_cast<size_t>(nr)), lower(static_cast<size_t>(nc)),
        upper(static_cast<size_t>(nc));
    std::vector<int> lowerInf(static_cast<size_t>(nc)), upperInf(static_cast<size_t>(nc)),
        intMark(static_cast<size_t>(nc)), kind(static_cast<size_t>(nc)), codes(static_cast<size_t>(nc));
    out.cost = cost.data();
    out.rhs = rhs.data();
    out.lower = lower.data();
    out.upper = upper.data();
    out.lowerInf = lowerInf.data();
    out.upperInf = upperInf.data();
    out.intMark = intMark.data();
    out.slackKind = kind.data();
    // Job 3 fills the vectors and converts objective, bounds and right-hand sides. It uses the
    // second guard, so job 1 can still convert the matrix afterwards.
    smxlinbc(3, &withRestart, oldCols, oldRows, out);
    for (int j = 0; j < nc; ++j) codes[j] = sx_load_code(lowerInf[j], upperInf[j], lower[j], upper[j]);
    // Errors are gathered with |=, which always evaluates its right side, so every stage is still
    // loaded after an earlier one reports a mismatch.
    if (record)
        recordError |= record->loadLinear(compareWith, nr, rhs.data(), nc, cost.data(), lower.data(), upper.data(),
                                          codes.data());

    SxVec<int> rowOf, colOf;
    SxVec<double> value;
    rowOf.setCount(ne);
    colOf.setCount(ne);
    value.setCount(ne);
    out.rowOf = rowOf.data;
    out.colOf = colOf.data;
    out.value = value.data;
    smxlinbc(1, &withRestart, oldCols, oldRows, out);
    std::vector<int> qRows, qCols;
    std::vector<double> qValues;
    int nq = 0;
    if (quadratic) {
        smxqload(0, &withRestart, oldCols, oldRows, &nq, nullptr, nullptr, nullptr);
        qRows.resize(static_cast<size_t>(nq));
        qCols.resize(static_cast<size_t>(nq));
        qValues.resize(static_cast<size_t>(nq));
        smxqload(1, &withRestart, oldCols, oldRows, &nq, qRows.data(), qCols.data(), qValues.data());
    }
    if (record) {
        recordError |= record->loadMatrix(compareWith, ne, rowOf.data, colOf.data, value.data);
        if (quadratic) recordError |= record->loadQuadratic(compareWith, nq, qRows.data(), qCols.data(), qValues.data());
        // The work store's scaling must agree with the converted values.
        if (withRestart) recordError |= record->restoreScaling();
        if (recordError) {
            // A record that does not hold this problem is not kept.
            free_record(record);
            record = nullptr;
            withRestart = 0;
        }
    }
    // Published only now, when the record is either complete or already dropped to null; the match
    // flag goes with it.
    set_hot_record(record);
    set_hot_match(withRestart);

    sx_loaded_dims.cols = nc;
    sx_loaded_dims.rows = nr;
    sx_loaded_dims.entries = ne;

    colKind_.zeros(nc);
    for (int j = 0; j < nc; ++j) colKind_[j] = kind[j];
    loadMatrix(nc, nr, rowOf, colOf, value);
    setGivenBounds(codes.data(), lower.data(), upper.data(), rhs.data());
    commitGivenBounds();
    // Sized by numCols() but filled for the nc loaded columns, so any further column keeps cost 0.
    cost_.zeros(numCols());
    for (int j = 0; j < nc; ++j) cost_[j] = cost[j];
    if (bb_engine_flag() == 1 && mipLink_) {
        // The global optimiser: the search object takes the markers, codes
        // and bounds, and its engine starts from the triplets.
        SxVec<int> kinds;
        kinds.zeros(out.nStruct);
        for (int j = 0; j < out.nStruct; ++j) kinds[j] = intMark[j];
        mipLink_->prepare(kinds);
        SxVec<double> rows, cols, values;
        rows.zeros(ne);
        cols.zeros(ne);
        values.zeros(ne);
        // The row and column indices are widened to double because all three arrays are passed as
        // double vectors.
        for (int k = 0; k < ne; ++k) {
            rows[k] = rowOf[k];
            cols[k] = colOf[k];
            values[k] = value[k];
        }
        mipLink_->globalSolve(rows, cols, values);
        return;
    }
    bool anyInt = false;
    for (int j = 0; j < nc; ++j) anyInt = anyInt || intMark[j] != 0;
    if (anyInt && mipLink_) {
        SxVec<int> kinds;
        kinds.zeros(out.nStruct);
        for (int j = 0; j < out.nStruct; ++j) kinds[j] = intMark[j];
        mipLink_->prepare(kinds);
        // For integer columns the bound type now in force becomes the given one, except where its
        // class is fixed.
        for (int j = 0; j < out.nStruct; ++j)
            if (intMark[j] && !bound_class.fixed[boundType_[j]]) givenType_[j] = boundType_[j];
    }
    if (quadratic) loadQuadratic(nq, qRows.data(), qCols.data(), qValues.data());
}
