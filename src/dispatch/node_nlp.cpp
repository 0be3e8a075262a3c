// Local solve of the preprocessed problem in a node box and the copies of
// the work store's problem data for the node engine.
#include "simplex/node_nlp.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "front/geterr.h"
#include "io/result_file.h"
#include "prep/eval_entries.h"
#include "dispatch/mncal.h"
#include "ipm/step_kernels.h"
#include "kelvo/data_pool.h"
#include "kelvo/solve_progress.h"
#include "prep/calc_params.h"
#include "prep/prep_driver.h"
#include "sparse/gs_solver.h"

namespace {

const char* const kSrc = "node_nlp";

NodeNlpMethods g_methods = program_node_nlp_methods();
// Factors left by the last framework call (0 before any).
double g_xfac = 0.0, g_cfac = 0.0, g_ffac = 0.0;
int g_active = 0;
const double* g_startPoint = nullptr;
int64_t g_tripletCount = 0;

DataPool& pool() { return *DataPool::instance(); }
int int_item(const char* name) {
    return pool().exists(name) ? *pool().get(name, kSrc, __LINE__)->intValue() : 0;
}
int* int_array(const char* name) {
    return pool().exists(name) ? pool().get(name, kSrc, __LINE__)->intArray() : nullptr;
}
double* double_array(const char* name) {
    return pool().exists(name) ? pool().get(name, kSrc, __LINE__)->doubleArray() : nullptr;
}
double double_item(const char* name) {
    return pool().exists(name) ? *pool().get(name, kSrc, __LINE__)->doubleValue() : 0.0;
}

// Clears the published start point and the in-solve flag on every way out.
struct ActiveSolve {
    ActiveSolve(int keepBounds, const double* point) {
        g_active = 1;
        if (keepBounds >= 1) g_startPoint = point;
    }
    ~ActiveSolve() {
        g_active = 0;
        g_startPoint = nullptr;
    }
};

// Restores the output level on every way out.
struct PrintLevel {
    int saved;
    PrintLevel() : saved(get_output_level()) {
        if (saved >= 1) set_output_level(saved - 1);
    }
    ~PrintLevel() { set_output_level(saved); }
};

bool box_valid(int n, const double* lower, const double* upper) {
    for (int i = 0; i < n; ++i) {
        const double l = lower[i], u = upper[i];
        if (std::isnan(l) || std::isnan(u)) return false;
        if (l >= 1e7 || u <= -1e7 || u < l) return false;
    }
    return true;
}

// The work store keeps bounds by class: variables 1..nl lower only, then nu
// upper only, then nlu boxed, then free; "xl" holds the lower bounds of the
// first and third group, "xu" the upper bounds of the second and third.
void put_box(int n, const double* lower, const double* upper) {
    const int nl = int_item("nl"), nu = int_item("nu"), nlu = int_item("nlu");
    double* xl = double_array("xl");
    double* xu = double_array("xu");
    for (int i = 0; i < n; ++i) {
        if (i < nl) {
            if (xl) xl[i] = lower[i];
        } else if (i < nl + nu) {
            if (xu) xu[i - nl] = upper[i];
        } else if (i < nl + nu + nlu) {
            const int k = i - nl - nu;
            if (xl) xl[nl + k] = lower[i];
            if (xu) xu[nu + k] = upper[i];
        }
    }
}

// The work store's bounds are the problem's own: the node box stands only
// for the one solve, the bounds are put back on every way out (the final
// residuals of the run are measured against them).
struct SavedBounds {
    double* xl = nullptr;
    double* xu = nullptr;
    std::vector<double> lower, upper;
    SavedBounds() {
        const int nl = int_item("nl"), nu = int_item("nu"), nlu = int_item("nlu");
        xl = double_array("xl");
        xu = double_array("xu");
        if (xl) lower.assign(xl, xl + nl + nlu);
        if (xu) upper.assign(xu, xu + nu + nlu);
    }
    ~SavedBounds() {
        if (xl) std::copy(lower.begin(), lower.end(), xl);
        if (xu) std::copy(upper.begin(), upper.end(), xu);
    }
};

}  // namespace

void set_node_nlp_methods(const NodeNlpMethods& m) { g_methods = m; }
const NodeNlpMethods& node_nlp_methods() { return g_methods; }
int node_nlp_active() { return g_active; }
const double* node_nlp_start_point() { return g_startPoint; }

int minlp_node_nlp(int method, int keepBounds, const double* lower, const double* upper,
                   double* point, double* multipliers, double* zeros, double* objective) {
    const int n = int_item("n"), m = int_item("m");
    reset_mgfnx();
    reset_mggx();
    int32_t linear = 0, quadratic = 0;
    const int32_t mm = m;
    if (int* kinds = int_array("ihknd")) classify_problem_kind(&mm, kinds, &linear, &quadratic);
    if (calcprm::eps < 0.0) calcprm::eps = linear ? calcprm::epslp : calcprm::epsqp;
    std::unique_ptr<SavedBounds> saved;
    if (keepBounds == 0) {
        if (!lower || !upper || !box_valid(n, lower, upper)) return 2;
        saved = std::make_unique<SavedBounds>();
        put_box(n, lower, upper);
    }
    gs_restore_diagonal();
    int code = 10;
    {
        PrintLevel quiet;
        if (method == 7 || method == 8) {
            set_objective_scaling(double_array("scvr"), double_array("sfr"));
            int (*run)() = method == 7 ? g_methods.lsqp : g_methods.tsqp;
            if (run) code = run();
        } else if (g_methods.interiorPoint) {
            code = g_methods.interiorPoint(method, &g_xfac, &g_cfac, &g_ffac);
        }
    }
    // The SQP methods work in the work store's own (scaled) space, the
    // space of the caller's point: nothing to undo. The framework reports
    // the factors of its own scaling, the objective's too: its "f" is
    // still in that space.
    const bool framework = !(method == 7 || method == 8);
    const double xf = framework ? g_xfac : 1.0, cf = framework ? g_cfac : 1.0;
    const double ff = framework ? g_ffac : 1.0;
    if (const double* x = double_array("x"); point && x)
        for (int i = 0; i < n; ++i) point[i] = x[i] * xf;
    if (const double* y = double_array("y"); multipliers && y)
        for (int j = 0; j < m; ++j) multipliers[j] = y[j] * cf;
    if (zeros)
        for (int i = 0; i < n; ++i) zeros[i] = 0.0;
    if (code == 0) {
        double* target = point ? point : double_array("x");
        const int* ivtyp = int_array("ivtyp");
        if (target && ivtyp) {
            int32_t flag = 1, ier = 0;
            const int32_t nn = n;
            check_integrality(&nn, target, ivtyp, &flag, &ier);
            if (ier != 0) code = ier;
            else if (!flag) code = 8;
        }
    }
    if (objective) *objective = double_item("f") * ff;
    return code;
}

int solve_node_nlp(int method, int keepBounds, const double* lower, const double* upper,
                   double* point, double* multipliers, double* zeros, double* objective) {
    ActiveSolve active(keepBounds, point);
    const int code =
        minlp_node_nlp(method, keepBounds, lower, upper, point, multipliers, zeros, objective);
    const int phase = 1;
    char msg[kGeterrMessageLength];
    int status = 0, number = 0;
    geterr(&phase, &code, msg, &status, &number, kGeterrMessageLength);
    return number;
}

int node_nlp_local_solve(int method, int start, const double* lower, const double* upper,
                         double* point, double* objective) {
    return solve_node_nlp(method, start, lower, upper, point, nullptr, nullptr, objective);
}

// ---- problem data ----

void ls0_problem_sizes(int& nvar, int& nfnc, int& n, int& m) {
    nvar = int_item("nvar");
    nfnc = int_item("nfnc");
    n = int_item("n");
    m = int_item("m");
}

void ls0_function_data(int* indices, double* scales) {
    const int m = int_item("m");
    const int* iprr = int_array("iprr");
    const double* scvr = double_array("scvr");
    for (int r = 0; r <= m; ++r) {
        indices[r] = iprr ? iprr[r] - 1 : -1;
        scales[r] = scvr ? scvr[r] : 1.0;
    }
}

void ls0_variable_data(int* indices, double* scales, double* shifts) {
    const int n = int_item("n");
    const int* iprc = int_array("iprc");
    const double* scvc = double_array("scvc");
    const double* sfc = double_array("sfc");
    for (int i = 0; i < n; ++i) {
        indices[i] = iprc ? iprc[i] - 1 : -1;
        scales[i] = scvc ? scvc[i] : 1.0;
        shifts[i] = sfc ? sfc[i] : 0.0;
    }
}

void ls0_element_counts(int& neq, int& neqi) {
    neq = int_item("neq");
    neqi = int_item("neqi");
}

int64_t ls0_quadratic_triplets(int* functions, int* columns, int* rows, double* values) {
    g_tripletCount = 0;
    if (int_item("neq") < 1) return 0;
    const int n = int_item("n");
    const int* j2q = int_array("j2q");
    const int* j1q = int_array("j1q");
    const int* ipq = int_array("ipq");
    const int* iq = int_array("iq");
    const double* aq = double_array("aq");
    if (!j2q || !j1q || !ipq || !iq || !aq) return 0;
    int64_t k = 0;
    for (int i = 1; i <= n; ++i)
        for (int e = j2q[i - 1]; e < j2q[i]; ++e) {
            const int j = j1q[e - 1];
            for (int s = ipq[e - 1]; s < ipq[e]; ++s) {
                functions[k] = iq[s - 1];
                columns[k] = j;
                rows[k] = i;
                values[k] = j == i ? aq[s - 1] / 2.0 : aq[s - 1];
                ++k;
            }
        }
    g_tripletCount = k;
    return k;
}

int64_t ls0_triplet_count() { return g_tripletCount; }
