#include "prep/scaling.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/result_file.h"
#include "kelvo/param_arrays.h"
#include "prep/calc_params.h"
#include "prep/core_settings.h"
#include "prep/eval_core.h"
#include "prep/element_lists.h"
#include "prep/model_bridge.h"
#include "prep/prep_driver.h"
#include "prep/scaling_kernels.h"
#include "prep/structure.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"
#include "prep/work_views.h"

namespace {

constexpr int kMaxEquilibrationPasses = 20;

// The objective's divisor keeps its smallest nonzero coefficient at or
// above this size: the simplex's pricing and dual tolerances are absolute,
// so a cost scaled below them (one big penalty beside unit costs makes the
// mean huge) would be lost.
constexpr double kSmallestScaledCost = 1e-4;
// The largest is never lifted past this and past its own size together.
constexpr double kLargestScaledCost = 1e300;
// Objectives whose mean coefficient lies within [1/band, band] keep their
// units; a nonlinear part's gradient at the start gets the wider band.
constexpr double kCostBand = 1e2;
constexpr double kStartGradientBand = 1e4;
// The barrier words keep a column's scaled box within this: a far bound
// 2^26 out leaves a value of order one beside it 26 of its 52 bits.
constexpr double kWidestScaledBox = 67108864.0;  // 2^26

int level() { return get_output_level(); }

bool finite_lower(double v) { return v >= -1e49; }
bool finite_upper(double v) { return v <= 1e49; }

int take(const char* routine, int32_t k, const int32_t* lengths, int32_t* pointers, int32_t* next,
         const int32_t* size, int32_t kind) {
    prefix_offsets(next, &k, lengths, pointers, next);
    const int32_t last = *next - 1;
    const int over = kind == 1 ? iimckp(&last, size) : iimckp_dw(&last, size);
    if (!over) return 0;
    memory_short(&kind, routine, &last, static_cast<int>(std::strlen(routine)));
    return 1;
}

// Column view of the linear data: cptr[c] (columns 0..n+1), rows, map.
void gnclp(const ScaledForm& f, int32_t nel, int32_t* cptr, int32_t* rows, int32_t* map) {
    const int32_t n = f.n, m = f.m;
    std::fill(cptr, cptr + n + 2, 0);
    for (int32_t p = f.il[0]; p < f.il[m + 1]; ++p) ++cptr[f.jl[p - 1]];
    for (int32_t c = 1; c <= n + 1; ++c) cptr[c] += cptr[c - 1];
    if (cptr[n + 1] != cptr[n]) {
        std::printf(" DEBUG: jlc(n+1) = %d\n DEBUG: jlc(n) = %d\n gnclp: Impossible\n", cptr[n + 1], cptr[n]);
        core_impossible_stop();
    }
    // Rows from m down, entries upward: each at the current end of its
    // column, so that rows ascend within a column.
    for (int32_t i = m; i >= 0; --i)
        for (int32_t p = f.il[i + 1] - 1; p >= f.il[i]; --p) {
            const int32_t c = f.jl[p - 1];
            const int32_t at = cptr[c]--;
            rows[at - 1] = i;
            map[at - 1] = p;
        }
    if (cptr[0] != 0) {
        std::printf(" DEBUG: jlc(0) = %d\n gnclp: Impossible\n", cptr[0]);
        core_impossible_stop();
    }
    for (int32_t c = 0; c <= n + 1; ++c) cptr[c] += 1;
    if (cptr[n + 1] - 1 != nel) {
        std::printf(" gnclp: Impossible nel,nelw %d %d in making pack.\n", nel, cptr[n + 1] - 1);
        core_impossible_stop();
    }
}

void dsclp(const ScaledForm& f, const int32_t* cptr, const int32_t* rows, const int32_t* map) {
    if (level() < 3 || !report_unit_connected()) return;
    unit_write(kReportUnit, "(a,i10)",
               {ftn_text("dsclp: Number of nonzero in linear term "), ftn_int(cptr[f.n + 1] - cptr[0])});
    for (int32_t c = 0; c <= f.n; ++c)
        for (int32_t p = cptr[c]; p < cptr[c + 1]; ++p)
            unit_write(kReportUnit, "(a,i6,a,i6,a,1pe17.10)", {ftn_text("("), ftn_int(c), ftn_text(") row "),
                                                                ftn_int(rows[p - 1]), ftn_text(" = "),
                                                                ftn_real(f.al[map[p - 1] - 1])});
}

void dmplin(const ScaledForm& f) {
    if (level() < 3 || !report_unit_connected()) return;
    unit_write(kReportUnit, "(a)", {ftn_text("scale:DUMP MATRIX(scaled)")});
    for (int32_t i = 0; i <= f.m; ++i)
        for (int32_t p = f.il[i]; p < f.il[i + 1]; ++p)
            unit_write(kReportUnit, "(i5,i5,1pe20.10)", {ftn_int(i), ftn_int(f.jl[p - 1]), ftn_real(f.al[p - 1])});
    if (f.m != f.me) {
        unit_write(kReportUnit, "(a)", {ftn_text("dmplin: Contains inequality constraint.")});
        return;
    }
    unit_write(kReportUnit, "(a)", {ftn_text("")});
    for (int32_t i = 1; i <= f.m; ++i) {
        const int32_t p = f.il[i];
        const double c = p < f.il[i + 1] && f.jl[p - 1] == 0 ? f.al[p - 1] : 0.0;
        const double v = f.ge[i - 1] - c;
        if (v != 0.0) unit_write(kReportUnit, "(i5,f20.10)", {ftn_int(i), ftn_real(v)});
    }
    unit_write(kReportUnit, "(a)", {ftn_text("")});
    for (int32_t p = f.il[0]; p < f.il[1]; ++p)
        if (f.jl[p - 1] != 0) unit_write(kReportUnit, "(i5,f20.10)", {ftn_int(f.jl[p - 1]), ftn_real(f.al[p - 1])});
}


// Bounds and right-hand sides by their factors (finite column bounds only).
void scale_bounds(ScaledForm& f) {
    for (int32_t k = 1; k <= f.nl; ++k)
        if (finite_lower(f.xl[k - 1])) f.xl[k - 1] *= f.scvc[k - 1];
    for (int32_t k = 1; k <= f.nu; ++k)
        if (finite_upper(f.xu[k - 1])) f.xu[k - 1] *= f.scvc[f.nl + k - 1];
    for (int32_t k = 1; k <= f.nlu; ++k) {
        const double s = f.scvc[f.nl + f.nu + k - 1];
        if (finite_lower(f.xl[f.nl + k - 1])) f.xl[f.nl + k - 1] *= s;
        if (finite_upper(f.xu[f.nu + k - 1])) f.xu[f.nu + k - 1] *= s;
    }
    for (int32_t k = 1; k <= f.me; ++k) f.ge[k - 1] *= f.scvr[k];
    for (int32_t k = 1; k <= f.ml; ++k) f.gl[k - 1] *= f.scvr[f.me + k];
    for (int32_t k = 1; k <= f.mu; ++k) f.gu[k - 1] *= f.scvr[f.me + f.ml + k];
    for (int32_t k = 1; k <= f.mlu; ++k) {
        const double s = f.scvr[f.me + f.ml + f.mu + k];
        f.gl[f.ml + k - 1] *= s;
        f.gu[f.mu + k - 1] *= s;
    }
}

// Floors of the continuous columns' factors: 1 / the column's largest
// finite bound, so that its box stays at least of order one once scaled.
// On x - M z <= 0 the equilibration gives x the factor 1/M, and a box
// x <= 5 and a row sum x >= 14 would shrink to 5/M and 14/M, under the
// simplex's absolute tolerances (the all-zero point "feasible"). Integer
// columns keep the factor 1.
//
// The interior-point words get none (empty) unless the problem has integer
// columns: their barrier keeps the columns off their bounds, and boxes
// forced to order one against the rows' equilibrium leave their start so
// far from centred that they end at their iteration limit on LPs they
// solve unfloored.
bool interior_point_word(int32_t method) {
    return method == 1 || (method >= 13 && method <= 16);  // trust, lipm, tipm, lepm, tepm
}

bool interior_point_without_integers(const ScaledForm& f, const int32_t* ivtyp) {
    return interior_point_word(calcprm::method) && std::none_of(ivtyp, ivtyp + f.n, [](int32_t t) { return t != 0; });
}

std::vector<double> least_column_factors(const ScaledForm& f, const int32_t* ivtyp) {
    if (interior_point_without_integers(f, ivtyp)) return {};
    std::vector<double> largest(static_cast<size_t>(f.n), 0.0);
    auto note = [&](int32_t j, double v, bool finite) {
        if (finite && std::isfinite(v)) largest[static_cast<size_t>(j)] = std::max(largest[static_cast<size_t>(j)], std::fabs(v));
    };
    for (int32_t k = 0; k < f.nl; ++k) note(k, f.xl[k], finite_lower(f.xl[k]));
    for (int32_t k = 0; k < f.nu; ++k) note(f.nl + k, f.xu[k], finite_upper(f.xu[k]));
    for (int32_t k = 0; k < f.nlu; ++k) {
        note(f.nl + f.nu + k, f.xl[f.nl + k], finite_lower(f.xl[f.nl + k]));
        note(f.nl + f.nu + k, f.xu[f.nu + k], finite_upper(f.xu[f.nu + k]));
    }
    std::vector<double> least(static_cast<size_t>(f.n), 0.0);
    for (int32_t j = 0; j < f.n; ++j)
        if (ivtyp[j] == 0 && largest[static_cast<size_t>(j)] > 0.0) least[static_cast<size_t>(j)] = 1.0 / largest[static_cast<size_t>(j)];
    return least;
}

// Ceilings of the continuous columns' factors for the barrier words lipm
// and tipm: kWidestScaledBox / the column's largest finite bound (empty when
// none applies). On x - M z <= 0 with z in [0, 1] the equilibration gives z
// the factor M: a box [0, M] and costs f / M, which the objective's floor
// then lifts by 2^23 at M 1e12. From data spread so far the barrier's start
// took steps of zero at the rows' slacks up to its iteration limit (so did
// columns bounded by 1e9 with coefficients 1e6). Capped, the row keeps the
// rest of M as its coefficient. (The exterior words, which cross bounds,
// lost more of these LPs than they gained under the cap.)
std::vector<double> widest_column_factors(const ScaledForm& f, const int32_t* ivtyp) {
    if (!(calcprm::method == 13 || calcprm::method == 14) || !interior_point_without_integers(f, ivtyp)) return {};
    std::vector<double> most(static_cast<size_t>(f.n), 0.0);
    bool any = false;
    auto note = [&](int32_t j, double v, bool finite) {
        if (!finite || !std::isfinite(v) || v == 0.0) return;
        double& c = most[static_cast<size_t>(j)];
        const double cap = kWidestScaledBox / std::fabs(v);
        c = c > 0.0 ? std::min(c, cap) : cap;
        any = true;
    };
    for (int32_t k = 0; k < f.nl; ++k) note(k, f.xl[k], finite_lower(f.xl[k]));
    for (int32_t k = 0; k < f.nu; ++k) note(f.nl + k, f.xu[k], finite_upper(f.xu[k]));
    for (int32_t k = 0; k < f.nlu; ++k) {
        note(f.nl + f.nu + k, f.xl[f.nl + k], finite_lower(f.xl[f.nl + k]));
        note(f.nl + f.nu + k, f.xu[f.nu + k], finite_upper(f.xu[f.nu + k]));
    }
    if (!any) most.clear();
    return most;
}

// Geometric-mean equilibration of the constraint rows. 0 or the error of a
// failed extreme.
//
// For the interior-point words but trust, on problems without integer
// columns, a column pass comes first. The passes then start from data that
// no longer depend on the columns' units (a column in units 2^k is undone
// exactly), so the rows' factors and the point the barrier starts from are
// those of the model itself. Begun with the rows, the alternating passes settle on other
// factors for each choice of units, and some leave the barrier's start so
// badly centred that it ends at its iteration limit. (The trust-region
// word keeps the rows first: from the columns' start it stalls a step short
// of its stopping test on some models it solves from the rows'.)
int scllin(ScaledForm& f, int32_t nel, const int32_t* ivtyp, const int32_t* cptr, const int32_t* rows,
           const int32_t* map) {
    if (nel == 0) return 0;
    int32_t ir = 0;
    double ro = 0.0;
    clromx(f.n, nel, cptr, rows, map, f.al, ro, ir);
    if (ir != 0) {
        trace_failed_call("scllin", "clromx");
        return ir;
    }
    if (level() >= 2) both_units_write("(a,f20.10)", {ftn_text("Original ro:"), ftn_real(ro)});
    if (ro == 0.0) return 0;
    if (calcprm::method != 1 && interior_point_without_integers(f, ivtyp)) {
        clscl(f.n, nel, ivtyp, cptr, rows, map, f.al, f.scvc, ir, nullptr);
        if (ir != 0) {
            trace_failed_call("scllin", "clscl");
            return ir;
        }
    }
    roscl(f.m, nel, f.il, f.jl, f.al, f.scvr, ir);
    if (ir != 0) {
        trace_failed_call("scllin", "roscl");
        return ir;
    }
    const std::vector<double> least = least_column_factors(f, ivtyp);
    const std::vector<double> most = widest_column_factors(f, ivtyp);
    // The passes end when ro settles, and after at most 20 of them.
    for (int pass = 1;; ++pass) {
        clscl(f.n, nel, ivtyp, cptr, rows, map, f.al, f.scvc, ir, least.empty() ? nullptr : least.data(),
              most.empty() ? nullptr : most.data());
        if (ir != 0) {
            trace_failed_call("scllin", "clscl");
            return ir;
        }
        double next = 0.0;
        clromx(f.n, nel, cptr, rows, map, f.al, next, ir);
        if (ir != 0) {
            trace_failed_call("scllin", "clromx");
            return ir;
        }
        if (std::fabs(next - ro) < 0.0001 * ro || pass >= kMaxEquilibrationPasses) {
            ro = next;
            break;
        }
        if (level() >= 2) both_units_write("(a,f20.10)", {ftn_text("         ro:"), ftn_real(next)});
        ro = next;
        roscl(f.m, nel, f.il, f.jl, f.al, f.scvr, ir);
        if (ir != 0) {
            trace_failed_call("scllin", "roscl");
            return ir;
        }
    }
    if (level() >= 2) both_units_write("(a,f20.10)", {ftn_text("Scaled   ro:"), ftn_real(ro)});
    scale_bounds(f);
    if (level() >= 2 && report_unit_connected()) {
        for (int32_t j = 1; j <= f.n; ++j)
            unit_write(kReportUnit, "(a,i5,a,1pe17.10)",
                       {ftn_text("SCVC["), ftn_int(j), ftn_text("] = "), ftn_real(f.scvc[j - 1])});
        unit_write(kReportUnit, "(a)", {ftn_text("")});
        for (int32_t i = 0; i <= f.m; ++i)
            unit_write(kReportUnit, "(a,i5,a,1pe17.10)",
                       {ftn_text("SCVR["), ftn_int(i), ftn_text("] = "), ftn_real(f.scvr[i])});
    }
    return 0;
}

// Right-hand sides of row r (1..m): the pointers into ge / gl / gu.
void row_sides(ScaledForm& f, int32_t r, double*& lo, double*& up) {
    lo = up = nullptr;
    if (r <= f.me) {
        lo = &f.ge[r - 1];
    } else if (r <= f.me + f.ml) {
        lo = &f.gl[r - f.me - 1];
    } else if (r <= f.me + f.ml + f.mu) {
        up = &f.gu[r - f.me - f.ml - 1];
    } else if (r <= f.m) {
        const int32_t k = r - f.me - f.ml - f.mu;
        lo = &f.gl[f.ml + k - 1];
        up = &f.gu[f.mu + k - 1];
    } else {
        std::printf(" Impossible\n");
        core_impossible_stop();
    }
}

bool has_constant(const ScaledForm& f, int32_t r) { return f.il[r] < f.il[r + 1] && f.jl[f.il[r] - 1] == 0; }

// Multiplies every finite variable bound by s.
void scale_all_bounds(ScaledForm& f, double s) {
    for (int32_t k = 0; k < f.nl + f.nlu; ++k)
        if (finite_lower(f.xl[k])) f.xl[k] *= s;
    for (int32_t k = 0; k < f.nu + f.nlu; ++k)
        if (finite_upper(f.xu[k])) f.xu[k] *= s;
}


struct Quad {
    const int32_t *j2q = nullptr, *j1q = nullptr, *ipq = nullptr, *iq = nullptr;
    double* aq = nullptr;
    int32_t neq = 0;
};

void scale_objective_to_order_one(ScaledForm& f, const Quad& q, const PrepAreas& a);

// Global scaling of matrix, right-hand sides and objective.
// Its callers, the simplex, the active-set method and the SQP methods (whose
// subproblems the simplex engine solves), test reduced costs against
// absolute tolerances: the objective's divisor is that of objective_divisor.
void sclglo(ScaledForm& f, const int32_t* ivtyp, const Quad& q, const PrepAreas& a) {
    double aval = 1.0, bval = 1.0;
    int32_t nelm = 0;
    bool integer = false;
    for (int32_t j = 0; j < f.n; ++j)
        if (ivtyp[j] != 0) integer = true;
    if (!integer) {
        double sum = 0.0;
        for (int32_t p = f.il[1]; p < f.il[f.m + 1]; ++p)
            if (f.jl[p - 1] != 0 && std::fabs(f.al[p - 1]) >= 0.001) {
                sum += std::fabs(f.al[p - 1]);
                ++nelm;
            }
        aval = nelm > 0 ? sum / nelm : 1.0;
        if (aval < coretol::epsmch) aval = 1.0;
        // Right-hand sides and column bounds.
        std::vector<double> b;
        b.reserve(static_cast<size_t>(f.m + f.nl + f.nu + f.nlu));
        for (int32_t r = 1; r <= f.m; ++r) {
            double *lo = nullptr, *up = nullptr;
            row_sides(f, r, lo, up);
            double v = lo && up ? 0.5 * (*lo + *up) : lo ? *lo : *up;
            if (has_constant(f, r)) v -= f.al[f.il[r] - 1];
            b.push_back(v);
        }
        for (int32_t k = 0; k < f.nl; ++k) b.push_back(finite_lower(f.xl[k]) ? f.xl[k] : 0.0);
        for (int32_t k = 0; k < f.nu; ++k) b.push_back(finite_upper(f.xu[k]) ? f.xu[k] : 0.0);
        for (int32_t k = 0; k < f.nlu; ++k) {
            const double lo = f.xl[f.nl + k], up = f.xu[f.nu + k];
            const bool fl = finite_lower(lo), fu = finite_upper(up);
            b.push_back(fl && fu ? 0.5 * (lo + up) : fl ? lo : fu ? up : 0.0);
        }
        const int32_t nb = static_cast<int32_t>(b.size());
        double center = 0.0, above = 0.0;
        abs_median_above(nb, b.data(), 0.001, center, above);
        if (center < 0.001) center = 0.001;
        if (level() >= 2) both_units_write("(a,1pe17.10)", {ftn_text("bval: center = "), ftn_real(center)});
        double qn = mean_abs(nb, b.data());
        if (level() >= 2) both_units_write("(a,1pe17.10)", {ftn_text("b: q1norm = "), ftn_real(qn)});
        if (qn <= 0.0) qn = 1.0;
        bval = std::max(qn, center);
        const double r = center / 0.01;
        if (bval >= r) {
            bval = std::max(1.0, r);
            if (level() >= 2)
                unit_write(kStdoutUnit, "(a,1pe17.10,a,1pe17.10,a,1pe17.10)",
                           {ftn_text("##RESET bval = "), ftn_real(bval), ftn_text(" (bmin = "), ftn_real(center),
                            ftn_text(") >= "), ftn_real(0.01)});
        }
    }
    // The objective's size: its linear entries and quadratic coefficients.
    double cval = 0.0, cmin = 0.0, cmax = 0.0;
    int32_t nlmi = 0, nqmi = 0;
    auto add_cost = [&](double a) {
        cval += a;
        if (a > 0.0 && (cmin == 0.0 || a < cmin)) cmin = a;
        cmax = std::max(cmax, a);
    };
    for (int32_t p = f.il[0]; p < f.il[1]; ++p)
        if (f.jl[p - 1] != 0) {
            add_cost(std::fabs(f.al[p - 1]));
            ++nlmi;
        }
    for (int32_t j = 1; j <= f.n && q.neq > 0; ++j)
        for (int32_t p = q.j2q[j - 1]; p < q.j2q[j]; ++p) {
            const int32_t k = q.j1q[p - 1];
            for (int32_t t = q.ipq[p - 1]; t < q.ipq[p]; ++t)
                if (q.iq[t - 1] == 0) {
                    add_cost(std::fabs(q.aq[t - 1] * f.scvr[0] / (f.scvc[k - 1] * f.scvc[j - 1])));
                    ++nqmi;
                }
        }
    if (f.n > 0) cval /= f.n;
    if (cval < coretol::epsmch) cval = 1.0;
    cval = objective_divisor(cval, cmin, cmax);
    if (level() >= 2) {
        both_units_write("(a,i5)", {ftn_text("sclglo: ibvmin = "), ftn_int(0)});
        both_units_write("(a,i10)", {ftn_text("sclglo: nelm = "), ftn_int(nelm)});
        both_units_write("(a,1pe17.10)", {ftn_text("sclglo: aval = "), ftn_real(aval)});
        both_units_write("(a,1pe17.10)", {ftn_text("sclglo: bval = "), ftn_real(bval)});
        both_units_write("(a,1pe17.10)", {ftn_text("sclglo: cval = "), ftn_real(cval)});
    }
    for (int32_t r = 1; r <= f.m; ++r) {
        double *lo = nullptr, *up = nullptr;
        row_sides(f, r, lo, up);
        f.scvr[r] /= bval;
        if (lo) *lo /= bval;
        if (up) *up /= bval;
        for (int32_t p = f.il[r]; p < f.il[r + 1]; ++p) f.al[p - 1] /= f.jl[p - 1] == 0 ? bval : aval;
    }
    if (nlmi + nqmi > 0) {
        f.scvr[0] *= aval / (cval * bval);
        for (int32_t p = f.il[0]; p < f.il[1]; ++p) {
            if (f.jl[p - 1] == 0) f.al[p - 1] *= aval / (cval * bval);
            else f.al[p - 1] /= cval;
        }
    } else if (level() >= 2) {
        both_units_write("(a,i5)", {ftn_text("OBJECTIVE not scaled, nlmi+nqmi = "), ftn_int(nlmi + nqmi)});
    }
    for (int32_t j = 0; j < f.n; ++j) f.scvc[j] *= aval / bval;
    scale_all_bounds(f, aval / bval);
    // An objective with only a nonlinear part: order one by its gradient
    // at the start, in the columns' final units.
    if (nlmi + nqmi == 0) scale_objective_to_order_one(f, q, a);
}

void scale_quadratic_terms(const ScaledForm& f, const Quad& q) {
    for (int32_t j = 1; j <= f.n && q.neq > 0; ++j)
        for (int32_t p = q.j2q[j - 1]; p < q.j2q[j]; ++p) {
            const int32_t k = q.j1q[p - 1];
            for (int32_t t = q.ipq[p - 1]; t < q.ipq[p]; ++t)
                q.aq[t - 1] *= f.scvr[q.iq[t - 1]] / (f.scvc[k - 1] * f.scvc[j - 1]);
        }
}

// The objective's nonlinear part: its gradient at the start (the model's
// starting values, fixed variables at their values), scaled as the solvers
// see it, one entry per column. Empty when the objective has no nonlinear
// part, the gradient is taken by differences, or the model cannot give it.
std::vector<double> nonlinear_objective_gradient(const ScaledForm& f, const PrepAreas& a) {
    const PrepScalars& s = prep_scalars;
    if (calcprm::ifdf >= 2 || s.nfnc < 1 || s.xorg < 1 || s.nanmx0 < 1) return {};
    const int32_t* khess = a.iw + (s.khess - 1);
    const int32_t* ipfr = a.iw + (s.ipfr - 1);
    const int32_t* ipfc = a.iw + (s.ipfc - 1);
    bool nonlinear = false;
    for (int32_t k = 0; k < s.nfnc; ++k)
        if (khess[k] != 0 && ipfr[k] == 0) nonlinear = true;
    if (!nonlinear) return {};
    int32_t nvarex = 0, capacity = s.nanmx0, ne = 0, ir = 0;
    adjvnm(&nvarex);
    std::vector<int32_t> rows, cols;
    std::vector<double> vals;
    // The start's pattern can be larger than the one listed: a second try
    // with the count the model answered.
    for (int attempt = 0; attempt < 2; ++attempt) {
        rows.assign(static_cast<size_t>(capacity), 0);
        cols.assign(static_cast<size_t>(capacity), 0);
        vals.assign(static_cast<size_t>(capacity), 0.0);
        ir = 0;
        element_sources().gradnl(&nvarex, a.dw + (s.xorg - 1), &capacity, &ne, rows.data(), cols.data(),
                                 vals.data(), &ir);
        if (ir == 0 || ne <= capacity) break;
        capacity = ne;
    }
    if (ir != 0 || ne > capacity) return {};
    std::vector<double> g(static_cast<size_t>(f.n), 0.0);
    for (int32_t k = 0; k < ne; ++k) {
        const int32_t fn = rows[k], v = cols[k];
        if (fn < 1 || fn > s.nfnc || v < 1 || v > s.nvar) continue;
        if (khess[fn - 1] == 0 || ipfr[fn - 1] != 0) continue;
        const int32_t j = ipfc[v - 1];
        if (j >= 1 && j <= f.n) g[static_cast<size_t>(j - 1)] += f.scvr[0] / f.scvc[j - 1] * vals[k];
    }
    return g;
}

// Sizes of the objective's coefficients: the mean of the non-zero linear and
// quadratic ones (0 when it has none), their smallest and largest. A
// nonlinear part counts in the mean by its gradient at the start, added to
// the linear coefficient of each column; the smallest and largest stay the
// coefficients' (a gradient entry at the start is no cost of its own).
struct CostSizes {
    double mean = 0.0, min = 0.0, max = 0.0;
    bool atStart = false;  // the mean holds a gradient at the start
};

CostSizes objective_cost_sizes(const ScaledForm& f, const Quad& q, const PrepAreas& a) {
    double sum = 0.0, lo = HUGE_VAL, hi = 0.0;
    int64_t count = 0;
    const auto extremes = [&](double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    const auto add = [&](double v) {
        sum += v;
        extremes(v);
        ++count;
    };
    std::vector<double> g = nonlinear_objective_gradient(f, a);
    for (int32_t p = f.il[0]; p < f.il[1]; ++p)
        if (f.jl[p - 1] != 0 && f.al[p - 1] != 0.0) {
            if (g.empty()) {
                add(std::fabs(f.al[p - 1]));
            } else {
                extremes(std::fabs(f.al[p - 1]));
                g[static_cast<size_t>(f.jl[p - 1] - 1)] += f.al[p - 1];
            }
        }
    for (const double v : g)
        if (v != 0.0 && std::isfinite(v)) {
            sum += std::fabs(v);
            ++count;
        }
    for (int32_t j = 1; j <= f.n && q.neq > 0; ++j)
        for (int32_t p = q.j2q[j - 1]; p < q.j2q[j]; ++p) {
            const int32_t k = q.j1q[p - 1];
            for (int32_t t = q.ipq[p - 1]; t < q.ipq[p]; ++t)
                if (q.iq[t - 1] == 0 && q.aq[t - 1] != 0.0)
                    add(std::fabs(q.aq[t - 1] * f.scvr[0] / (f.scvc[k - 1] * f.scvc[j - 1])));
        }
    if (count == 0) return {};
    if (hi == 0.0) lo = 0.0;  // no coefficient: no floor
    return {sum / static_cast<double>(count), lo, hi, !g.empty()};
}

// Brings the objective to order one by a power of two (row 0's entries,
// its constant and its factor; the quadratic terms follow the factor). The
// methods' tolerances are absolute, so, as for the simplex, the divisor is
// lowered where it would scale the smallest cost below kSmallestScaledCost:
// one big penalty beside unit costs would otherwise hide them.
//
// For the trust-region word the floor may keep the objective from being
// shrunk, never lift it past order one. Its rows-first equilibration leaves
// the columns' units in the costs (1e-7 .. 1e2 on a model in column units),
// and lifted by the smallest of them the mean cost stood some 1e4 above the
// start's unit multipliers and barrier: each Newton step then asked x_j to
// move by x_j c_j / z_j, and the steps to the boundary were about 1e-6.
void scale_objective_to_order_one(ScaledForm& f, const Quad& q, const PrepAreas& a) {
    const CostSizes c = objective_cost_sizes(f, q, a);
    double divisor = c.mean > 0.0 ? objective_divisor(c.mean, c.min, c.max) : 0.0;
    if (calcprm::method == 1 && c.mean > 0.0) divisor = std::max(divisor, std::min(c.mean, 1.0));
    // A gradient at the start grows with the start's distance from the
    // optimum (Rosenbrock's is some hundreds in ordinary units): it counts
    // as far from one only outside a wider band than the coefficients.
    const double factor = objective_scale_factor(divisor, c.atStart ? kStartGradientBand : kCostBand);
    if (level() >= 2) both_units_write("(a,1pe17.10)", {ftn_text("sclvf: objective factor = "), ftn_real(factor)});
    if (factor == 1.0) return;
    f.scvr[0] *= factor;
    for (int32_t p = f.il[0]; p < f.il[1]; ++p) f.al[p - 1] *= factor;
}

}  // namespace

// The mean size of the costs, lowered where it would scale the smallest
// nonzero cost (cmin) below kSmallestScaledCost.
double objective_divisor(double mean, double cmin, double cmax) {
    if (!(cmin > 0.0) || mean * kSmallestScaledCost <= cmin) return mean;
    const double floor = std::min(1.0, cmax / kLargestScaledCost);
    return std::min(mean, std::max(cmin / kSmallestScaledCost, floor));
}

double objective_scale_factor(double mean, double band) {
    if (!(mean > 0.0) || !std::isfinite(mean)) return 1.0;
    if (mean >= 1.0 / band && mean <= band) return 1.0;
    const int e = static_cast<int>(std::lround(-std::log2(mean)));
    return std::ldexp(1.0, std::max(-1000, std::min(1000, e)));
}

int abs_median_above(const int32_t& n, const double* v, const double& threshold, double& median, double& mean) {
    if (n < 1) {
        median = mean = 0.0;
        return 0;
    }
    std::vector<double> a;
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i)
        if (std::fabs(v[i]) > threshold) {
            a.push_back(std::fabs(v[i]));
            sum += a.back();
        }
    if (a.empty()) {
        median = mean = 1.0;
        return 0;
    }
    mean = sum / static_cast<double>(a.size());
    const size_t k = a.size();
    const size_t rank = k == 1 ? 1 : k / 2;  // counted from 1
    std::nth_element(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(rank - 1), a.end());
    median = a[rank - 1];
    return 0;
}

int rescale_by_factors(const double& b, const double& c, ScaledForm& f) {
    auto has_entry = [&](int32_t r) {
        for (int32_t p = f.il[r]; p < f.il[r + 1]; ++p)
            if (f.jl[p - 1] != 0) return true;
        return false;
    };
    for (int32_t r = 1; r <= f.m; ++r) {
        if (!has_entry(r)) continue;
        double *lo = nullptr, *up = nullptr;
        row_sides(f, r, lo, up);
        f.scvr[r] /= b;
        if (lo) *lo /= b;
        if (up) *up /= b;
        if (has_constant(f, r)) f.al[f.il[r] - 1] /= b;
    }
    if (has_entry(0)) {
        f.scvr[0] /= b * c;
        for (int32_t p = f.il[0]; p < f.il[1]; ++p) f.al[p - 1] /= f.jl[p - 1] == 0 ? b * c : c;
    }
    for (int32_t j = 0; j < f.n; ++j) f.scvc[j] /= b;
    scale_all_bounds(f, 1.0 / b);
    return 0;
}

int sclvf(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    int32_t* iw = a.iw;
    double* dw = a.dw;
    // 1. The factors and the work vector.
    const int32_t ld[3] = {s.n, s.m + 1, s.nl + s.nu + s.nlu + s.m};
    int32_t pd[3];
    const int32_t idst0 = s.idst;
    if (take("sclvf", 3, ld, pd, &s.idst, a.maxdou, 2)) return 20;
    s.scvc = pd[0];
    s.scvr = pd[1];
    std::fill(dw + (pd[0] - 1), dw + (pd[0] - 1) + s.n + s.m + 1, 1.0);
    ScaledForm f;
    f.n = s.n;
    f.m = s.m;
    f.nl = s.nl;
    f.nu = s.nu;
    f.nlu = s.nlu;
    f.me = s.me;
    f.ml = s.ml;
    f.mu = s.mu;
    f.mlu = s.mlu;
    f.il = iw + (s.il - 1);
    f.jl = iw + (s.jl - 1);
    f.al = dw + (s.al - 1);
    f.xl = dw + (s.xl - 1);
    f.xu = dw + (s.xu - 1);
    f.ge = dw + (s.ge - 1);
    f.gl = dw + (s.gl - 1);
    f.gu = dw + (s.gu - 1);
    f.scvc = dw + (s.scvc - 1);
    f.scvr = dw + (s.scvr - 1);
    Quad q;
    q.neq = s.pneq;
    if (q.neq > 0) {
        q.j2q = iw + (s.j2q - 1);
        q.j1q = iw + (s.j1q - 1);
        q.ipq = iw + (s.ipq - 1);
        q.iq = iw + (s.iq - 1);
        q.aq = dw + (s.aq - 1);
    }
    const int32_t* ivtyp = iw + (s.ivtyp - 1);
    // 2. A maximisation turns into a minimisation by row 0's sign.
    if (intary[0] != 0) {
        f.scvr[0] = -1.0;
        for (int32_t p = f.il[0]; p < f.il[1]; ++p) f.al[p - 1] = -f.al[p - 1];
    }
    const int scaling = intary[1] != 0 && s.cleanFlag != 1;
    int result = 0;
    const int32_t ist0 = s.ist;
    if (!scaling) {
        if (level() >= 2) both_units_write("(a)", {ftn_text("sclvf: SCALING PROCESS OMITTED.")});
    } else {
        if (level() >= 2) both_units_write("(a)", {ftn_text("sclvf: SCALING PROCESS START.")});
        const int32_t li[3] = {s.n + 2, s.pnel, s.pnel};
        int32_t pi[3];
        if (take("sclvf", 3, li, pi, &s.ist, a.maxint, 1)) return 10;
        int32_t* cptr = iw + (pi[0] - 1);
        int32_t* rows = iw + (pi[1] - 1);
        int32_t* map = iw + (pi[2] - 1);
        gnclp(f, s.pnel, cptr, rows, map);
        if (level() >= 4) {
            both_units_write("(a)", {ftn_text("sclvf: call disclp (conf. of jlc,ilc correctness)")});
            dsclp(f, cptr, rows, map);
        }
        const int32_t method = calcprm::method;
        bool geometric;
        if (method == 3 || method == 4 || method == 5 || method == 17) geometric = true;
        else if (method == 10 || (method >= 18 && method <= 21)) geometric = false;
        else geometric = s.problemKind == 1 || s.problemKind == 2;
        if (!geometric) {
            if (level() >= 3) both_units_write("(a)", {ftn_text("sclvf: scllin omitted.")});
        } else {
            const int r = scllin(f, s.pnel, ivtyp, cptr, rows, map);
            // Scaling on past a failed extreme would hand on non-finite data.
            if (r != 0) result = 10;
        }
        if (result == 0) {
            dislu(iw, dw);
            if (method == 3 || method == 5 || method == 7 || method == 8)
                sclglo(f, ivtyp, q, a);
            // The other methods (the semidefinite ones scale their own
            // data) get an objective of order one: their tolerances are
            // absolute.
            else if (method < 18 || method > 21)
                scale_objective_to_order_one(f, q, a);
            dislu(iw, dw);
            dmplin(f);
            if (level() >= 2) both_units_write("(a)", {ftn_text("sclvf: SCALING PROCESS END.")});
        }
    }
    // 5. The quadratic coefficients, in every case.
    if (result == 0) scale_quadratic_terms(f, q);
    // 6. The column view and the work vector given back.
    s.ist = ist0;
    s.idst = idst0 + s.n + s.m + 1;
    work_array_positions = WorkArrayPositions{s.scvc, s.scvr, s.scvr, s.sfr};
    if (result != 0) trace_failed_call("sclvf", "scllin");
    return result;
}
