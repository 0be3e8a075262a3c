// Accuracy of an interior point measured in the data's own sizes.
//
// The driver's measures vg, vl and ve are absolute (averages over the
// bounds, the columns and the rows), so a column whose cost is a small
// part of the objective (a big penalty beside unit costs, a column in small
// units) can keep an error that is small in them and large in its own
// terms. This test weighs the objective's error against the objective's
// own terms.
#pragma once

#include <cmath>
#include <cstdint>

struct IpmAccuracyView {
    int32_t n = 0, me = 0, mi = 0;
    int32_t nlo = 0, nup = 0, mlo = 0, mup = 0;
    // Bound k's column (ixl, ixu) or inequality row (isl, isu), 1-based.
    const int32_t *ixl = nullptr, *ixu = nullptr, *isl = nullptr, *isu = nullptr;
    // Per column: the point, the objective's gradient, A'y and the dual
    // residual df - A'y - zl + zu.
    const double *x = nullptr, *df = nullptr, *aty = nullptr, *rlx = nullptr;
    // Per bound: its value, its distance and its multiplier.
    const double *xl = nullptr, *xu = nullptr, *gl = nullptr, *gu = nullptr;
    const double *dgxl = nullptr, *dgxu = nullptr, *dgsl = nullptr, *dgsu = nullptr;
    const double *zl = nullptr, *zu = nullptr, *wl = nullptr, *wu = nullptr;
    // Row multipliers (me equality rows, then mi inequality rows), the
    // equality rows' right-hand sides and the inequality rows' dual
    // residuals y - wl + wu.
    const double *y = nullptr, *ge = nullptr, *rls = nullptr;
    // Per row the primal residual (g - ge, or g - s for an inequality row)
    // and per inequality row its value s.
    const double *re = nullptr, *s = nullptr;
    // Values of x or s beyond this dwarf the data: the point has walked
    // along a direction of zero cost (free columns), and its primal terms
    // |df_j x_j| grow with the walk while c'x stays put.
    double pointLimit = HUGE_VAL;
    // In any units: primal terms sum |df_j x_j| beyond this many times the
    // dual terms and |df'x| show the same walk.
    double termsLimit = HUGE_VAL;
    // A linear objective: its error is weighed against a size its terms
    // cannot inflate by cancelling (see ipm_relative_accuracy).
    bool linearObjective = false;
    // The objective as it will be printed, in the run's units: with the
    // constant preprocessing took out (columns it fixed), which the
    // remaining terms may be a tiny part of. NaN: not known.
    double printedValue = NAN;
};

// Whether an entry of x or s (NaN included) lies beyond v.pointLimit, or
// the primal terms beyond v.termsLimit times the dual terms and |df'x|.
bool ipm_point_dwarfs_data(const IpmAccuracyView& v);

// The objective's terms the stopping tests weigh against: sum |df_j x_j|,
// or, at a point that dwarfs the data, the smaller of that and the dual
// objective's terms (|ge_i y_i|, |bound_k z_k|, |row side_k w_k|), which a
// walk along a direction of zero cost leaves unchanged.
double ipm_objective_size_terms(const IpmAccuracyView& v);

// What the objective's error is measured against.
enum class IpmAccuracyScale {
    // The primal objective's terms |df_j x_j|, the sizes the printed
    // objective is made of; a few ulps of all terms (the dual terms
    // |ge_i y_i| and |bound z| included) are round-off, not error. The
    // floor is held to ipm_accuracy_floor of the objective's reach over the
    // columns' finite bounds, sum |df_j bound_j|, where that is smaller.
    PrimalTerms,
    // The primal and the dual terms together: a point can pass with its
    // objective off by a few times the tolerance. For an iteration whose
    // complementarity has an absolute floor that the stricter test would
    // not let it stop at.
    AllTerms,
};

// Relative error of the point's objective, to be compared with the
// method's tolerance: the complementarity gap sum |d_k z_k| plus each
// column's dual residual weighted by its value, sum |x_j rlx_j| (what the
// objective can be off by), over the objective's terms (see
// IpmAccuracyScale). A column whose cost is a small part of the objective
// counts in the objective's own size, whatever the units of the column or
// the objective. On a linear objective the primal terms are held to the
// largest of |df'x|, the terms of columns with both bounds finite (no
// farther than the larger bound) and the dual objective's terms, as the
// answer is checked: free columns part of the way along a direction of zero
// cost inflate the primal terms well before the point dwarfs the data, and
// an error small beside them need not be small beside the value and its
// dual bound. The size is at least the objective as printed (printedValue): a
// constant taken out by preprocessing is part of the value the error is
// relative to. The terms have a floor of ipm_accuracy_floor in the units
// preprocessing gave the objective (unit: those units per unit of the run,
// see ipm_objective_unit), so that an objective that is zero at the
// optimum still has a reachable test.
// rowShare, where given, receives the rows' share of the difference of the
// primal and dual objectives over the same terms: each row's primal
// residual weighted by its multiplier, sum |y_i re_i|, and each inequality
// row's dual residual weighted by its value, sum |s_i rls_i|. A row
// residual that is small against the absolute tolerance can be larger
// than a row that the scaling made small, and its multiplier then carries
// it into the objective. It sums magnitudes where the rows' errors cancel
// in part, so it is held to ipm_row_share_limit rather than the tolerance.
// Returns 0 when a needed array is missing (no test possible).
constexpr double ipm_accuracy_floor = 1e-6;
// The ulps of the terms that the residuals carry as round-off.
constexpr double ipm_accuracy_round_off = 8.0 * 2.220446049250313e-16;
constexpr double ipm_row_share_limit = 1e-6;
// rowGap, where given (PrimalTerms only), receives the rows' share with its
// signs, |sum y_i re_i + sum s_i rls_i|, over the same terms: what the rows
// move the objective by where their residuals do not cancel, which the
// method's tolerance holds like the columns' share.
double ipm_relative_accuracy(const IpmAccuracyView& v, double unit, double* rowShare = nullptr,
                             IpmAccuracyScale scale = IpmAccuracyScale::PrimalTerms, double* rowGap = nullptr);

// What the objective can be off by, in the run's units: the
// complementarity gap, each column's dual residual weighted by its value
// and the rows' share with its signs (see ipm_relative_accuracy), with no
// scale. NaN gives HUGE_VAL.
double ipm_objective_error(const IpmAccuracyView& v);

// The view over the run's items in the work store.
IpmAccuracyView ipm_accuracy_view_of_store();
