#include "prep/model_bridge.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kelvo/solve_state.h"
#include "model/bound.h"
#include "model/problem_facts.h"
#include "model/system.h"
#include "prep/problem_entries.h"
#include "runtime/msg.h"

namespace {

constexpr int32_t kTooSmall = 10;
// The direction preference is an int; a larger double is held at this.
constexpr double kAttributeLimit = 2000000000.0;

int degree_class() { return problem_facts().problemClass; }

int has_semidefinite_data(const System* sys) { return sys->getSDPData() != nullptr ? 1 : 0; }

// Every element of the semidefinite blocks is known to be at most linear
// in x: their second derivatives, weighted by any dual matrix, are zero.
// Elements not yet set up (no first evaluation) are not known.
bool linear_blocks() {
    int nblk = 0, lenx = 0, lena = 0;
    semidefinite_sizes(&nblk, &lenx, &lena);
    if (lenx <= 0) return false;
    std::vector<int> degrees(static_cast<size_t>(lenx), 0);
    if (problem_facts_seams().sdpdata_get_degrees) problem_facts_seams().sdpdata_get_degrees(degrees.data());
    for (int d : degrees)
        if (d >= 2) return false;
    return true;
}

// The exclusion flag of function i (from 0); functions the facts do not
// cover count as not excluded.
int excluded(int i) {
    const std::vector<int>& flags = problem_facts().ignore;
    return i >= 0 && static_cast<size_t>(i) < flags.size() && flags[static_cast<size_t>(i)] != 0 ? 1 : 0;
}

int min_count(int32_t a, int b) { return a < b ? a : b; }

// A needed count for *ne; past the int32 range it is held at its top.
int32_t count_out(int64_t count) { return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count); }

// Hands x(1..count) to the model, at most one value per model variable.
void hand_point(System* sys, int32_t count, const double* x) {
    const int n = min_count(count, sys->NumVars());
    for (int i = 0; i < n; ++i) sys->setVarValue(i, x[i]);
}

[[noreturn]] void position_impossible(int64_t position, int64_t capacity) {
    std::printf("Impossible. ielem(%lld) >= *ne(%lld)\n", static_cast<long long>(position),
                static_cast<long long>(capacity));
    fatal_exit();
}

}  // namespace

int gradnl(const int32_t* nvarex, const double* x, const int32_t* nemax, int32_t* ne, int32_t* rows,
           int32_t* cols, double* vals, int32_t* ierr) {
    *ierr = 0;
    System* sys = current_system();
    const int cls = degree_class();
    if (cls < 3 && !has_semidefinite_data(sys)) {
        *ne = 0;
        return 0;
    }
    hand_point(sys, *nvarex, x);
    // Linear functions and linear blocks whose entries an earlier
    // evaluation made: a new one would make the same coefficients.
    int nblk = 0, lenx = 0, lena = 0;
    if (cls < 3) semidefinite_sizes(&nblk, &lenx, &lena);
    if (cls < 3 && lena > 0 && linear_blocks()) {
        *ne = 0;
        return 0;
    }
    sys->evalAllFuncs();
    if (cls < 3) {  // only the semidefinite data needed the evaluation
        *ne = 0;
        return 0;
    }
    const int count = sys->getNumGradElems();
    *ne = count;
    if (count > *nemax) {
        *ierr = kTooSmall;
        return 0;
    }
    sys->getGradElems(rows, cols, vals);
    for (int k = 0; k < count; ++k) {
        ++rows[k];
        ++cols[k];
    }
    return 0;
}

int32_t model_known_count() { return degree_class() < 3 ? 0 : -1; }

bool model_hessian_is_zero() {
    const System* sys = current_system();
    if (!sys || degree_class() != 1) return false;
    return !has_semidefinite_data(sys) || linear_blocks();
}

int hessnl(const int32_t* n, const int32_t* m, const double* x, const double* y, const int32_t* nemax,
           int32_t* ne, int32_t* rows, int32_t* cols, double* vals, int32_t* ierr) {
    *ierr = 0;
    System* sys = current_system();
    const int cls = degree_class();
    if (cls < 3 && !has_semidefinite_data(sys)) {
        *ne = 0;
        return 0;
    }
    hand_point(sys, *n, x);
    if (cls < 3 && linear_blocks()) {
        // Linear functions and linear blocks: the Hessian is zero and the
        // evaluation serves only the blocks' coefficient entries, which the
        // first-derivative evaluation makes alike. The second-order sweep
        // would visit every block entry once per variable.
        sys->evalAllFuncs();
        *ne = 0;
        return 0;
    }
    const int32_t mm = *m > 0 ? *m : 0;
    std::vector<double> w(static_cast<size_t>(mm) + 1);
    for (int32_t i = 0; i < mm; ++i) w[static_cast<size_t>(i)] = -y[i];
    sys->evalHessLagrangian(*m, w.data());
    if (cls < 3) {
        *ne = 0;
        return 0;
    }
    const int count = sys->getNumHessElems();
    *ne = count;
    if (count > *nemax) {
        *ierr = kTooSmall;
        return 0;
    }
    sys->getHessElems(rows, cols, vals);
    for (int k = 0; k < count; ++k) {
        ++rows[k];
        ++cols[k];
    }
    return 0;
}

int funq(const int32_t* nemax, int32_t* ne, int32_t* funcs, int32_t* var1, int32_t* var2, double* vals,
         int32_t* ierr) {
    *ierr = 0;
    System* sys = current_system();
    const int nq = sys->getNumQuadElems();
    int64_t count = nq;

    // In a quadratic problem the objective and the quadratic rows are also
    // taken from their Hessians: rows whose quadratic terms the model did
    // not put into its quadratic store would otherwise be lost.
    const int nf = sys->NumFuncs();
    std::vector<int> mask;
    int hessCount = 0;
    if (degree_class() == 2) {
        mask.assign(static_cast<size_t>(nf), 1);
        const int objective = problem_facts().objectiveIndex;
        if (objective >= 0 && objective < nf) mask[static_cast<size_t>(objective)] = 0;
        for (int i = 0; i < nf; ++i)
            if (i != objective && !excluded(i) && sys->getFuncDegreeClass(i) == 1) mask[static_cast<size_t>(i)] = 0;
        sys->getFuncHessElems(0, mask.data(), &hessCount, nullptr, nullptr, nullptr, nullptr);
        count += hessCount;
    }
    if (count > *nemax) {
        *ne = count_out(count);
        *ierr = kTooSmall;
        return 0;
    }

    sys->getQuadElems(funcs, var1, var2, vals);
    for (int k = 0; k < nq; ++k) {
        ++funcs[k];
        ++var1[k];
        ++var2[k];
    }
    int32_t kept = nq;
    if (!mask.empty() && hessCount > 0) {
        const size_t h = static_cast<size_t>(hessCount);
        std::vector<int> f(h), r(h), c(h);
        std::vector<double> v(h);
        int got = 0;
        sys->getFuncHessElems(1, mask.data(), &got, f.data(), r.data(), c.data(), v.data());
        if (got > hessCount) position_impossible(got, hessCount);
        for (int e = 0; e < got; ++e) {
            const size_t k = static_cast<size_t>(e);
            if (v[k] == 0.0 || sys->getVarFlags(r[k]) != 0 || sys->getVarFlags(c[k]) != 0) continue;
            funcs[kept] = f[k] + 1;
            var1[kept] = r[k] + 1;
            var2[kept] = c[k] + 1;
            vals[kept] = v[k];
            ++kept;
        }
    }
    *ne = kept;
    return 0;
}

int funl(const int32_t* nemax, int32_t* ne, int32_t* funcs, int32_t* vars, double* vals, int32_t* ierr) {
    *ierr = 0;
    System* sys = current_system();
    const int cls = degree_class();
    const int nl = sys->getNumLinearElems();
    const int nf = sys->NumFuncs();
    const int64_t capacity = *nemax;

    auto store_linear = [&]() {
        sys->getLinearElems(funcs, vars, vals);
        for (int k = 0; k < nl; ++k) {
            ++funcs[k];
            ++vars[k];  // the model's -1 for a constant becomes 0
        }
    };

    if (cls == 3) {
        *ne = nl;
        if (nl > capacity) {
            *ierr = kTooSmall;
            return 0;
        }
        store_linear();
        return 0;
    }

    int64_t count = static_cast<int64_t>(nl) + sys->getNumGradElems() + nf;
    if (count > capacity) {
        *ne = count_out(count);
        *ierr = kTooSmall;
        return 0;
    }

    // The linear part of every function: its first derivatives at a
    // reference point where the free variables are 0 and the fixed ones
    // at their values (the trial value for the one under range analysis).
    const int nv = sys->NumVars();
    std::vector<double> saved(static_cast<size_t>(nv));
    for (int i = 0; i < nv; ++i) saved[static_cast<size_t>(i)] = *sys->getVarValue(i);
    const int rangeVar = range_analysis_variable();
    for (int i = 0; i < nv; ++i) {
        double ref = 0.0;
        if (sys->getVarFlags(i) != 0) {
            if (i == rangeVar) {
                ref = range_trial_value(i);
            } else {
                const Bound* b = sys->getVarBoundRec(i);
                ref = b ? b->lower : 0.0;
            }
        }
        sys->setVarValue(i, ref);
    }
    auto restore = [&]() {
        for (int i = 0; i < nv; ++i) sys->setVarValue(i, saved[static_cast<size_t>(i)]);
    };

    sys->evalAllFuncs();
    // The evaluation may have built the gradient structure: count again.
    const int ng = sys->getNumGradElems();
    count = static_cast<int64_t>(nl) + ng + nf;
    *ne = count_out(count);
    if (count > capacity) {
        restore();
        *ierr = kTooSmall;
        return 0;
    }

    store_linear();
    int64_t pos = nl;
    sys->getGradElems(funcs + pos, vars + pos, vals + pos);
    for (int k = 0; k < ng; ++k, ++pos) {
        const int f = funcs[pos];
        const int j = vars[pos];
        if (excluded(f) || (j >= 0 && j < nv && sys->getVarFlags(j) != 0)) vals[pos] = 0.0;
        ++funcs[pos];
        ++vars[pos];
    }

    sys->updateFuncValues();
    for (int i = 0; i < nf; ++i, ++pos) {
        if (pos >= capacity) position_impossible(pos, capacity);
        funcs[pos] = i + 1;
        vars[pos] = 0;
        vals[pos] = excluded(i) ? 0.0 : sys->getFuncVal(i);
    }
    restore();
    return 0;
}

int initvr(const int32_t* count, double* x, int32_t* ierr) {
    *ierr = 0;
    System* sys = current_system();
    const int sdp = problem_facts().semidefinite;
    const int n = min_count(*count, sys->NumVars());
    for (int i = 0; i < n; ++i) {
        const double* p = sys->getVarValuePtr(i);
        if (!p) continue;
        const double v = *p;
        if (sdp == 0 || v != 0.0) x[i] = v;
    }
    return 0;
}

int variable_types(const int32_t* count, int32_t* itvar) {
    const System* sys = current_system();
    for (int32_t i = 0; i < *count; ++i) {
        int type = 0;
        double four[4];
        itvar[i] = sys->getVarTypeAndBounds(i, &type, four);
    }
    return 0;
}

int get_variable_attributes(const int32_t* j, int32_t* count, double* limit1, double* limit2, double* number,
                            int32_t* type) {
    const System* sys = current_system();
    int word = 0;
    double four[4] = {0.0, 0.0, 0.0, 0.0};
    if (sys->getVarTypeAndBounds(*j - 1, &word, four) == 0) return 0;
    *type = word;
    *number = four[0];
    *limit1 = four[1];
    *limit2 = four[2];
    double d = std::trunc(four[3]);
    if (std::isnan(d)) d = 0.0;
    if (d > kAttributeLimit) d = kAttributeLimit;
    if (d < -kAttributeLimit) d = -kAttributeLimit;
    *count = static_cast<int32_t>(d);
    return 0;
}

int function_values(const int32_t* nvar, const int32_t* nfnc, const double* x, double* f) {
    System* sys = current_system();
    hand_point(sys, *nvar, x);
    sys->updateFuncValues();
    const int n = min_count(*nfnc, sys->NumFuncs());
    for (int i = 0; i < n; ++i) f[i] = sys->getFuncVal(i);
    // Linear and quadratic problems take these parts from the element
    // lists; only the functions those lists leave out keep a value.
    const int cls = degree_class();
    if (cls == 1 || cls == 2)
        for (int i = 0; i < n; ++i)
            if (!excluded(i)) f[i] = 0.0;
    return 0;
}

void (*funnl_observer)() = nullptr;

int funnl(const int32_t* nvar, const int32_t* nfnc, const double* x, double* f, int32_t* ierr) {
    if (funnl_observer) funnl_observer();
    *ierr = 0;
    for (int32_t i = 0; i < *nfnc; ++i) f[i] = 0.0;
    return function_values(nvar, nfnc, x, f);
}
