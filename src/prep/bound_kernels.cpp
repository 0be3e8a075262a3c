#include "prep/bound_kernels.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <utility>

#include "io/result_file.h"
#include "prep/core_settings.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

namespace {

bool has_lower(int32_t k) { return k == 1 || k == 3; }
bool has_upper(int32_t k) { return k == 2 || k == 3; }

void report_only_write(const char* fmt, std::initializer_list<FtnItem> items) {
    if (report_unit_connected()) unit_write(kReportUnit, fmt, items);
}

void infeasibility_header() {
    both_units_write("(a)", {ftn_text("** infeasibility detected in preprocess")});
}

void constraint_line(const FixProblem& fp, int32_t row) {
    char name[9];
    core_name8(fp.funam, row, name);
    both_units_write("(a,a8,a1,i6,a1)", {ftn_text("Constraint name(number) : "), ftn_text(name, 8), ftn_text("("),
                                          ftn_int(row), ftn_text(")")});
}

void variable_line(const FixProblem& fp, int32_t j) {
    char name[9];
    core_name8(fp.vrnam, j, name);
    both_units_write("(a,a8,a1,i6,a1)", {ftn_text("Variable   name(number) : "), ftn_text(name, 8), ftn_text("("),
                                          ftn_int(j), ftn_text(")")});
}

void infeasible_bounds(const FixProblem& fp, int32_t j) {
    if (get_output_level() < 2) return;
    infeasibility_header();
    variable_line(fp, j);
    both_units_write("(a)", {ftn_text("Found to have infeasible bounds.")});
}

// A variable a row forces to v, which it cannot take: `why` says why
// (" ( out of its bounds.)", " ( not an integer.)").
void forced_to(const FixProblem& fp, int32_t j, double v, const char* why) {
    if (get_output_level() < 2) return;
    infeasibility_header();
    variable_line(fp, j);
    both_units_write("(a,1pe10.3,a)", {ftn_text("Forced to be            :"), ftn_real(v), ftn_text(why)});
}

// Row limits: the lower limit (right-hand side for an equality), the upper
// limit (right-hand side for an equality).
double row_lower(const FixProblem& fp, int32_t row) { return fp.cl[row - 1]; }
double row_upper(const FixProblem& fp, int32_t row) {
    return fp.kfun[row - 1] == 0 ? fp.cl[row - 1] : fp.cu[row - 1];
}

// Appends the reduction record of a removed row: the listed variables of the
// row, the `taken` variables taken out first.
bool record_reduction(FixProblem& fp, int32_t row, int32_t type, int32_t taken, const RowActivity& act) {
    const int32_t nent = static_cast<int32_t>(act.var.size());
    if (fp.nrln > fp.maxrln || static_cast<int64_t>(fp.nerln) - 1 + nent > fp.maxerln) {
        std::printf(" rwtbd: reduction store too short. (nrln,nerln) = %d %d\n", fp.nrln, fp.nerln);
        return false;
    }
    fp.irln[fp.nrln - 1] = row;
    fp.itrln[fp.nrln - 1] = type;
    fp.njrln[fp.nrln - 1] = taken;
    fp.ihrln[fp.nrln - 1] = fp.nerln;
    for (int32_t k = 0; k < nent; ++k) {
        fp.jrln[fp.nerln - 1] = std::abs(act.var[k]);
        fp.arln[fp.nerln - 1] = act.coef[k];
        ++fp.nerln;
    }
    ++fp.nrln;
    return true;
}

// v as 1PD10.3 would write it: " 5.000D+00"; a three-digit exponent drops
// the letter (" 1.000+100").
void d_exponent10(double v, char out[16]) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.3E", v);
    char* e = std::strchr(buf, 'E');
    if (e == nullptr) {  // inf or nan
        std::snprintf(out, 16, "%10.10s", buf);
        return;
    }
    *e = '\0';
    const int ex = std::atoi(e + 1);
    const int mag = std::min(ex < 0 ? -ex : ex, 999);
    char joined[48];
    if (mag < 100) std::snprintf(joined, sizeof joined, "%.8sD%c%02d", buf, ex < 0 ? '-' : '+', mag);
    else std::snprintf(joined, sizeof joined, "%.8s%c%03d", buf, ex < 0 ? '-' : '+', mag);
    std::snprintf(out, 16, "%10.15s", joined);
}

void fix_at(FixProblem& fp, int32_t j, double v) {
    fp.kvar[j - 1] = 0;
    fp.bl[j - 1] = v;
    fp.bu[j - 1] = v;
    fp.x[j - 1] = v;
}

bool is_integer_column(const FixProblem& fp, int32_t j) {
    return fp.itvar != nullptr && (fp.itvar[j - 1] == 1 || fp.itvar[j - 1] == 2);
}

// An integral double whose products with integers of its size stay exact.
bool exact_integer(double v) { return std::fabs(v) < 0x1p53 && v == std::floor(v); }

// The other terms of row `row` beside column j (its constants and
// substituted columns): their count, the sum of their sizes, and whether
// every one is a product of exact integers, so that the row's sum over
// integers is exact.
struct RowRest {
    int32_t count = 0;
    double size = 0.0;
    bool integral = true;
};

RowRest row_rest(const FixProblem& fp, int32_t row, int32_t j) {
    RowRest r;
    const auto add = [&r](double t) {
        ++r.count;
        r.size += std::fabs(t);
        if (!exact_integer(t)) r.integral = false;
    };
    if (fp.fconst != nullptr) add(fp.fconst[row - 1]);
    for (int32_t p = fp.lfirst[row - 1]; p != 0; p = fp.lnext[p - 1]) {
        const double a = fp.lval[p - 1];
        const int32_t k = fp.lcol[p - 1];
        if (a == 0.0 || k == j) continue;
        if (k == 0) {
            add(a);
        } else {
            const double x = fp.x[k - 1];
            if (!exact_integer(a) || !exact_integer(x)) r.integral = false;
            add(a * x);
        }
    }
    return r;
}

// For an integer column z and a row part a z >= d: the bound it implies
// (the least integer where a > 0, the greatest where a < 0), where a z may
// fall short of d by tol.
double integer_bound(double a, double d, double tol) {
    const auto holds = [&](double k) { return a * k >= d - tol; };
    const double v = (d - tol) / a;
    if (!(std::fabs(v) < 0x1p52)) return v;
    const double step = a > 0.0 ? 1.0 : -1.0;
    double k = a > 0.0 ? std::ceil(v) : std::floor(v);
    // The quotient's rounding moves k by one step at most.
    if (!holds(k)) k += step;
    else if (holds(k - step)) k -= step;
    return k + 0.0;  // no -0
}

}  // namespace

int inbd(const int32_t& kbnd, const double& lower, const double& upper, const double& x, int32_t& violation,
         int32_t& ierr) {
    violation = 0;
    if (kbnd < 1 || kbnd > 4) {
        unit_write(kStdoutUnit, "(a,i5)", {ftn_text("inbd: Invalid flag. kbnd = "), ftn_int(kbnd)});
        if (get_output_level() >= 2)
            report_only_write("(a,i5)", {ftn_text("inbd: Invalid flag. kbnd = "), ftn_int(kbnd)});
        ierr = 10;
        return 0;
    }
    if (has_lower(kbnd) && x - lower < -coretol::epsil0) violation = 1;
    if (has_upper(kbnd) && upper - x < -coretol::epsil0) violation = 1;
    return 0;
}

int stflu(FixProblem& fp, const int32_t& row, const int32_t& pass_pos, RowActivity& act) {
    act.constant = fp.fconst != nullptr ? fp.fconst[row - 1] : 0.0;
    act.lo = act.hi = 0.0;
    act.lo_finite = act.hi_finite = true;
    act.nfree = 0;
    act.var.clear();
    act.coef.clear();
    std::vector<int32_t> fixed_var;
    std::vector<double> fixed_coef;
    for (int32_t p = fp.lfirst[row - 1]; p != 0; p = fp.lnext[p - 1]) {
        const double a = fp.lval[p - 1];
        if (a == 0.0) continue;
        const int32_t j = fp.lcol[p - 1];
        if (j == 0) {
            act.constant += a;
            continue;
        }
        if (fp.fixed != nullptr && fp.fixed[j - 1] == 1) {
            act.constant += fp.x[j - 1] * a;
            fixed_var.push_back(j);
            fixed_coef.push_back(a);
            continue;
        }
        act.var.push_back(a < 0.0 ? -j : j);
        act.coef.push_back(a);
        ++act.nfree;
        const double lo = fp.bl[j - 1], up = fp.bu[j - 1];
        switch (fp.kvar[j - 1]) {
        case 0:
            act.lo += a * lo;
            act.hi += a * lo;
            break;
        case 1:
            if (a > 0.0) {
                act.lo += a * lo;
                act.hi_finite = false;
            } else {
                act.hi += a * lo;
                act.lo_finite = false;
            }
            break;
        case 2:
            if (a > 0.0) {
                act.hi += a * up;
                act.lo_finite = false;
            } else {
                act.lo += a * up;
                act.hi_finite = false;
            }
            break;
        case 3:
            act.lo += a * (a > 0.0 ? lo : up);
            act.hi += a * (a > 0.0 ? up : lo);
            break;
        case 4:
            act.lo_finite = act.hi_finite = false;
            break;
        default:
            std::printf(" stflu: Impossible. kvar(jorg) = %d\n", fp.kvar[j - 1]);
            core_impossible_stop();
        }
    }
    act.var.insert(act.var.end(), fixed_var.begin(), fixed_var.end());
    act.coef.insert(act.coef.end(), fixed_coef.begin(), fixed_coef.end());
    if (act.lo_finite) act.lo += act.constant;
    if (act.hi_finite) act.hi += act.constant;
    if (get_output_level() >= 4 && (act.lo_finite || act.hi_finite)) {
        char name[9];
        core_name8(fp.funam, row, name);
        char lo[24], hi[32];
        if (act.lo_finite) std::snprintf(lo, sizeof lo, "%10.3f <= ", act.lo);
        else std::snprintf(lo, sizeof lo, "%14s", "");
        if (act.hi_finite) std::snprintf(hi, sizeof hi, " <= %10.3f", act.hi);
        else hi[0] = '\0';
        both_units_write("(a,i5,a,a,i6,a,a,a8,a)",
                         {ftn_text("stflu: ("), ftn_int(pass_pos), ftn_text(") BOUND exist. "), ftn_text("f("),
                          ftn_int(row), ftn_text(") "), ftn_text(lo), ftn_text(name, 8), ftn_text(hi)});
    }
    return 0;
}

int rwtbd2(FixProblem& fp, const int32_t& row, const int32_t& j, const double& a, const double& d1,
           const double& d2, int32_t& changed, int32_t& ierr) {
    changed = 0;
    const int32_t kf = fp.kfun[row - 1];
    if (kf == -1 || std::fabs(a) < coretol::epsmch) return 0;
    changed = 1;
    const int32_t kv = fp.kvar[j - 1];
    bool lo_set = false, up_set = false;
    double nlo = 0.0, nup = 0.0;
    auto lower_cand = [&](double v) {
        if (!lo_set || v > nlo) nlo = v;
        lo_set = true;
    };
    auto upper_cand = [&](double v) {
        if (!up_set || v < nup) nup = v;
        up_set = true;
    };
    // An integer column takes the integers the row allows: a bound of a few
    // 1e-8 from x - 1e8 z <= 0 at x = 3 is z >= 1, not z >= 0 within a
    // tolerance on z. The row is held exactly where all its data are
    // integers, else to the rounding its sum carries (a few units in the
    // last place of its terms per term): a side of -2900000000.5 is no
    // integer, whatever its size.
    const bool integer = is_integer_column(fp, j);
    const RowRest rest = row_rest(fp, row, j);
    const auto tol_at = [&](double side) {
        if (rest.integral && exact_integer(a) && exact_integer(side)) return 0.0;
        return 4.0 * (rest.count + 2) * coretol::epsmch * (rest.size + std::fabs(side));
    };
    // A continuous column's bound from the row that lies within the row's
    // rounding of the column's own bound is that bound: the sum of the
    // fixed terms carries its rounding, and 1e-15 above a lower bound of 0
    // would put the column off the bound the row meant.
    const auto row_bound = [&](double v, double side, bool lower) {
        if (integer) return v;
        const double slack = tol_at(side) / std::fabs(a);
        if (lower && has_lower(kv) && v > fp.bl[j - 1] && v - fp.bl[j - 1] <= slack) return fp.bl[j - 1];
        if (!lower && has_upper(kv) && v < fp.bu[j - 1] && fp.bu[j - 1] - v <= slack) return fp.bu[j - 1];
        return v;
    };
    if (has_lower(kf)) {
        const double side = fp.cl[row - 1];
        const double v = integer ? integer_bound(a, d1, tol_at(side)) : d1 / a;
        if (a > 0.0) lower_cand(row_bound(v, side, true));
        else upper_cand(row_bound(v, side, false));
    }
    if (has_upper(kf)) {
        const double side = row_upper(fp, row);
        const double v = integer ? integer_bound(-a, -d2, tol_at(side)) : d2 / a;
        if (a < 0.0) lower_cand(row_bound(v, side, true));
        else upper_cand(row_bound(v, side, false));
    }
    if (has_lower(kv)) lower_cand(fp.bl[j - 1]);
    if (has_upper(kv)) upper_cand(fp.bu[j - 1]);
    int32_t nkind = lo_set && up_set ? 3 : lo_set ? 1 : up_set ? 2 : 4;

    if (kv == 0) {
        const double v = fp.bl[j - 1];
        if (kf == 0) {
            // An integer column's value is judged in the row's own size.
            const bool off = integer ? !(std::fabs(a * v - d1) <= tol_at(fp.cl[row - 1]))
                                     : std::fabs(d1 / a - v) > coretol::epsil0;
            if (off) {
                infeasible_bounds(fp, j);
                ierr = 10;
            }
            return 0;
        }
        int32_t viol = 0, ir = 0;
        inbd(nkind, nlo, nup, v, viol, ir);
        if (ir != 0) {
            trace_failed_call("rwtbd2", "inbd");
            ierr = 10;
            return 0;
        }
        if (viol != 0) {
            forced_to(fp, j, v, " ( out of its bounds.)");
            ierr = 10;
        }
        return 0;
    }
    if (kf != 0) {
        if (nkind == 3 && nlo - nup > coretol::epsil0) {
            infeasible_bounds(fp, j);
            ierr = 10;
            return 0;
        }
        // A range is collapsed only where it moves the row's term, and the
        // variable's own value, by less than the tolerance: a column in a
        // small unit has a small range of its own, not a fixed value.
        const double eps = coretol::epsil0, d = nup - nlo;
        if (nkind == 3 && (d <= 0.0 || (d < eps && (std::fabs(a) <= 1.0 || d < eps / std::fabs(a))))) nkind = 0;
        fp.kvar[j - 1] = nkind;
        if (lo_set) fp.bl[j - 1] = nlo;
        if (up_set) fp.bu[j - 1] = nkind == 0 ? nlo : nup;
        if (nkind == 0) fp.x[j - 1] = nlo;
        return 0;
    }
    double v = d1 / a;
    if (integer) {
        // The equality fixes an integer column only at an integer it holds at.
        const double k = std::nearbyint(v);
        if (!(std::fabs(a * k - d1) <= tol_at(fp.cl[row - 1]))) {
            forced_to(fp, j, v, " ( not an integer.)");
            ierr = 10;
            return 0;
        }
        v = k;
    }
    int32_t viol = 0, ir = 0;
    if (kv != 4) inbd(kv, fp.bl[j - 1], fp.bu[j - 1], v, viol, ir);
    if (ir != 0) {
        trace_failed_call("rwtbd2", "inbd");
        ierr = 10;
        return 0;
    }
    if (viol != 0) {
        forced_to(fp, j, v, " ( out of its bounds.)");
        ierr = 10;
        return 0;
    }
    fix_at(fp, j, v);
    return 0;
}

int rwtbd1(FixProblem& fp, const int32_t& row, const RowActivity& act, int32_t& result) {
    result = 0;
    const int32_t kf = fp.kfun[row - 1];
    const double eps = coretol::epsil0;
    const bool up_limit = kf == 0 || has_upper(kf);
    const bool lo_limit = kf == 0 || has_lower(kf);
    const double upper = up_limit ? row_upper(fp, row) : 0.0;
    const double lower = lo_limit ? row_lower(fp, row) : 0.0;

    // The size of the terms that make up L and U: a row is forced only
    // where its limit lies within the tolerance of that size, at most the
    // tolerance itself (a row in a small unit whose activity can reach
    // 1e-10 beyond its limit is not forced there).
    double sizeLo = std::fabs(act.constant), sizeHi = sizeLo;
    for (int32_t k = 0; k < act.nfree; ++k) {
        const int32_t j = std::abs(act.var[k]);
        const double a = act.coef[k];
        const double lo = fp.bl[j - 1], up = fp.bu[j - 1];
        const int32_t kv = fp.kvar[j - 1];
        const double atLo = kv == 0 ? lo : a > 0.0 ? lo : up, atHi = kv == 0 ? lo : a > 0.0 ? up : lo;
        // Sums that would overflow stay at the largest double.
        const auto add = [](double& sum, double t) { sum = t > DBL_MAX - sum ? DBL_MAX : sum + t; };
        if (act.lo_finite) add(sizeLo, std::fabs(a * atLo));
        if (act.hi_finite) add(sizeHi, std::fabs(a * atHi));
    }
    const double tolLo = eps * std::min(1.0, std::max(sizeLo, std::fabs(upper)));
    const double tolHi = eps * std::min(1.0, std::max(sizeHi, std::fabs(lower)));
    int side = 0;  // 1 forced at L, 2 forced at U
    bool infeasible = false;
    if (act.lo_finite && up_limit && act.lo - upper > eps) {
        side = 1;
        infeasible = true;
    } else if (act.hi_finite && lo_limit && lower - act.hi > eps) {
        side = 2;
        infeasible = true;
    } else if (act.lo_finite && up_limit && upper - act.lo <= tolLo) {
        side = 1;
    } else if (act.hi_finite && lo_limit && act.hi - lower <= tolHi) {
        side = 2;
    }
    if (side == 0) return 0;

    double amax = 0.0;
    for (int32_t k = 0; k < act.nfree; ++k) amax = std::max(amax, std::fabs(act.coef[k]));
    // How far the row's activity may still move off its extreme: the gap to
    // the limit, and the round-off of the terms that computed it.
    const double gap = side == 1 ? upper - act.lo : act.hi - lower;
    const double limit = side == 1 ? upper : lower;
    const double slack =
        std::max(gap, 0.0) + DBL_EPSILON * std::max(side == 1 ? sizeLo : sizeHi, std::fabs(limit));
    // A variable left free keeps the row, and then no variable of it is
    // fixed: the row's multiplier comes from the method, and a column fixed
    // under a row still held would keep a reduced cost of either sign. A
    // variable is left free where its coefficient is tiny beside the row's
    // largest and the slack lets it move off its bound by more than the
    // tolerance of its own size (its range, or its bound's size where the
    // range is open): a coefficient made small by its column's unit, its
    // column large in proportion, still has its column forced.
    bool all_fixed = true;
    for (int32_t k = 0; k < act.nfree; ++k) {
        const double a = act.coef[k];
        const int32_t j = std::abs(act.var[k]);
        const int32_t kv = fp.kvar[j - 1];
        const double bound = (side == 1) == (a > 0.0) ? fp.bl[j - 1] : fp.bu[j - 1];
        const double own = kv == 3 ? fp.bu[j - 1] - fp.bl[j - 1] : std::fabs(bound);
        if (!infeasible && std::fabs(a) < amax * eps * 0.01 && slack > std::fabs(a) * own * eps * 0.01) {
            all_fixed = false;
            if (get_output_level() >= 2)
                both_units_write("(a,i6,a,1pe10.3,a,1pe10.3,a,1pe10.3)",
                                 {ftn_text("rwtbd1: DONOT FIX x("), ftn_int(std::abs(act.var[k])), ftn_text(" aij = "),
                                  ftn_real(a), ftn_text(" max(a) = "), ftn_real(amax), ftn_text(" eps = "),
                                  ftn_real(eps * 0.01)});
        }
    }
    if (!all_fixed) return 0;
    for (int32_t k = 0; k < act.nfree; ++k) {
        const int32_t j = std::abs(act.var[k]);
        const double a = act.coef[k];
        // At L every variable sits at the bound that minimises its term.
        const bool at_upper = side == 1 ? a < 0.0 : a > 0.0;
        fix_at(fp, j, at_upper ? fp.bu[j - 1] : fp.bl[j - 1]);
    }
    if (infeasible) {
        result = -1;
        if (get_output_level() >= 2) {
            infeasibility_header();
            constraint_line(fp, row);
            if (side == 1)
                both_units_write("(a,1pe10.3)", {ftn_text("Cannot be smaller than  :"), ftn_real(act.lo)});
            else
                both_units_write("(a,1pe10.3)", {ftn_text("Cannot be larger than   :"), ftn_real(act.hi)});
        }
        return 0;
    }
    result = side;
    return 0;
}

int rwtbd(FixProblem& fp, const int32_t& row, const RowActivity& act, int32_t& changed, int32_t& ierr) {
    changed = 0;
    if (act.nfree == 0) return 0;
    if (act.nfree == 1) {
        const int32_t j = std::abs(act.var[0]);
        const double a = act.coef[0];
        const double d1 = fp.cl[row - 1] - act.constant;
        const double d2 = row_upper(fp, row) - act.constant;
        int32_t ir = 0;
        rwtbd2(fp, row, j, a, d1, d2, changed, ir);
        if (ir != 0) {
            trace_failed_call("rwtbd", "rwtbd2");
            ierr = 10;
            return 0;
        }
        if (changed == 0) return 0;
        if (get_output_level() == 3) {
            char fname[9], vname[9];
            core_name8(fp.funam, row, fname);
            core_name8(fp.vrnam, j, vname);
            report_only_write("(a,a8,a,a8)", {ftn_text("function:"), ftn_text(fname, 8),
                                              ftn_text(" depends only on "), ftn_text(vname, 8)});
            report_only_write("(a)", {ftn_text("REMOVE and REWRITE variable bound as:")});
            disvr1(fp, j);
        }
        fp.removed[row - 1] = 1;
        if (!record_reduction(fp, row, 1, 1, act)) ierr = 10;
        return 0;
    }
    int32_t result = 0;
    rwtbd1(fp, row, act, result);
    if (result < 0) {
        ierr = 10;
        return 0;
    }
    if (result > 0) {
        changed = 1;
        fp.removed[row - 1] = 1;
        if (!record_reduction(fp, row, 2, act.nfree, act)) ierr = 10;
    }
    return 0;
}

int rmvef(FixProblem& fp, const double& t, const int32_t& row, const double& c, int32_t& status) {
    const int32_t kf = fp.kfun[row - 1];
    if (kf == -1) {
        if (get_output_level() >= 2)
            both_units_write("(a)", {ftn_text("rmvef: Warning objective function found to be constant")});
        return 0;
    }
    const double lo = fp.cl[row - 1], up = fp.cu[row - 1];
    bool ok = true;
    switch (kf) {
    case 0: ok = std::fabs(lo - c) <= t; break;
    case 1: ok = c >= lo - t; break;
    case 2: ok = c <= up + t; break;
    case 3: ok = c >= lo - t && c <= up + t; break;
    default: ok = true; break;
    }
    fp.removed[row - 1] = 1;
    if (ok) return 0;
    status = 15;
    if (get_output_level() < 2) return 0;
    char name[9];
    core_name8(fp.funam, row, name);
    infeasibility_header();
    constraint_line(fp, row);
    both_units_write("(a,1pe10.3)", {ftn_text("Forced to be            :"), ftn_real(c)});
    // The bounds as one digit, three decimals and a D exponent, in ten columns.
    char lo_txt[16], up_txt[16];
    d_exponent10(lo, lo_txt);
    d_exponent10(up, up_txt);
    switch (kf) {
    case 0:
        both_units_write("(8x,a,14x,a10,a,a,a)",
                         {ftn_text("["), ftn_text(name, 8), ftn_text("  = "), ftn_text(lo_txt), ftn_text("]")});
        break;
    case 1:
        both_units_write("(8x,a,a,a,a10,a)",
                         {ftn_text("["), ftn_text(lo_txt), ftn_text(" =< "), ftn_text(name, 8), ftn_text("]")});
        break;
    case 2:
        both_units_write("(8x,a,14x,a10,a,a,a)",
                         {ftn_text("["), ftn_text(name, 8), ftn_text(" =< "), ftn_text(up_txt), ftn_text("]")});
        break;
    default:
        both_units_write("(8x,a,a,a,a10,a,a,a)",
                         {ftn_text("["), ftn_text(lo_txt), ftn_text(" =< "), ftn_text(name, 8), ftn_text(" =< "),
                          ftn_text(up_txt), ftn_text("]")});
        break;
    }
    return 0;
}

int mark_free_singleton_functions(const int32_t& count, const int32_t* item, const int32_t* kind,
                                  int32_t* flag) {
    for (int32_t k = 1; k <= count; ++k) {
        const int32_t j = item[k - 1];
        if (j > 0 && kind[j - 1] == 4) flag[k - 1] = 1;
    }
    return 0;
}

namespace {

// One bound line: name with its bounds by kind, `le` the relation word.
void bound_line(bool both, const char* name, int name_len, int32_t kind, double lo, double up, const char* le) {
    auto w = [&](const char* fmt, std::initializer_list<FtnItem> items) {
        if (both) both_units_write(fmt, items);
        else report_only_write(fmt, items);
    };
    const FtnItem nm = ftn_text(name, name_len);
    switch (kind) {
    case 0: w("(a,a,1pe10.3)", {nm, ftn_text("  = "), ftn_real(lo)}); break;
    case 1: w("(1pe10.3,a,a)", {ftn_real(lo), ftn_text(le), nm}); break;
    case 2: w("(a,a,1pe10.3)", {nm, ftn_text(le), ftn_real(up)}); break;
    case 3: w("(1pe10.3,a,a,a,1pe10.3)", {ftn_real(lo), ftn_text(le), nm, ftn_text(le), ftn_real(up)}); break;
    default: w("(a,a,a,a,a)", {ftn_text("-Inf"), ftn_text(le), nm, ftn_text(le), ftn_text("+Inf")}); break;
    }
}

}  // namespace

int disvr(const FixProblem& fp) {
    if (get_output_level() < 3) return 0;
    report_only_write("(a,i10)", {ftn_text("Number of variables"), ftn_int(fp.nvar)});
    for (int32_t j = 1; j <= fp.nvar; ++j) {
        char name[9];
        core_name8(fp.vrnam, j, name);
        const int32_t k = fp.kvar[j - 1];
        if (fp.fixed != nullptr && fp.fixed[j - 1] == 1) {
            report_only_write("(a8,a,1pe10.3)",
                              {ftn_text(name, 8), ftn_text("**REMOVED** FIXED to be "), ftn_real(fp.x[j - 1])});
        } else if (k < 0 || k > 4) {
            report_only_write("(a,i6,a)", {ftn_text("disvr:kvar("), ftn_int(j), ftn_text(") invalid.")});
        } else {
            bound_line(false, name, 8, k, fp.bl[j - 1], fp.bu[j - 1], " <= ");
        }
    }
    return 0;
}

int disfu(const FixProblem& fp) {
    if (get_output_level() < 3) return 0;
    report_only_write("(a,i10)", {ftn_text("Number of functions"), ftn_int(fp.nfnc)});
    for (int32_t i = 1; i <= fp.nfnc; ++i) {
        char name[9];
        core_name8(fp.funam, i, name);
        const int32_t k = fp.kfun[i - 1];
        if (fp.removed != nullptr && fp.removed[i - 1] == 1) {
            report_only_write("(a8,a)", {ftn_text(name, 8), ftn_text("**REMOVED** ")});
        } else if (k == -1) {
            report_only_write("(a8,a)", {ftn_text(name, 8), ftn_text("   :OBJECTIVE")});
        } else if (k < -1 || k > 4) {
            report_only_write("(a,i6,a)", {ftn_text("disfu:kfun("), ftn_int(i), ftn_text(") invalid.")});
        } else {
            bound_line(false, name, 8, k, fp.cl[i - 1], k == 0 ? fp.cl[i - 1] : fp.cu[i - 1], " <= ");
        }
    }
    return 0;
}

int disvr1(const FixProblem& fp, const int32_t& j) {
    char name[33];
    core_name8(fp.vrnam, j, name);
    for (int i = 8; i < 32; ++i) name[i] = ' ';
    name[32] = '\0';
    const int32_t k = fp.kvar[j - 1];
    if (k < 0 || k > 4) {
        std::printf(" disvr: Invalid kvar = %d\n", k);
        core_impossible_stop();
    }
    bound_line(true, name, 32, k, fp.bl[j - 1], fp.bu[j - 1], " =< ");
    return 0;
}

int swap_double(double& a, double& b) {
    std::swap(a, b);
    return 0;
}
