#include "ipm/ipm_accuracy.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "kelvo/data_pool.h"

namespace {

constexpr const char* kSource = "ipmAccuracy";

double ratio(double residual, double scale) {
    const double r = std::fabs(residual);
    if (!(r == r)) return HUGE_VAL;  // NaN
    return r / std::max(scale, DBL_MIN);
}

}  // namespace

double ipm_relative_accuracy(const IpmAccuracyView& v, double unit, double* rowShare, IpmAccuracyScale scale,
                             double* rowGap) {
    if (rowShare) *rowShare = 0.0;
    if (rowGap) *rowGap = 0.0;
    const int32_t n = v.n;
    if (n <= 0 || !v.x || !v.df || !v.rlx) return 0.0;
    if ((v.nlo > 0 && (!v.ixl || !v.xl || !v.dgxl || !v.zl)) || (v.nup > 0 && (!v.ixu || !v.xu || !v.dgxu || !v.zu)))
        return 0.0;
    // The objective's error: the complementarity gap and each column's dual
    // residual weighted by its value.
    double error = 0.0, objective = 0.0, primal = 0.0;
    for (int32_t k = 0; k < v.nlo; ++k) {
        error += std::fabs(v.dgxl[k] * v.zl[k]);
        objective += std::fabs(v.xl[k] * v.zl[k]);
    }
    for (int32_t k = 0; k < v.nup; ++k) {
        error += std::fabs(v.dgxu[k] * v.zu[k]);
        objective += std::fabs(v.xu[k] * v.zu[k]);
    }
    for (int32_t j = 0; j < n; ++j) {
        error += std::fabs(v.x[j] * v.rlx[j]);
        primal += std::fabs(v.df[j] * v.x[j]);
    }
    if (v.y && v.ge)
        for (int32_t i = 0; i < v.me; ++i) objective += std::fabs(v.ge[i] * v.y[i]);
    // The rows' share of the primal-dual difference: y're and s'rls.
    double rows = 0.0, rowsSigned = 0.0;
    if (v.y && v.re)
        for (int32_t i = 0; i < v.me + v.mi; ++i) rows += std::fabs(v.y[i] * v.re[i]), rowsSigned += v.y[i] * v.re[i];
    if (v.s && v.rls)
        for (int32_t i = 0; i < v.mi; ++i) rows += std::fabs(v.s[i] * v.rls[i]), rowsSigned += v.s[i] * v.rls[i];
    if (v.mlo > 0 && v.dgsl && v.wl && v.gl)
        for (int32_t k = 0; k < v.mlo; ++k) {
            error += std::fabs(v.dgsl[k] * v.wl[k]);
            objective += std::fabs(v.gl[k] * v.wl[k]);
        }
    if (v.mup > 0 && v.dgsu && v.wu && v.gu)
        for (int32_t k = 0; k < v.mup; ++k) {
            error += std::fabs(v.dgsu[k] * v.wu[k]);
            objective += std::fabs(v.gu[k] * v.wu[k]);
        }
    // objective holds the dual terms so far. A point that dwarfs the data
    // has primal terms its walk inflated: the dual terms bound them.
    if (ipm_point_dwarfs_data(v)) primal = std::min(primal, objective);
    double size = primal;
    if (v.linearObjective && primal > objective) {
        // Each column's reach: the larger of its bounds where both are
        // finite, else none.
        std::vector<double> lower(static_cast<size_t>(n), -1.0);
        for (int32_t k = 0; k < v.nlo; ++k) lower[v.ixl[k] - 1] = std::fabs(v.xl[k]);
        double value = 0.0, boxed = 0.0;
        for (int32_t k = 0; k < v.nup; ++k) {
            const int32_t j = v.ixu[k] - 1;
            if (lower[j] >= 0.0)
                boxed += std::fabs(v.df[j]) * std::min(std::fabs(v.x[j]), std::max(lower[j], std::fabs(v.xu[k])));
        }
        for (int32_t j = 0; j < n; ++j) value += v.df[j] * v.x[j];
        size = std::max({std::fabs(value), boxed, objective});
    }
    // A constant preprocessing took out is part of the value printed.
    if (std::isfinite(v.printedValue)) size = std::max(size, std::fabs(v.printedValue));
    objective += primal;
    const double floor = unit > 0.0 && std::isfinite(unit) ? ipm_accuracy_floor / unit : ipm_accuracy_floor;
    if (scale == IpmAccuracyScale::AllTerms) {
        if (rowShare) *rowShare = ratio(rows, objective + floor);
        return ratio(error, objective + floor);
    }
    // The floor is also held to the objective's reach over the columns'
    // finite bounds, sum |df_j| |bound_j|: with a penalty cost among them
    // the units preprocessing gave the objective make the floor larger
    // than the objective itself.
    double reach = 0.0;
    for (int32_t k = 0; k < v.nlo; ++k) reach += std::fabs(v.df[v.ixl[k] - 1] * v.xl[k]);
    for (int32_t k = 0; k < v.nup; ++k) reach += std::fabs(v.df[v.ixu[k] - 1] * v.xu[k]);
    const double primalFloor = reach > 0.0 && std::isfinite(reach) ? std::min(floor, ipm_accuracy_floor * reach) : floor;
    // The residuals are computed from all terms, so a few ulps of them are
    // noise the error cannot get below.
    const double noise = ipm_accuracy_round_off * objective;
    if (rowShare) *rowShare = ratio(std::max(rows - noise, 0.0), size + primalFloor);
    if (rowGap) *rowGap = ratio(std::max(std::fabs(rowsSigned) - noise, 0.0), size + primalFloor);
    return ratio(std::max(error - noise, 0.0), size + primalFloor);
}

namespace {

// The dual objective's terms: |bound_k z_k|, |ge_i y_i|, |row side_k w_k|.
double dual_terms(const IpmAccuracyView& v) {
    double dual = 0.0;
    const auto add = [&](const double* a, const double* b, int32_t len) {
        for (int32_t k = 0; a && b && k < len; ++k) dual += std::fabs(a[k] * b[k]);
    };
    add(v.xl, v.zl, v.nlo);
    add(v.xu, v.zu, v.nup);
    add(v.ge, v.y, v.me);
    add(v.gl, v.wl, v.mlo);
    add(v.gu, v.wu, v.mup);
    return dual;
}

}  // namespace

bool ipm_point_dwarfs_data(const IpmAccuracyView& v) {
    const auto beyond = [&](const double* a, int32_t len) {
        for (int32_t k = 0; a && k < len; ++k)
            if (!(std::fabs(a[k]) <= v.pointLimit)) return true;
        return false;
    };
    if (beyond(v.x, v.n) || beyond(v.s, v.mi)) return true;
    if (!(v.termsLimit < HUGE_VAL) || !v.df || !v.x) return false;
    // In the columns' own units: the primal terms far past the dual ones
    // and the objective (both of which the walk leaves unchanged).
    double primal = 0.0, value = 0.0;
    for (int32_t j = 0; j < v.n; ++j) primal += std::fabs(v.df[j] * v.x[j]), value += v.df[j] * v.x[j];
    const double dual = dual_terms(v);
    if (!std::isfinite(primal)) return true;
    return dual > 0.0 && primal > v.termsLimit * (dual + std::fabs(value));
}

double ipm_objective_size_terms(const IpmAccuracyView& v) {
    double primal = 0.0;
    for (int32_t j = 0; v.df && v.x && j < v.n; ++j) primal += std::fabs(v.df[j] * v.x[j]);
    if (!std::isfinite(primal)) primal = 0.0;
    if (!ipm_point_dwarfs_data(v)) return primal;
    const double dual = dual_terms(v);
    return std::isfinite(dual) ? std::min(primal, dual) : primal;
}

double ipm_objective_error(const IpmAccuracyView& v) {
    double error = 0.0, rows = 0.0;
    const auto add = [](double& sum, const double* a, const double* b, int32_t len) {
        for (int32_t k = 0; a && b && k < len; ++k) sum += std::fabs(a[k] * b[k]);
    };
    add(error, v.dgxl, v.zl, v.nlo);
    add(error, v.dgxu, v.zu, v.nup);
    add(error, v.dgsl, v.wl, v.mlo);
    add(error, v.dgsu, v.wu, v.mup);
    add(error, v.x, v.rlx, v.n);
    for (int32_t i = 0; v.y && v.re && i < v.me + v.mi; ++i) rows += v.y[i] * v.re[i];
    for (int32_t i = 0; v.s && v.rls && i < v.mi; ++i) rows += v.s[i] * v.rls[i];
    const double e = error + std::fabs(rows);
    return e == e ? e : HUGE_VAL;
}

IpmAccuracyView ipm_accuracy_view_of_store() {
    DataPool* pool = DataPool::instance();
    auto i = [&](const char* name) -> int32_t {
        return pool->exists(name) ? *pool->get(name, kSource, __LINE__)->intValue() : 0;
    };
    auto ia = [&](const char* name) -> const int32_t* {
        return pool->exists(name) ? pool->get(name, kSource, __LINE__)->intArray() : nullptr;
    };
    auto da = [&](const char* name) -> const double* {
        return pool->exists(name) ? pool->get(name, kSource, __LINE__)->doubleArray() : nullptr;
    };
    IpmAccuracyView v;
    v.n = i("n");
    v.me = i("me");
    v.mi = i("mi");
    v.nlo = i("nlo");
    v.nup = i("nup");
    v.mlo = i("mlo");
    v.mup = i("mup");
    v.ixl = ia("ixl");
    v.ixu = ia("ixu");
    v.isl = ia("isl");
    v.isu = ia("isu");
    v.x = da("x");
    v.df = da("df");
    v.aty = da("aty");
    v.rlx = da("rlx");
    v.xl = da("xl");
    v.xu = da("xu");
    v.gl = da("gl");
    v.gu = da("gu");
    v.dgxl = da("dgxl");
    v.dgxu = da("dgxu");
    v.dgsl = da("dgsl");
    v.dgsu = da("dgsu");
    v.zl = da("zl");
    v.zu = da("zu");
    v.wl = da("wl");
    v.wu = da("wu");
    v.y = da("y");
    v.ge = da("ge");
    v.rls = da("rls");
    v.re = da("re");
    v.s = da("s");
    return v;
}
