/*
 * Turns a solution back into the terms of the unscaled, unreduced problem and checks it there.
 * Function values and the gradient of the Lagrangian come from linked element lists, with the sign
 * rule gorg = -sum of y_f times the gradient of f. Multipliers of the scaled problem are unscaled
 * and given a side, and rows removed by reductions get theirs back out of the remaining gradient.
 * The last routines measure the residuals or print inconsistencies. Indices in the lists and maps
 * count from 1, and 0 ends a chain.
 */
#include "prep/result_eval.h"

#include <algorithm>
#include <cmath>

#include "io/result_file.h"
#include "prep/calc_params.h"
#include "prep/core_settings.h"
#include "prep/trace_units.h"

namespace {

// Entries of a function with khess 0 are passed over unless ifdf is set.
bool nonlinear_entry_counts(const ResultLists& L, int32_t f) { return L.ifdf != 0 || L.khess[f - 1] != 0; }

// Walks every quadratic element (variable j, partner p, function f, q).
template <class Fn>
void each_quadratic(const ResultLists& L, Fn&& fn) {
    // A null head array means that there are no quadratic elements. Otherwise each variable has a
    // chain that starts in j2qls and continues through jpqls until 0.
    if (L.j2qls == nullptr) return;
    for (int32_t j = 1; j <= L.nvar; ++j)
        for (int32_t e = L.j2qls[j - 1]; e != 0; e = L.jpqls[e - 1])
            fn(j, L.j1qls[e - 1], L.iqls[e - 1], L.aqls[e - 1]);
}

void dump_lists(const ResultLists& L) {
    both_units_write("(a,i10)", {ftn_text("Linear elements, functions: "), ftn_int(L.nfnc)});
    for (int32_t f = 1; L.ills != nullptr && f <= L.nfnc; ++f)
        for (int32_t e = L.ills[f - 1]; e != 0; e = L.jplls[e - 1])
            both_units_write("(3x,i6,i6,1pe17.9)", {ftn_int(f), ftn_int(L.jlls[e - 1]), ftn_real(L.alls[e - 1])});
    both_units_write("(a,i10)", {ftn_text("Quadratic elements, variables: "), ftn_int(L.nvar)});
    each_quadratic(L, [](int32_t j, int32_t p, int32_t f, double q) {
        both_units_write("(3x,i6,i6,i6,1pe17.9)", {ftn_int(j), ftn_int(p), ftn_int(f), ftn_real(q)});
    });
}

// Subtracts w times the gradient of one function from g, without clearing g first. It takes the
// nonlinear entries and the quadratic elements; the linear list is not read here.
void add_row_gradient(const ResultLists& L, int32_t row, double w, const double* x, double* g) {
    for (int32_t e = 1; e <= L.nanmx0; ++e) {
        const int32_t f = L.iarw0[e - 1];
        if (f == row && nonlinear_entry_counts(L, f)) g[L.jacl0[e - 1] - 1] -= L.anl0[e - 1] * w;
    }
    each_quadratic(L, [&](int32_t j, int32_t p, int32_t f, double q) {
        if (f != row) return;
        g[j - 1] -= w * q * x[p - 1];
        // A pair of different variables is stored once, so its element also gives the partner's
        // derivative. For j = p the term is 0.5*q*x^2, whose derivative q*x is complete after the
        // line above.
        if (p != j) g[p - 1] -= w * q * x[j - 1];
    });
}

}  // namespace

// Fills forg with the function values and gorg with the negative multiplier-weighted sum of the
// gradients. An objective with multiplier -1 thus enters gorg with a plus sign, which makes gorg
// comparable with the duals of the variables.
int function_values_and_gradient(const ResultLists& L, const double* xorg, const double* yorg, double* forg,
                                 double* gorg) {
    for (int32_t j = 0; j < L.nvar; ++j) gorg[j] = 0.0;
    // The values start from the nonlinear parts, or from 0 without them; the lists below add to
    // them.
    for (int32_t f = 0; f < L.nfnc; ++f) forg[f] = L.fnl0 != nullptr ? L.fnl0[f] : 0.0;
    for (int32_t e = 1; e <= L.nanmx0; ++e) {
        const int32_t f = L.iarw0[e - 1];
        if (nonlinear_entry_counts(L, f)) gorg[L.jacl0[e - 1] - 1] -= L.anl0[e - 1] * yorg[f - 1];
    }
    // A model without linear elements has no linear list.
    for (int32_t f = 1; L.ills != nullptr && f <= L.nfnc; ++f)
        for (int32_t e = L.ills[f - 1]; e != 0; e = L.jplls[e - 1]) {
            const int32_t j = L.jlls[e - 1];
            const double a = L.alls[e - 1];
            // Variable 0 marks a constant: it changes the value but has no derivative.
            if (j == 0) {
                forg[f - 1] += a;
            } else {
                forg[f - 1] += a * xorg[j - 1];
                gorg[j - 1] -= yorg[f - 1] * a;
            }
        }
    each_quadratic(L, [&](int32_t j, int32_t p, int32_t f, double q) {
        const double y = yorg[f - 1];
        gorg[j - 1] -= y * q * xorg[p - 1];
        // With q = 2, x_j = 3 and x_p = 4 a mixed element adds 2*4*3 = 24 to the function, while a
        // square with the same q and x_j adds 0.5*2*9 = 9.
        if (p != j) {
            gorg[p - 1] -= y * q * xorg[j - 1];
            forg[f - 1] += q * xorg[p - 1] * xorg[j - 1];
        } else {
            forg[f - 1] += 0.5 * q * xorg[j - 1] * xorg[j - 1];
        }
    });
    if (get_output_level() >= 3) dump_lists(L);
    return 0;
}

// Leaves in wlorg the largest absolute single term of each function, not a sum and not a gradient.
// Terms 8 and -8 give the value 0 but wlorg 8, which shows how much cancelled. The nonlinear part
// counts as one term.
int function_values_and_gradient_rows(const ResultLists& L, const double* xorg, double* wlorg) {
    for (int32_t f = 0; f < L.nfnc; ++f) wlorg[f] = std::fabs(L.fnl0 != nullptr ? L.fnl0[f] : 0.0);
    auto raise = [&](int32_t f, double v) {
        if (std::fabs(v) > wlorg[f - 1]) wlorg[f - 1] = std::fabs(v);
    };
    for (int32_t f = 1; L.ills != nullptr && f <= L.nfnc; ++f)
        for (int32_t e = L.ills[f - 1]; e != 0; e = L.jplls[e - 1]) {
            const int32_t j = L.jlls[e - 1];
            raise(f, j == 0 ? L.alls[e - 1] : L.alls[e - 1] * xorg[j - 1]);
        }
    each_quadratic(L, [&](int32_t j, int32_t p, int32_t f, double q) {
        raise(f, (p == j ? 0.5 : 1.0) * q * xorg[p - 1] * xorg[j - 1]);
    });
    return 0;
}

// Adds to what gorg already holds, so it can correct a gradient for a change in one multiplier;
// weight is that change.
int row_gradient_update(const ResultLists& L, const int32_t& row, const double& weight, const double* xorg,
                        double* gorg) {
    add_row_gradient(L, row, weight, xorg, gorg);
    return 0;
}

// Unlike row_gradient_update this clears g first. A weight of -1 yields the plain gradient of the
// nonlinear and quadratic parts.
int objective_gradient_part(const ResultLists& L, const int32_t& iobj, const double& weight, const double* xorg,
                            double* g) {
    for (int32_t j = 0; j < L.nvar; ++j) g[j] = 0.0;
    add_row_gradient(L, iobj, weight, xorg, g);
    return 0;
}

// Tells whether x sits at a bound: status 0 for fixed, 1 for lower, 2 for upper and -1 for none.
// The distance allowed is 100*eps*(1 + |x|), so for x = 9 it is 1000*eps. It is taken on both
// sides of the bound, and a value far outside does not count as being at it.
bool xobrl(const double& x, const int32_t& kind, const double& lower, const double& upper, int32_t& status) {
    const double t = 100.0 * calcprm::eps;
    const double s = 1.0 + std::fabs(x);
    // A fixed variable is at its bound by definition; a deviation only causes a warning and the
    // answer stays true.
    if (kind == 0) {
        status = 0;
        if (std::fabs(x - lower) / s > t && get_output_level() >= 2)
            both_units_write("(a,i3,a,1pe12.4,a,1pe12.4)",
                             {ftn_text("xobrl: WARNING(FIX BOUND VIOLATED) kvar = "), ftn_int(kind), ftn_text(" x = "),
                              ftn_real(x), ftn_text(" bl = "), ftn_real(lower)});
        return true;
    }
    // The lower bound is tested first, so a range narrower than the tolerance answers 1.
    if ((kind == 1 || kind == 3) && std::fabs(x - lower) / s <= t) {
        status = 1;
        return true;
    }
    if ((kind == 2 || kind == 3) && std::fabs(x - upper) / s <= t) {
        status = 2;
        return true;
    }
    status = -1;
    return false;
}

// Looks up the multiplier of variable j through its column k. Columns come in the order lower only
// (nl), upper only (nu), both (nlu), while xl and zl hold the first and third group and xu and zu
// the second and third. With nl = 2, nu = 3, nlu = 1, column 6 is entry 6 - 3 = 3 of zl and entry
// 6 - 2 = 4 of zu.
int variable_dual_result(const int32_t& j, const int32_t& nvar, const int32_t& n, const int32_t& nl,
                         const int32_t& nu, const int32_t& nlu, const int32_t& m, const int32_t* ipfc,
                         const double* shift, const double* scvr, const double* scvc, const double* xl,
                         const double* xu, const double* zl, const double* zu, int32_t& side, double& dual,
                         double& bound, double& pl, double& pu, const double* given) {
    (void)nvar;
    (void)n;
    (void)m;
    side = -1;
    dual = 0.0;
    pl = pu = 0.0;
    const int32_t k = ipfc[j - 1];
    // A column outside the three groups has no bound multiplier. bound is left unwritten and given
    // is not consulted, so side must be tested first.
    if (k < 1 || k > nl + nu + nlu) return 0;
    // Multipliers scale with the column factor over the size of the objective factor; the absolute
    // value keeps a negative objective factor from turning their sign.
    const double r = scvc[k - 1] / std::fabs(scvr[0]);
    // Reverses scaling and shift: b = 6 with factor 2 and shift 1 gives 6/2 + 1 = 4.
    auto unscale = [&](double b) { return b / scvc[k - 1] + shift[k - 1]; };
    if (k <= nl) {
        side = 1;
        pl = r * zl[k - 1];
        dual = pl;
        bound = unscale(xl[k - 1]);
    } else if (k <= nl + nu) {
        side = 2;
        pu = r * zu[k - nl - 1];
        // A multiplier at an upper bound is kept nonnegative in pu and enters the signed dual
        // negatively.
        dual = -pu;
        bound = unscale(xu[k - nl - 1]);
    } else {
        // Both bounds carry a multiplier (an interior point leaves the far
        // one at its complementarity, not at 0): the column's multiplier is
        // their difference; the larger names the side.
        pl = r * zl[k - nu - 1];
        pu = r * zu[k - nl - 1];
        dual = pl - pu;
        // Both values share the positive factor r, so they can be compared unscaled; a tie names
        // the upper side.
        if (zu[k - nl - 1] < zl[k - nu - 1]) {
            side = 1;
            bound = unscale(xl[k - nu - 1]);
        } else {
            side = 2;
            bound = unscale(xu[k - nl - 1]);
        }
    }
    // A supplied dual replaces only the signed value; side, bound, pl and pu still come from the
    // column.
    if (given != nullptr) dual = given[j - 1];
    return 0;
}

// The counterpart of variable_dual_result for functions, whose rows come as equalities (me), lower
// only (ml), upper only (mu), both (mlu). bound is written only when side is not -1.
int function_dual_result(const int32_t& k, const int32_t& nfnc, const int32_t& m, const int32_t& me,
                         const int32_t& ml, const int32_t& mu, const int32_t& mlu, const int32_t* ipfr,
                         const double* y, const double* sfr, const double* scvr, const double* ge,
                         const double* gl, const double* gu, const double* wl, const double* wu, int32_t& side,
                         double& multiplier, double& bound, double& pl, double& pu) {
    (void)nfnc;
    (void)m;
    side = -1;
    multiplier = 0.0;
    pl = pu = 0.0;
    const int32_t r = ipfr[k - 1];
    if (r < 0) return 0;
    if (r == 0) {
        // The objective's own multiplier is -1 when minimising, in line with the minus sign by
        // which function_values_and_gradient builds gorg.
        multiplier = core_maximising() ? 1.0 : -1.0;
        return 0;
    }
    // A row beyond the four ranges has no multiplier: side -1, 0.
    if (r > me + ml + mu + mlu) return 0;
    // scvr and sfr keep the objective at index 0, so row r is read at r, while the arrays of rows
    // alone use r - 1.
    const double t = scvr[r] / std::fabs(scvr[0]);
    auto unscale = [&](double b) { return b / scvr[r] + sfr[r]; };
    if (r <= me) {
        side = 0;
        // An equality's multiplier may have either sign, so it is not split into pl and pu.
        multiplier = t * y[r - 1];
        bound = unscale(ge[r - 1]);
    } else if (r <= me + ml) {
        side = 1;
        pl = t * wl[r - me - 1];
        multiplier = pl;
        bound = unscale(gl[r - me - 1]);
    } else if (r <= me + ml + mu) {
        side = 2;
        pu = t * wu[r - me - ml - 1];
        multiplier = -pu;
        bound = unscale(gu[r - me - ml - 1]);
    } else {
        // gl and wl skip the upper-only rows, gu and wu the lower-only ones. With me = 1, ml = 2,
        // mu = 3, row 7 is entry 3 of gl and entry 4 of gu.
        const int32_t il = r - me - mu, iu = r - me - ml;
        // A row with both sides: the difference of its sides' multipliers,
        // as for a column with both bounds.
        pl = t * wl[il - 1];
        pu = t * wu[iu - 1];
        multiplier = pl - pu;
        if (wu[iu - 1] < wl[il - 1]) {
            side = 1;
            bound = unscale(gl[il - 1]);
        } else {
            side = 2;
            bound = unscale(gu[iu - 1]);
        }
    }
    return 0;
}

// Splits a signed dual by bound kind: -2.5 on a range gives pl 0 and pu 2.5. Kinds 0 and 4 leave
// both at 0. For a single bound the sign is kept, so a dual of the wrong sign shows as a negative
// part and is reported.
int split_dual(const double& value, const int32_t& kind, double& pl, double& pu) {
    pl = pu = 0.0;
    if (kind == 1) pl = value;
    else if (kind == 2) pu = -value;
    else if (kind == 3 && value > 0.0) pl = value;
    else if (kind == 3) pu = -value;
    if (get_output_level() >= 2) {
        if (pl < 0.0) both_units_write("(a,1pe10.3)", {ftn_text("PL IS NEGATIVE: PL = "), ftn_real(pl)});
        else if (pu < 0.0) both_units_write("(a,1pe10.3)", {ftn_text("PU IS NEGATIVE: PU = "), ftn_real(pu)});
    }
    return 0;
}

// Supplies m and b for restore_reduction_type1_value: the gradient still to be absorbed, and the
// point at which the limits are tested.
int restore_reduction_type1_bound(const int32_t& internal, const double& bound, const double& gj, const double& xj,
                                  double& m, double& b) {
    m = gj;
    b = internal != 0 ? bound : xj;
    return 0;
}

namespace {

// Which limits of kind `kind` (0 fixed, 1 lower, 2 upper, 3 both) the value
// v sits at; both for a range whose limits meet.
void limits_held(double v, int32_t kind, double lo, double up, bool& atLo, bool& atUp) {
    int32_t st = -1;
    atLo = atUp = false;
    if (kind == 0) {
        atLo = atUp = true;
        return;
    }
    // The two sides are asked separately, because xobrl with kind 3 would name only the lower one
    // when both hold.
    if (kind == 1 || kind == 3) atLo = xobrl(v, 1, lo, up, st);
    if (kind == 2 || kind == 3) atUp = xobrl(v, 2, lo, up, st);
}

// The same with the limit held to round-off relative to the larger of the
// value and the limit, without a floor of 1.
void limits_held_relative(double v, int32_t kind, double lo, double up, bool& atLo, bool& atUp) {
    const double t = 100.0 * calcprm::eps;
    // Without the floor of 1 a limit of 0 is held only by 0 itself, as long as t is below 1,
    // whereas limits_held would also accept a tiny value there.
    auto held = [&](double limit) { return std::fabs(v - limit) <= t * std::max(std::fabs(v), std::fabs(limit)); };
    atLo = atUp = false;
    if (kind == 0) {
        atLo = atUp = true;
        return;
    }
    if (kind == 1 || kind == 3) atLo = held(lo);
    if (kind == 2 || kind == 3) atUp = held(up);
}

}  // namespace

// Decides who absorbs the gradient m of a column when a row with that single variable is put back:
// the column's bound through zj or the row through yrow. At most one of them becomes nonzero. The
// tests run from strict to loose, and their order settles cases where both the bound and the row
// are active.
int restore_reduction_type1_value(const double& a, const double& xj, const double& r, const int32_t& kvar_j,
                                  const double& bl_j, const double& bu_j, const int32_t& kfun_row,
                                  const double& cl_row, const double& cu_row, const double& m, const double& b,
                                  double& yrow, double& zj) {
    yrow = 0.0;
    zj = 0.0;
    // The column's own bound takes m when m has the sign of the bound x_j
    // sits at: first a bound that x_j holds to round-off of their own size
    // (a bound the row made tighter, however small, is the row's).
    bool atLo = false, atUp = false;
    limits_held_relative(b, kvar_j, bl_j, bu_j, atLo, atUp);
    // A fixed column has both flags set and so takes m with either sign.
    if ((atLo && m >= 0.0) || (atUp && m <= 0.0)) {
        zj = m;
        return 0;
    }
    // Else the row takes m / a when that has the sign of the limit it is
    // active on (y >= 0 at a lower limit, y <= 0 at an upper one).
    const double rv = r + a * (b - xj);
    limits_held(rv, kfun_row, cl_row, kfun_row == 0 ? cl_row : cu_row, atLo, atUp);
    // y is chosen so that a*y cancels m. With m = 6 and a = -2 it is -3, which only an upper limit
    // or an equality accepts. a must not be 0.
    const double y = m / a;
    if ((atLo && y >= 0.0) || (atUp && y <= 0.0)) {
        yrow = y;
        return 0;
    }
    // Else a bound held within the loose test; otherwise m waits, unconsumed
    // in the gradient, for the column's next reduction.
    limits_held(b, kvar_j, bl_j, bu_j, atLo, atUp);
    if ((atLo && m >= 0.0) || (atUp && m <= 0.0)) zj = m;
    return 0;
}

// Marks for each variable whether it is held from below or above, first by its own bounds and then
// by singleton rows. restore_reduction_type2 uses the flags to find the side of an equality.
int bound_sides(const int32_t& nrln, const int32_t* itrln, const int32_t* irln, const int32_t* ihrln,
                const int32_t* jrln, const double* arln, const double* forg, const int32_t* kfun, const double* cl,
                const double* cu, const int32_t& nvar, const double* xorg, const int32_t* kvar, const double* bl,
                const double* bu, char* lowSide, char* upSide) {
    for (int32_t j = 0; j < nvar; ++j) {
        bool lo = false, up = false;
        limits_held(xorg[j], kvar[j], bl[j], bu[j], lo, up);
        lowSide[j] = lo ? 1 : 0;
        upSide[j] = up ? 1 : 0;
    }
    for (int32_t r = 0; r < nrln; ++r) {
        // Only rows of type 1 with an entry count; ihrln holds starts counted from 1, and equal
        // neighbours mean an empty row.
        if (itrln[r] != 1 || ihrln[r + 1] <= ihrln[r]) continue;
        const int32_t row = irln[r], j = jrln[ihrln[r] - 1];
        const double a = arln[ihrln[r] - 1];
        bool lo = false, up = false;
        limits_held(forg[row - 1], kfun[row - 1], cl[row - 1], kfun[row - 1] == 0 ? cl[row - 1] : cu[row - 1], lo, up);
        // A negative coefficient swaps the sides: -2x >= -6 at its lower limit holds x from above
        // at 3. Flags set by the variable's own bounds are never taken back.
        if ((a > 0.0 && lo) || (a < 0.0 && up)) lowSide[j - 1] = 1;
        if ((a > 0.0 && up) || (a < 0.0 && lo)) upSide[j - 1] = 1;
    }
    return 0;
}

// Finds the multiplier of a row that forced its variables to bounds, and corrects their duals by
// it. In case A (upper limit) the multiplier is at most 0, otherwise at least 0.
int restore_reduction_type2(const int32_t& nent, const int32_t* jr, const double* ar, const int32_t* kvar,
                            const double* bl, const double* bu, const double* xorg, double* zorg,
                            const double& rvalue, const int32_t& kfun_row, const double& cl_row,
                            const double& cu_row, double& yrow, const char* lowSide, const char* upSide) {
    int32_t rs = -1;
    xobrl(rvalue, kfun_row, cl_row, kfun_row == 0 ? cl_row : cu_row, rs);
    bool case_a = false;
    // An equality: the side it was forced at shows in the bounds its
    // variables sit at (case A: at the upper limit, each variable at the
    // bound that minimises its term). With the bounds that singleton rows
    // gave, the one side all variables agree with decides.
    bool decided = false;
    // Case A fits when every variable with a positive coefficient is held from below and every
    // other one from above; case B is the mirror image. If both or neither fit, the flags say
    // nothing and the variables' own bounds are asked.
    if (rs == 0 && lowSide != nullptr && upSide != nullptr) {
        bool a_fits = true, b_fits = true;
        for (int32_t e = 0; e < nent; ++e) {
            const int32_t j = jr[e] - 1;
            const bool pos = ar[e] > 0.0;
            if (!(pos ? lowSide[j] : upSide[j])) a_fits = false;
            if (!(pos ? upSide[j] : lowSide[j])) b_fits = false;
        }
        if (a_fits != b_fits) {
            case_a = a_fits;
            decided = true;
        }
    }
    if (!decided && rs == 0) {
        case_a = true;  // no variable at a bound
        for (int32_t e = 0; e < nent; ++e) {
            const int32_t j = jr[e];
            int32_t vs = -1;
            // The first entry for which xobrl reports a bound settles the side and ends the
            // search.
            if (!xobrl(xorg[j - 1], kvar[j - 1], bl[j - 1], bu[j - 1], vs)) continue;
            case_a = (vs == 1 && ar[e] > 0.0) || (vs == 2 && ar[e] < 0.0);
            break;
        }
    } else if (!decided) {
        // For an inequality the limit that is active gives the side directly.
        case_a = rs == 2;
    }
    double lambda = 0.0;
    for (int32_t e = 0; e < nent; ++e) {
        const double ratio = zorg[jr[e] - 1] / ar[e];
        // Starting from 0 keeps the sign of lambda right, and the extreme ratio is the smallest
        // change that mends all duals. In case A with z = (-4, 3) and a = (2, 1) the ratios are -2
        // and 3, lambda is -2, and z becomes (0, 5).
        if (case_a ? ratio < lambda : ratio > lambda) lambda = ratio;
    }
    for (int32_t e = 0; e < nent; ++e) zorg[jr[e] - 1] -= ar[e] * lambda;
    yrow = lambda;
    return 0;
}

// Sums |gorg - zorg| over the variables with mask >= 0, relative to the sum of |gorg| but at least
// 1. For gorg = (3, -1) and zorg = (3, 0) the scale is 4, the residual 0.25 and index 2.
int dual_residual_norm(const int32_t& nvar, const int32_t* mask, const double* zorg, const double* gorg,
                       double& residual, int32_t& index) {
    double s = 0.0;
    for (int32_t j = 0; j < nvar; ++j)
        if (mask[j] >= 0) s += std::fabs(gorg[j]);
    if (s < 1.0) s = 1.0;
    residual = 0.0;
    index = 0;
    // Below any possible difference, so that index names a variable even when all differences are
    // 0; it stays 0 when all are masked out.
    double best = -1.0;
    for (int32_t j = 0; j < nvar; ++j) {
        if (mask[j] < 0) continue;
        const double d = std::fabs((gorg[j] - zorg[j]) / s);
        residual += d;
        if (d > best) {
            best = d;
            index = j + 1;
        }
    }
    return 0;
}

// Sums |x*z| over the mapped entries, divided by the largest of s, n and 1. With s = 2 and n = 5
// the divisor is 5, so it cannot be 0.
double complementarity_measure(const int32_t& count, const int32_t* map, const double* x, const double* z,
                               const double& s, const int32_t& n) {
    const double floor = n > 1 ? n : 1;
    const double d = s < floor ? floor : s;
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t k = map[i];
        // Map entries below 1 stand for no position and must not be used as an index.
        if (k == -1 || k < 1) continue;
        sum += std::fabs(x[k - 1] * z[k - 1] / d);
    }
    return sum;
}

namespace {

void bound_message(const char* head, int32_t i, double v, const char* rel, double b) {
    both_units_write("(a,i5,a,1pe10.3,a,1pe10.3)",
                     {ftn_text(head), ftn_int(i), ftn_text(") = "), ftn_real(v), ftn_text(rel), ftn_real(b)});
}

}  // namespace

// Only reports and changes nothing; below output level 2 it does no work at all. Variables and
// inequality limits are compared exactly, so even a round-off violation is printed.
int ckfsog(const int32_t& nvar, const double* xorg, const int32_t* kvar, const double* bl, const double* bu,
           const int32_t& nfnc, const double* forg, const int32_t* kfun, const double* cl, const double* cu) {
    if (get_output_level() < 2) return 0;
    for (int32_t j = 1; j <= nvar; ++j) {
        const int32_t k = kvar[j - 1];
        const double x = xorg[j - 1];
        if (k == 0) {
            if (x != bl[j - 1]) bound_message("ckfsog: xorg(", j, x, " should be  =  ", bl[j - 1]);
            continue;
        }
        if ((k == 1 || k == 3) && x < bl[j - 1]) bound_message("ckfsog: xorg(", j, x, " should be >=  ", bl[j - 1]);
        if ((k == 2 || k == 3) && x > bu[j - 1]) bound_message("ckfsog: xorg(", j, x, " should be <=  ", bu[j - 1]);
    }
    // The equality test is taken in single precision, as the stored bound.
    const double tol = static_cast<double>(1.0e-4f);
    for (int32_t i = 1; i <= nfnc; ++i) {
        const int32_t k = kfun[i - 1];
        const double f = forg[i - 1];
        if (k == 0) {
            // The error is relative to |cl| + 1: for cl = 99 a value of 99.005 passes with 5e-5,
            // while 99.02 is reported with 2e-4.
            if (std::fabs(f - cl[i - 1]) / (std::fabs(cl[i - 1]) + 1.0) > tol)
                bound_message("ckfsog: forg(", i, f, " should be  =  ", cl[i - 1]);
            continue;
        }
        if ((k == 1 || k == 3) && f < cl[i - 1]) bound_message("ckfsog: forg(", i, f, " should be >=  ", cl[i - 1]);
        if ((k == 2 || k == 3) && f > cu[i - 1]) bound_message("ckfsog: forg(", i, f, " should be <=  ", cu[i - 1]);
    }
    return 0;
}

// Checks signs only for kinds 1 and 2, because the duals of fixed, two-sided and free entries have
// no single required sign.
int cksgog(const int32_t& nvar, const double* zorg, const int32_t* kvar, const int32_t& nfnc, const double* yorg,
           const int32_t* kfun) {
    if (get_output_level() < 2) return 0;
    auto check = [](const char* head, int32_t i, int32_t k, double v) {
        if (k == 1 && v < 0.0)
            both_units_write("(a,i5,a,1pe10.3,a)",
                             {ftn_text(head), ftn_int(i), ftn_text(") = "), ftn_real(v), ftn_text(". (should be >= 0)")});
        else if (k == 2 && v > 0.0)
            both_units_write("(a,i5,a,1pe10.3,a)",
                             {ftn_text(head), ftn_int(i), ftn_text(") = "), ftn_real(v), ftn_text(". (should be <= 0)")});
    };
    for (int32_t j = 1; j <= nvar; ++j) check("cksgog: zorg(", j, kvar[j - 1], zorg[j - 1]);
    for (int32_t i = 1; i <= nfnc; ++i) check("cksgog: yorg(", i, kfun[i - 1], yorg[i - 1]);
    return 0;
}

// Compares the function values recomputed in forg with those of the scaled problem, after undoing
// their scaling.
int cmpfog(const int32_t& nfnc, const int32_t* ipfr, const double* funam, const double* forg, const double& fobj,
           const double* gi, const double* scvr, const double* sfr) {
    if (get_output_level() < 2) return 0;
    for (int32_t k = 1; k <= nfnc; ++k) {
        const int32_t r = ipfr[k - 1];
        // A negative entry means that the function has no row to compare with.
        if (r < 0) continue;
        // Row 0 is the objective, whose value comes separately in fobj; scvr and sfr include it at
        // index 0.
        const double old = (r == 0 ? fobj : gi[r - 1]) / scvr[r] + sfr[r];
        const double nw = forg[k - 1];
        const double dif = std::fabs(old - nw) / (std::fabs(old) + 1.0);
        // A NaN difference fails this test and is therefore reported as well.
        if (dif <= 1.0e-6) continue;
        char name[9];
        core_name8(funam, k, name);
        both_units_write("(a,i5,2x,a,a8,2x,a,1pe9.2,2x,a,1pe9.2,2x,a,1pe9.2)",
                         {ftn_text("cmpfog: I = "), ftn_int(k), ftn_text("NAME = "), ftn_text(name, 8),
                          ftn_text("OLD="), ftn_real(old), ftn_text("NEW="), ftn_real(nw), ftn_text("DIF="),
                          ftn_real(dif)});
    }
    return 0;
}
