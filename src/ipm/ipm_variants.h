// The iteration steps of the higher-order and trust-region variants of the
// interior-point driver, the penalty update with two multiplier estimates
// and the B/N measure of a direction.
#pragma once
#include <cstdint>
#include <functional>

// Penalty parameters from t_i = max(|y_i + ya_i|, |y_i + yb_i|): rho_i :=
// max(t_i rhofac, rhomin) when rho_i < t_i, imup is 1 or large >= lgmax;
// rhomax over every row, at least rhomin; irup the rows changed. re unused.
int rhoupd2(const int32_t* m, const int32_t* imup, const int32_t* lgmax, int32_t* large, double* rhomax,
            const double* rhomin, const double* re, const double* rhofac, const double* y, const double* ya,
            const double* yb, double* rho, int32_t* irup);

// Bounded variables split into B (primal change relatively smaller than the
// multiplier change) and N; free variables take no part. Counts and means:
// mean |dx|/gap over B, mean |dx| over N (0 for an empty set). Level 2
// prints the figures on both trace units.
struct BnMeasure {
    int32_t nb = 0, nn = 0;
    double meanB = 0.0, meanN = 0.0;
};
struct BnInput {
    int32_t nl = 0, nu = 0, nlu = 0;  // lower-only, upper-only, two-sided
    const int32_t* ixl = nullptr;     // nl + nlu lower entries
    const int32_t* ixu = nullptr;     // nu + nlu upper entries
    const double* dgxl = nullptr;
    const double* dgxu = nullptr;
    const double* zl = nullptr;
    const double* zu = nullptr;
};
BnMeasure dx_bn_measure(const BnInput& in, const double* delx, const double* delzl, const double* delzu);

// One higher-order step. The Newton system is solved through `solve`
// (the kernel form of the Newton system with the predictor, corrector and
// centrality-corrector switches); `evaluate` computes ft, git at xt.
struct ItvhoData {
    int32_t n = 0, nl = 0, nu = 0, nlu = 0, nlo = 0, nup = 0, mlo = 0, mup = 0, mi = 0, m = 0;
    const int32_t *ixl = nullptr, *ixu = nullptr, *isl = nullptr, *isu = nullptr;
    const double *x = nullptr, *s = nullptr, *zl = nullptr, *zu = nullptr, *wl = nullptr, *wu = nullptr;
    const double *dgxl = nullptr, *dgxu = nullptr, *dgsl = nullptr, *dgsu = nullptr;
    const double *xl = nullptr, *xu = nullptr, *gl = nullptr, *gu = nullptr;
    double *rcx = nullptr, *rcs = nullptr;
    double *delx = nullptr, *dels = nullptr, *dely = nullptr;
    double *delzl = nullptr, *delzu = nullptr, *delwl = nullptr, *delwu = nullptr;
    double *xt = nullptr, *st = nullptr;
    double *xwrk = nullptr, *swrk = nullptr;  // rcx, rcs of the predictor
    double *zlblo = nullptr, *zublo = nullptr, *wlblo = nullptr, *wublo = nullptr;
    double gamma = 0.995, emu = 0.0;
    int32_t mxgonz = 0;
    double *alphx = nullptr, *alphs = nullptr, *alphz = nullptr, *alphw = nullptr;
    // factor 1 assembles and factorises; addvec 1 adds the solution to the
    // direction; weights of the dual, primal and complementarity parts.
    std::function<int(int factor, int addvec, double wdual, double wprim, double wcomp, double dadd)> solve;
    std::function<int()> evaluate;
};
// Answers the status word: 0, the solve's code, 5 for a deviated system,
// 10 after a failed evaluation.
int itvho(ItvhoData& d);
// Work-store form: fetches the items and answers the status word.
int itvho_entry();
// Refactorisations one itvho call allows before it goes on with the last
// direction.
constexpr int kItvhoRefactorLimit = 10;

// The trust-region steps of the trust, tepm (stsst) and tipm (stxsst)
// variants, work-store forms; they answer the status word (39: the Newton
// direction left the range of doubles).
int stsst_entry();
int stxsst_entry();
