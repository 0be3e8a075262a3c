/*
 * Turns the working lists of variables, functions and coefficients into the solver's internal
 * form, then packs the result to the front of the two work areas. stdstr numbers columns and rows
 * by kind of bound, and from these numbers come in turn the bound vectors, the row and column
 * types, the packed coefficient lists and the nonlinear work arrays. prep_scalars holds the
 * 1-based position of each array in iw or dw, with ist and idst as the next free positions, so
 * entry k of an array at p is iw[p + k - 2]. savdat comes last, since it rewrites the positions
 * and keeps just the arrays named in its two tables.
 */
#include "prep/structure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "prep/calc_params.h"
#include "prep/core_settings.h"
#include "prep/eval_core.h"
#include "prep/finite_diff.h"
#include "prep/model_bridge.h"
#include "prep/pack_kernels.h"
#include "prep/prep_driver.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"
#include "prep/work_views.h"

namespace {

int level() { return get_output_level(); }

// Lays out k arrays from *next; the sizes are checked in 64 bits (a need
// past the int32 range is recorded as unrepresentable). 1 on a shortage.
int take(const char* routine, int k, const int64_t* lengths, int32_t* pointers, int32_t* next, const int32_t* size,
         int32_t kind) {
    // With *next = 101 and lengths 10, 0, 5 the pointers become 101, 111, 111 and *next ends at
    // 116: an empty array shares its position with the one after it. On a shortage *next stays as
    // it was, though the pointers have already been written.
    int64_t pos = *next;
    for (int i = 0; i < k; ++i) {
        pointers[i] = static_cast<int32_t>(std::min<int64_t>(pos, INT32_MAX));
        pos += lengths[i];
    }
    const int64_t last = pos - 1;
    if (last <= INT32_MAX) {
        // The narrowing is exact because last has just been tested against INT32_MAX; kind 1
        // checks the integer area, any other kind the double area.
        const int32_t last32 = static_cast<int32_t>(last);
        const int over = kind == 1 ? iimckp(&last32, size) : iimckp_dw(&last32, size);
        if (!over) {
            *next = static_cast<int32_t>(pos);
            return 0;
        }
    }
    memory_short(&kind, routine, &last, static_cast<int>(std::strlen(routine)));
    return 1;
}

int take1(const char* routine, int64_t length, int32_t* pointer, int32_t* next, const int32_t* size, int32_t kind) {
    return take(routine, 1, &length, pointer, next, size, kind);
}

// Working numbers -> model numbers of the variables.
std::vector<int32_t> variable_inverse(const int32_t* iw) {
    const PrepScalars& s = prep_scalars;
    std::vector<int32_t> vinv(static_cast<size_t>(s.nvar));
    // iw at vorder gives the working number of model variable j, and the loop turns that round. It
    // must be a permutation of 1..nvar: a repeated number would leave another slot at 0, which
    // later code would use as a 1-based index.
    for (int32_t j = 1; j <= s.nvar; ++j) vinv[static_cast<size_t>(iw[s.vorder + j - 2] - 1)] = j;
    return vinv;
}

// Position k of the variable order: fixed by the cleaning, or of kind 0
// (the cleaning off).
bool fixed_at(const int32_t* iw, const std::vector<int32_t>& vinv, int32_t k) {
    const PrepScalars& s = prep_scalars;
    // The two flags are indexed differently: fixedFlags by working number k, kvarw by model
    // number, hence the detour through vinv. gnord and gnidat both decide with this test, which is
    // what makes their column numbers agree.
    return iw[s.fixedFlags + k - 2] == 1 || iw[s.kvarw + vinv[static_cast<size_t>(k - 1)] - 2] == 0;
}

// The quasi-Newton storage of the Hessian by iquas.
int64_t hessian_size(int32_t iquas, int32_t n, int32_t neh) {
    // Form 0 stores the listed nonzeros, form 1 one triangle with its diagonal (n = 4 gives 10
    // values), forms 2 and 3 a vector of n. The product is widened first because n = 70000 already
    // needs 2450035000 values, past the int32 range.
    switch (iquas) {
    case 0: return neh;
    case 1: return static_cast<int64_t>(n) * (n + 1) / 2;
    case 2:
    case 3: return n;
    default:
        std::printf(" gnidat: IMPOSSIBLE. iquas = %d\n", iquas);
        core_impossible_stop();
    }
}

void disord(const int32_t* iw) {
    if (level() < 3 || !report_unit_connected()) return;
    const PrepScalars& s = prep_scalars;
    unit_write(kReportUnit, "(a)", {ftn_text("%% disord %%")});
    unit_write(kReportUnit, "(a,i10,a,i10)", {ftn_text("nvar:"), ftn_int(s.nvar), ftn_text("nfnc:"), ftn_int(s.nfnc)});
    unit_write(kReportUnit, "(a,i10,a,i10,a,i10,a,i10)", {ftn_text("nl:"), ftn_int(s.nl), ftn_text("nu:"), ftn_int(s.nu),
                                                           ftn_text("nlu:"), ftn_int(s.nlu), ftn_text("nf:"), ftn_int(s.nf)});
    unit_write(kReportUnit, "(a,i10,a,i10,a,i10)",
               {ftn_text(" n:"), ftn_int(s.n), ftn_text("nlo:"), ftn_int(s.nlo), ftn_text("nup:"), ftn_int(s.nup)});
    unit_write(kReportUnit, "(a,i10,a,i10,a,i10,a,i10)", {ftn_text("me:"), ftn_int(s.me), ftn_text("ml:"), ftn_int(s.ml),
                                                           ftn_text("mu:"), ftn_int(s.mu), ftn_text("mlu:"), ftn_int(s.mlu)});
    unit_write(kReportUnit, "(a,i10,a,i10,a,i10)",
               {ftn_text(" m:"), ftn_int(s.m), ftn_text("mlo:"), ftn_int(s.mlo), ftn_text("mup:"), ftn_int(s.mup)});
    // Prints four entries to a line and flushes at the fourth or the last, so six entries give
    // lines of 4 and 2. `from` is the label of the first entry and does not shift the position,
    // which lets iprr be shown from index 0.
    auto list = [&](const char* name, int32_t pos, int32_t from, int32_t to) {
        std::string line;
        for (int32_t k = from; k <= to; ++k) {
            char b[64];
            std::snprintf(b, sizeof b, "%s(%9d) = %9d", name, k, iw[pos + (k - from) - 1]);
            line += b;
            if ((k - from) % 4 == 3 || k == to) {
                unit_write(kReportUnit, "(a)", {ftn_text(line.c_str(), static_cast<int>(line.size()))});
                line.clear();
            }
        }
    };
    list("iprc", s.iprc, 1, s.n);
    list("iprr", s.iprr, 0, s.m);
    list("ipfc", s.ipfc, 1, s.nvar);
    list("ipfr", s.ipfr, 1, s.nfnc);
}

void report_text(const std::string& t) { unit_write(kReportUnit, "(a)", {ftn_text(t.c_str(), static_cast<int>(t.size()))}); }

std::string fmt(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}
// The argument is passed as long long, so the format must use an lld conversion; a plain d would
// be undefined behaviour.
std::string fmti(const char* f, long long v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// Items a line at a time, `per` to a line, the first line after `head`.
void item_lines(const std::string& head, const std::vector<std::string>& items, size_t per) {
    // Continuation lines start with blanks as wide as the head, so the items stay aligned under
    // the first line. An empty list still prints the head.
    std::string line = head;
    for (size_t k = 0; k < items.size(); ++k) {
        if (k > 0 && k % per == 0) {
            report_text(line);
            line = std::string(head.size(), ' ');
        }
        line += items[k];
    }
    report_text(line);
}

}  // namespace

// Prints each column and row with its bounds, finding the kind from the number alone, since gnord
// numbers them kind by kind. xl holds the nl one-sided lower bounds and then the nlu two-sided
// ones, xu the nu upper bounds and then the same nlu. With nl = 2, nu = 1, nlu = 1, column 4 has k
// = 1 and reads entry 3 of xl and entry 2 of xu.
void dislu(const int32_t* iw, const double* dw) {
    if (level() < 3 || !report_unit_connected()) return;
    const PrepScalars& s = prep_scalars;
    static const char* const kHess[] = {"LIN", "POS", "NEG", "UND", "SDP"};
    report_text("%% dislu %%");
    report_text("n:" + fmti("%10lld", s.n) + "m:" + fmti("%10lld", s.m));
    auto b = [](double v) { return fmt("%17.10E", v); };
    for (int32_t c = 1; c <= s.n; ++c) {
        const std::string x = "X(" + fmti("%7lld", c) + ")";
        if (c <= s.nl) report_text(b(dw[s.xl + c - 2]) + " <= " + x);
        else if (c <= s.nl + s.nu) report_text(x + " <= " + b(dw[s.xu + c - s.nl - 2]));
        else if (c <= s.nl + s.nu + s.nlu) {
            const int32_t k = c - s.nl - s.nu;
            report_text(b(dw[s.xl + s.nl + k - 2]) + " <= " + x + " <= " + b(dw[s.xu + s.nu + k - 2]));
        } else report_text("-Infinity  <= " + x + " <= +Infinity");
    }
    for (int32_t r = 1; r <= s.m; ++r) {
        const std::string f = "F(" + fmti("%7lld", r) + ")";
        const int32_t kh = iw[s.ihknd + r - 1];
        const std::string h = " Htype:" + std::string(kh >= 0 && kh <= 4 ? kHess[kh] : "???");
        if (r <= s.me) report_text(b(dw[s.ge + r - 2]) + "  = " + f + h);
        else if (r <= s.me + s.ml) report_text(b(dw[s.gl + r - s.me - 2]) + " <= " + f + h);
        else if (r <= s.me + s.ml + s.mu) report_text(f + " <= " + b(dw[s.gu + r - s.me - s.ml - 2]) + h);
        else {
            const int32_t k = r - s.me - s.ml - s.mu;
            report_text(b(dw[s.gl + s.ml + k - 2]) + " <= " + f + " <= " + b(dw[s.gu + s.mu + k - 2]) + h);
        }
    }
}

namespace {

// The packed lists.
void dislnp(const int32_t* iw, const double* dw) {
    if (level() < 3 || !report_unit_connected()) return;
    const PrepScalars& s = prep_scalars;
    unit_write(kReportUnit, "(a,i10)", {ftn_text("dislnp: Number of nonzero in linear term "), ftn_int(s.pnel)});
    if (s.pnel < 1) return;
    for (int32_t r = 0; r <= s.m; ++r) {
        // il also starts at row 0 and holds m + 2 starts, so the end of row r is the start of row
        // r + 1, for the last row too.
        const int32_t b = iw[s.il + r - 1], e = iw[s.il + r];
        if (b >= e) continue;
        std::vector<std::string> cols, vals;
        for (int32_t p = b; p < e; ++p) {
            cols.push_back(fmti("%10lld", iw[s.jl + p - 2]));
            vals.push_back(fmt("%10.3E", dw[s.al + p - 2]));
        }
        item_lines("(" + fmti("%6lld", r) + ")   ", cols, 20);
        item_lines("", vals, 20);
    }
}

void disqdp(const int32_t* iw, const double* dw) {
    if (level() < 3 || !report_unit_connected()) return;
    const PrepScalars& s = prep_scalars;
    unit_write(kReportUnit, "(a,a,a,i10,a,i10,a)", {ftn_text("disqdp: Number of nonzero in quadratic term"),
                                                    ftn_text("(neq,neqi)"), ftn_text("("), ftn_int(s.pneq),
                                                    ftn_text(","), ftn_int(s.pneqi), ftn_text(")")});
    // This exit also protects the loops: with no quadratic entries j2q has length 0 and must not
    // be read.
    if (s.pneq < 1) return;
    // Three levels of lists: j2q gives the range of pairs of column j, j1q the other column of
    // pair p, and ipq the range of terms of that pair. Each term is a row in iq with its
    // coefficient in aq, so one pair of variables can occur in several rows.
    for (int32_t j = 1; j <= s.n; ++j)
        for (int32_t p = iw[s.j2q + j - 2]; p < iw[s.j2q + j - 1]; ++p) {
            std::vector<std::string> rows, vals;
            for (int32_t t = iw[s.ipq + p - 2]; t < iw[s.ipq + p - 1]; ++t) {
                rows.push_back(fmti("%8lld", iw[s.iq + t - 2]));
                vals.push_back(fmt("%17.10f", dw[s.aq + t - 2]));
            }
            item_lines("(" + fmti("%5lld", j) + "," + fmti("%5lld", iw[s.j1q + p - 2]) + ")   ", rows, 10);
            item_lines("", vals, 10);
        }
}

void disgdp(const int32_t* iw) {
    if (level() < 3 || !report_unit_connected()) return;
    const PrepScalars& s = prep_scalars;
    unit_write(kReportUnit, "(a,a,i10)", {ftn_text("disgdp: Number of nonzero"),
                                          ftn_text(" in gradient of nonlinear term "), ftn_int(s.pneg)});
    // With neg = 0 the start list ig has a single element instead of m + 2, so the loop over the
    // rows may run only when there are entries.
    if (s.pneg < 1) return;
    for (int32_t r = 0; r <= s.m; ++r) {
        const int32_t b = iw[s.ig + r - 1], e = iw[s.ig + r];
        if (b <= 0 || b >= e) continue;
        std::vector<std::string> cols;
        for (int32_t p = b; p < e; ++p) cols.push_back(fmti("%8lld", iw[s.jg + p - 2]));
        item_lines("(" + fmti("%6lld", r) + ")   ", cols, 10);
    }
}

void dishsp(const int32_t* iw) {
    if (level() < 3 || !report_unit_connected()) return;
    const PrepScalars& s = prep_scalars;
    unit_write(kReportUnit, "(a,a,i10)", {ftn_text("dishsp: Number of nonzero"),
                                          ftn_text(" in nonlinear term of hessian "), ftn_int(s.pneh)});
    // j2h has no elements when the Hessian storage is empty, so the column loop must not be
    // reached then.
    if (s.pneh < 1) return;
    for (int32_t c = 1; c <= s.n; ++c) {
        const int32_t b = iw[s.j2h + c - 2], e = iw[s.j2h + c - 1];
        if (b >= e) continue;
        std::vector<std::string> cols;
        for (int32_t p = b; p < e; ++p) cols.push_back(fmti("%8lld", iw[s.j1h + p - 2]));
        item_lines("(" + fmti("%5lld", c) + ")   ", cols, 10);
    }
}

void packed_displays(PrepAreas& a) {
    dislnp(a.iw, a.dw);
    disqdp(a.iw, a.dw);
    disgdp(a.iw);
    dishsp(a.iw);
}

// Columns and rows: the maps and the counts by kind. 10 on an invalid kind.
int gnord(PrepAreas& a) {
    // Builds two pairs of inverse maps: iprc and ipfc between columns and model variables, iprr
    // and ipfr between rows and model functions. Variables and functions that get no number keep
    // -1 in ipfc and ipfr, which gnivt uses to find the fixed variables.
    PrepScalars& s = prep_scalars;
    int32_t* iw = a.iw;
    const int32_t* vorder = iw + (s.vorder - 1);
    const int32_t* forder = iw + (s.forder - 1);
    const int32_t* kvar = iw + (s.kvarw - 1);
    const int32_t* kfun = iw + (s.kfun - 1);
    const int32_t* removed = iw + (s.removedFlags - 1);
    int32_t* iprc = iw + (s.iprc - 1);
    int32_t* iprr = iw + (s.iprr - 1);
    int32_t* ipfc = iw + (s.ipfc - 1);
    int32_t* ipfr = iw + (s.ipfr - 1);
    (void)vorder;
    const std::vector<int32_t> vinv = variable_inverse(iw);
    std::vector<int32_t> finv(static_cast<size_t>(s.nfnc));
    // forder maps a model function to its working place; finv is the inverse, so the loop below
    // can visit the functions in working order.
    for (int32_t i = 1; i <= s.nfnc; ++i) finv[static_cast<size_t>(forder[i - 1] - 1)] = i;
    std::fill(ipfc, ipfc + s.nvar, -1);
    std::fill(ipfr, ipfr + s.nfnc, -1);
    int32_t count[5] = {};
    int32_t n = 0;
    // Columns are numbered in the order met and not regrouped by kind, unlike the rows below. The
    // working order must therefore already list the kept variables with kinds 1, 2, 3, 4
    // ascending, because gnlu and dislu take a column's kind from its number.
    for (int32_t k = 1; k <= s.nvar; ++k) {
        if (fixed_at(iw, vinv, k)) continue;
        const int32_t j = vinv[static_cast<size_t>(k - 1)], kind = kvar[j - 1];
        if (kind < 1 || kind > 4) {
            if (level() >= 2)
                both_units_write("(a,i8,a,i3)", {ftn_text("gnord: invalid kval("), ftn_int(j), ftn_text(") = "),
                                                 ftn_int(kind)});
            return 10;
        }
        ++count[kind];
        iprc[n++] = j;
    }
    // Kind 1 has a lower bound, 2 an upper bound, 3 both and 4 none, as gnlu uses them.
    s.nl = count[1];
    s.nu = count[2];
    s.nlu = count[3];
    s.nf = count[4];
    s.n = n;
    for (int32_t c = 1; c <= n; ++c) ipfc[iprc[c - 1] - 1] = c;
    int32_t rows[4] = {};
    int32_t m = 0;
    iprr[0] = 0;
    // The rows by kind, each kind in the function order (the cleaning may
    // have made a row of one kind into another after that order was set).
    std::vector<int32_t> byKind[4];
    for (int32_t f = 1; f <= s.nfnc; ++f) {
        const int32_t i = finv[static_cast<size_t>(f - 1)];
        if (removed[i - 1]) continue;
        const int32_t kind = kfun[i - 1];
        // The objective becomes row 0 and is not counted in m. Should several functions have kind
        // -1, the last one in working order takes the place.
        if (kind == -1) {
            iprr[0] = i;
            continue;
        }
        if (kind < 0 || kind > 3) {
            if (level() >= 2)
                both_units_write("(a,i8,a,i3)", {ftn_text("gnord: invalid kfun("), ftn_int(i), ftn_text(") = "),
                                                 ftn_int(kind)});
            return 10;
        }
        // Kinds 0 to 3 are equality, lower bound, upper bound and both, matching me, ml, mu and
        // mlu.
        ++rows[kind];
        byKind[kind].push_back(i);
    }
    // For kinds 1, 0, 3, 0 in working order, the second and fourth functions become rows 1 and 2,
    // the first row 3 and the third row 4. This gives the ascending kinds that gnlu relies on.
    for (const std::vector<int32_t>& kind : byKind)
        for (int32_t i : kind) iprr[++m] = i;
    s.me = rows[0];
    s.ml = rows[1];
    s.mu = rows[2];
    s.mlu = rows[3];
    s.m = m;
    // Without an objective iprr[0] is still 0, and the test keeps that from being used as an
    // index.
    for (int32_t r = 0; r <= m; ++r)
        if (iprr[r] > 0) ipfr[iprr[r] - 1] = r;
    return 0;
}

// The bound vectors by kind; 10 when a count does not match.
int gnlu(PrepAreas& a) {
    // Copies the working bounds into vectors ordered by column and row number. The one-sided
    // bounds come first and fill the front of each vector; the two-sided ones are placed behind
    // them by k. A free column matches no branch and stores nothing.
    const PrepScalars& s = prep_scalars;
    const int32_t* iw = a.iw;
    double* dw = a.dw;
    const int32_t* iprc = iw + (s.iprc - 1);
    const int32_t* iprr = iw + (s.iprr - 1);
    const double* bl = dw + (s.blw - 1);
    const double* bu = dw + (s.buw - 1);
    const double* cl = dw + (s.cl - 1);
    const double* cu = dw + (s.cu - 1);
    int32_t nlo = 0, nup = 0, me = 0, mlo = 0, mup = 0;
    for (int32_t c = 1; c <= s.n; ++c) {
        const int32_t j = iprc[c - 1];
        if (c <= s.nl) {
            dw[s.xl + nlo++ - 1] = bl[j - 1];
        } else if (c <= s.nl + s.nu) {
            dw[s.xu + nup++ - 1] = bu[j - 1];
        } else if (c <= s.nl + s.nu + s.nlu) {
            const int32_t k = c - s.nl - s.nu;
            // k counts from 1 within the two-sided columns, so the lower bound goes behind the nl
            // one-sided ones and the upper bound behind the nu ones. The counters advance only for
            // the check at the end.
            dw[s.xl + s.nl + k - 2] = bl[j - 1];
            dw[s.xu + s.nu + k - 2] = bu[j - 1];
            ++nlo;
            ++nup;
        }
    }
    for (int32_t r = 1; r <= s.m; ++r) {
        const int32_t i = iprr[r];
        if (r <= s.me) {
            // An equality row takes its right-hand side from cl alone; cu is not read.
            dw[s.ge + me++ - 1] = cl[i - 1];
        } else if (r <= s.me + s.ml) {
            dw[s.gl + mlo++ - 1] = cl[i - 1];
        } else if (r <= s.me + s.ml + s.mu) {
            dw[s.gu + mup++ - 1] = cu[i - 1];
        } else {
            const int32_t k = r - s.me - s.ml - s.mu;
            dw[s.gl + s.ml + k - 2] = cl[i - 1];
            dw[s.gu + s.mu + k - 2] = cu[i - 1];
            ++mlo;
            ++mup;
        }
    }
    // The wanted counts are those stdstr derived from gnord's result, and they also sized the
    // vectors. The equality count has no slot of its own in these arrays, so it is tested in the
    // round k == 1.
    const int32_t got[4] = {nlo, nup, mlo, mup}, want[4] = {s.nlo, s.nup, s.mlo, s.mup};
    for (int k = 0; k < 4; ++k)
        if (got[k] != want[k] || (k == 1 && me != s.me)) {
            unit_write(kStdoutUnit, "(a,i10,i10)", {ftn_text("gnlu: impossible (nlo0,nlo) = "), ftn_int(got[k]),
                                                    ftn_int(want[k])});
            return 10;
        }
    return 0;
}

void infeasible_type(const char* text, int32_t j, double x) {
    if (level() < 4) return;
    both_units_write("(a)", {ftn_text("** infeasibility detected in preprocess")});
    both_units_write("(a,i8,a,1pe17.10)", {ftn_text(text), ftn_int(j), ftn_text(") is fixed "), ftn_real(x)});
}

// Column types; the fixed values of integer variables tested. 10 on an
// impossible value.
int gnivt(PrepAreas& a) {
    // Kept variables only pass their type on to their column. A variable without a column has its
    // value in xorg, which must already suit its type because the solver will not change it. The
    // loop goes on after a bad value, so each one is reported before 10 is returned.
    const PrepScalars& s = prep_scalars;
    int32_t* iw = a.iw;
    const double* xorg = a.dw + (s.xorg - 1);
    const int32_t* itvar = iw + (s.itvar - 1);
    const int32_t* ipfc = iw + (s.ipfc - 1);
    int32_t* ivtyp = iw + (s.ivtyp - 1);
    int err = 0;
    for (int32_t j = 1; j <= s.nvar; ++j) {
        const int32_t type = itvar[j - 1], c = ipfc[j - 1];
        if (c > 0) {
            ivtyp[c - 1] = type;
            if (type != 0 && level() >= 4)
                both_units_write("(a,i8,a,i8,a,i3)", {ftn_text("gnivt: variable #"), ftn_int(j), ftn_text(" (internal#"),
                                                      ftn_int(c), ftn_text(") is integer variable of type:"),
                                                      ftn_int(type)});
            continue;
        }
        const double x = xorg[j - 1];
        // Types 1 and 2 are tested at any value, type 3 only below 1: a type 3 variable fixed at
        // 2.5 is accepted without a test, while 0.5 is tested.
        bool tested = type == 1 || type == 2 || (type == 3 && x < 1.0);
        if (type == 4) {
            int32_t jj = j, count = 0, word = 0;
            double l1 = 0.0, l2 = 0.0, number = 0.0;
            get_variable_attributes(&jj, &count, &l1, &l2, &number, &word);
            // For type 4 the limit comes from the variable's own attributes: values at or above it
            // need not be integral.
            tested = x < word;
        }
        if (!tested) continue;
        int32_t integral = 0;
        double k = 0.0;
        nearest_int_check(x, integral, k);
        // A type 2 value must be 0 or 1 as well as integral, so a fixed 3 fails here though it
        // would pass as type 1.
        if (type == 2 && (!integral || (k != 0.0 && k != 1.0))) {
            infeasible_type("binary variable X(", j, x);
            err = 10;
        } else if (type != 2 && !integral) {
            infeasible_type("integer variable  X(", j, x);
            err = 10;
        }
    }
    return err;
}

// The packed lists. 10 / 20 shortages, 20 a count mismatch.
int gnidat(PrepAreas& a, int32_t colMapPos, int32_t rowMapPos) {
    // Works in two stages: the lists are first laid out at the largest size the entry counts
    // allow, the packers fill them and report the true counts, and the lists are then closed up to
    // those. colMapPos and rowMapPos are areas the caller has reserved below these lists.
    PrepScalars& s = prep_scalars;
    const int32_t iquas = calcprm::iquas;
    const int64_t hsize = hessian_size(iquas, s.n, s.neh);
    // The clamp only keeps nhs representable. The unclamped size goes to take, which refuses
    // anything past the int32 range, so the later cast to h32 loses nothing.
    s.nhs = static_cast<int32_t>(std::min<int64_t>(hsize, INT32_MAX));
    const int64_t li[10] = {s.m + 2,
                            static_cast<int64_t>(s.nel) + s.nadd,
                            s.neq > 0 ? s.n + 1 : 0,
                            s.neq,
                            static_cast<int64_t>(s.neq) + 1,
                            s.neq,
                            s.neg > 0 ? s.m + 2 : 1,
                            s.neg,
                            hsize > 0 ? s.n + 1 : 0,
                            hsize};
    int32_t pi[10];
    if (take("gnidat", 10, li, pi, &s.ist, a.maxint, 1)) return 10;
    // al, aq and ag run parallel to jl, iq and jg, so each has the length of its index list; the
    // last array holds the Hessian values.
    const int64_t ld[4] = {li[1], s.neq, s.neg, hsize};
    int32_t pd[4];
    if (take("gnidat", 4, ld, pd, &s.idst, a.maxdou, 2)) return 20;
    int32_t* iw = a.iw;
    double* dw = a.dw;
    // Column and row maps in the working numbering.
    int32_t* colmap = iw + (colMapPos - 1);
    int32_t* rowmap = iw + (rowMapPos - 1);
    int32_t icmp = 0;
    const std::vector<int32_t> vinv = variable_inverse(iw);
    // Indexed by working number: with the second of four variables fixed the map is 1, -1, 2, 3.
    // The test and the order are gnord's, so these are the column numbers of iprc.
    for (int32_t k = 1; k <= s.nvar; ++k) colmap[k - 1] = fixed_at(iw, vinv, k) ? -1 : ++icmp;
    if (icmp != s.n) {
        unit_write(kStdoutUnit, "(a,2i10)", {ftn_text("gnidat: impossible (icmp,n) ="), ftn_int(icmp), ftn_int(s.n)});
        return 20;
    }
    const int32_t* forder = iw + (s.forder - 1);
    const int32_t* kfun = iw + (s.kfun - 1);
    const int32_t* removed = iw + (s.removedFlags - 1);
    std::vector<int32_t> finv(static_cast<size_t>(s.nfnc));
    for (int32_t i = 1; i <= s.nfnc; ++i) finv[static_cast<size_t>(forder[i - 1] - 1)] = i;
    // The rows as gnord numbered them (by kind).
    const int32_t* ipfr = iw + (s.ipfr - 1);
    icmp = 0;
    for (int32_t f = 1; f <= s.nfnc; ++f) {
        const int32_t i = finv[static_cast<size_t>(f - 1)];
        // -1 drops the function's entries and 0 sends them to the objective row. The other numbers
        // must be looked up, not counted on, since gnord regroups the rows by kind and they need
        // not ascend in working order.
        rowmap[f - 1] = removed[i - 1] ? -1 : kfun[i - 1] == -1 ? 0 : ipfr[i - 1];
        // Row 0 is left out of the count because m does not include the objective.
        if (rowmap[f - 1] > 0) ++icmp;
    }
    if (icmp != s.m) {
        unit_write(kStdoutUnit, "(a,2i10)", {ftn_text("gnidat: impossible (icmp,m) ="), ftn_int(icmp), ftn_int(s.m)});
        return 20;
    }
    // These pointers hold the positions before the closing up below; from there on the lists must
    // be reached through the positions in prep_scalars.
    int32_t *il = iw + (pi[0] - 1), *jl = iw + (pi[1] - 1), *j2q = iw + (pi[2] - 1), *j1q = iw + (pi[3] - 1),
            *ipq = iw + (pi[4] - 1), *iq = iw + (pi[5] - 1), *ig = iw + (pi[6] - 1), *jg = iw + (pi[7] - 1),
            *j2h = iw + (pi[8] - 1), *j1h = iw + (pi[9] - 1);
    double *al = dw + (pd[0] - 1), *aq = dw + (pd[1] - 1), *ag = dw + (pd[2] - 1);
    const int32_t nfnc = s.nfnc, m = s.m;
    // Packs the linear entries from two sources, the linked list of nel entries and the nadd added
    // ones, which is why jl and al were reserved for the sum of both.
    gnlpck(nfnc, m, colmap, rowmap, s.nel, iw + (s.lfirst - 1), iw + (s.lcol - 1), iw + (s.lnext - 1),
           dw + (s.lval - 1), s.nadd, iw + (s.addRow - 1), iw + (s.addCol - 1), dw + (s.addVal - 1), s.pnel, il, jl, al);
    s.pneq = s.pneqi = 0;
    // Without quadratic entries the packer is not called, and ipq keeps its single element, the
    // 1-based end mark 1, so it reads as an empty list.
    if (s.neq > 0)
        gnqpck(s.nvar, colmap, rowmap, iw + (s.qhead - 1), iw + (s.qpartner - 1), iw + (s.qnext - 1),
               iw + (s.qfunc - 1), dw + (s.qval - 1), j2q, j1q, ipq, iq, aq, s.pneq, s.pneqi);
    else
        ipq[0] = 1;
    s.pneg = 0;
    if (s.neg > 0)
        gngpck(nfnc, colmap, rowmap, s.neg, iw + (s.ghead - 1), iw + (s.gcol - 1), iw + (s.gnext - 1), ig, jg, s.pneg);
    else
        ig[0] = 1;
    // Just the pattern of the nonlinear gradient is known at this point; the values start at zero
    // over the whole reserved length.
    std::fill(ag, ag + s.neg, 0.0);
    const int32_t h32 = static_cast<int32_t>(hsize);
    // The entry lists are handed over as null when neh is 0, which can happen while storage is
    // still needed: forms 1 to 3 get their size from n alone.
    gnhpck(s.nvar, s.n, iquas, h32, colmap, s.neh > 0 ? iw + (s.hhead - 1) : nullptr,
           s.neh > 0 ? iw + (s.hcol - 1) : nullptr, s.neh > 0 ? iw + (s.hnext - 1) : nullptr, j2h, j1h, s.pneh);
    std::fill(dw + (pd[3] - 1), dw + (pd[3] - 1) + s.pneh, 0.0);
    calc_sizes.mghx = calc_sizes.mghy = -1;
    eval_core.mgfnx = eval_core.mggx = eval_core.mggnx = -1;
    // Down to the counts the packers report.
    int32_t k = 10;
    // The same ten lists at their true lengths. The start lists keep theirs, since these depend
    // only on n and m, while the entry lists shrink: with nel = 10, nadd = 2 and pnel = 9, jl goes
    // from 12 to 9. These lengths must agree with the rows of kIntRows, by which savdat moves the
    // lists again.
    const int32_t lenI[10] = {m + 2, s.pnel, s.neq > 0 ? s.n + 1 : 0, s.pneq, s.pneq + 1, s.pneqi,
                              s.neg > 0 ? m + 2 : 1, s.pneg, hsize > 0 ? s.n + 1 : 0, s.pneh};
    // Rewinding to the first list makes the compaction start there, so the two maps below it stay
    // untouched. The final positions are read back from pi.
    s.ist = pi[0];
    compact_int(nullptr, &s.ist, &k, lenI, pi, &s.ist, iw);
    k = 4;
    const int32_t lenD[4] = {s.pnel, s.pneqi, s.pneg, s.pneh};
    // The same for the double lists; their order in lenD must be that of pd.
    s.idst = pd[0];
    compact_double(nullptr, &s.idst, &k, lenD, pd, &s.idst, dw);
    s.il = pi[0];
    s.jl = pi[1];
    s.j2q = pi[2];
    s.j1q = pi[3];
    s.ipq = pi[4];
    s.iq = pi[5];
    s.ig = pi[6];
    s.jg = pi[7];
    s.j2h = pi[8];
    s.j1h = pi[9];
    s.al = pd[0];
    s.aq = pd[1];
    s.ag = pd[2];
    s.ah = pd[3];
    if (level() >= 4) {
        for (const char* line : {"gnidat: call dislnp after gnlpck.", "gnidat: call disqdp after gnqpck.",
                                 "gnidat: call disgdp after gngpck.", "gnidat: call dishsp after gnhpck."})
            both_units_write("(a)", {ftn_text(line)});
        both_units_write("(a)", {ftn_text("gnidat: DUMP PACK DATA after compressing.")});
        packed_displays(a);
    }
    // Quasi-Newton arrays.
    s.yh = s.wh = s.sh = s.gsh = s.shc = s.whc = s.wklm = s.dwklm = s.iwklm = 1;
    // These arrays keep position 1 when they are not laid out. The test must stay the opposite of
    // the one in qn_len: otherwise savdat would copy n values from position 1 as if they were
    // these arrays, or drop arrays that exist.
    if (iquas == 0 && level() < 3) return 0;
    const int64_t q4[4] = {s.n, s.n, s.n, s.n};
    int32_t qp[4];
    if (take("gnidat", 4, q4, qp, &s.idst, a.maxdou, 2)) return 20;
    s.yh = qp[0];
    s.wh = qp[1];
    s.sh = qp[2];
    s.gsh = qp[3];
    calc_sizes.mgxqh = -1;
    // Only form 3 needs the limited-memory arrays below; lm_len repeats this condition for the
    // tables.
    if (iquas != 3) return 0;
    const int64_t mk = calcprm::mkmax;
    // mk is 64 bits wide so that the products are too. With mkmax = 5 the lengths are 5n, 5n, 100
    // and 10.
    const int64_t l4[4] = {s.n * mk, s.n * mk, (2 * mk) * (2 * mk), 2 * mk};
    if (take("gnidat", 4, l4, qp, &s.idst, a.maxdou, 2)) return 20;
    s.shc = qp[0];
    s.whc = qp[1];
    s.wklm = qp[2];
    s.dwklm = qp[3];
    if (take1("gnidat", 2 * mk, &s.iwklm, &s.ist, a.maxint, 1)) return 10;
    return 0;
}

}  // namespace

// Builds the internal form in a fixed order, since each step needs the previous one: the numbering
// gives the counts, the counts size the bound vectors, and both are needed for packing. Answers 10
// when the integer area is short or the maps or bounds fail, 20 when the double area is short, 30
// when a fixed value contradicts its type; gnidat's own code is passed on, and its 20 can also
// mean a count mismatch.
int stdstr(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    // 1. 2. 3. The maps and counts.
    const int64_t l4[4] = {s.nvar, s.nfnc, s.nvar, s.nfnc};
    int32_t p4[4];
    // The maps are reserved at full length because n and m are unknown until gnord has run; the
    // start is kept so that they can be closed up afterwards.
    const int32_t ist0 = s.ist;
    if (take("stdstr", 4, l4, p4, &s.ist, a.maxint, 1)) return 10;
    s.iprc = p4[0];
    s.iprr = p4[1];
    s.ipfc = p4[2];
    s.ipfr = p4[3];
    if (gnord(a) != 0) {
        trace_failed_call("stdstr", "gnord");
        return 10;
    }
    // One-sided and two-sided bounds share a vector, so its length is the sum: ml = 3 and mlu = 2
    // give mlo = 5. gnlu compares against these four sums, so they must be set before it runs.
    s.nlo = s.nl + s.nlu;
    s.nup = s.nu + s.nlu;
    s.mlo = s.ml + s.mlu;
    s.mup = s.mu + s.mlu;
    s.mi = s.ml + s.mu + s.mlu;
    int32_t k = 4;
    const int32_t shrunk[4] = {s.n, s.m + 1, s.nvar, s.nfnc};
    // Goes back to the start of the four maps and lays them again at their true lengths. iprr
    // needs m + 1 entries for rows 0..m.
    s.ist = ist0;
    compact_int(nullptr, &s.ist, &k, shrunk, p4, &s.ist, a.iw);
    s.iprc = p4[0];
    s.iprr = p4[1];
    s.ipfc = p4[2];
    s.ipfr = p4[3];
    if (level() >= 4) {
        both_units_write("(a)", {ftn_text("stdstr: call disord after gnord and compressing.")});
        disord(a.iw);
    }
    // 4. The bounds.
    const int64_t l5[5] = {s.nlo, s.nup, s.me, s.mlo, s.mup};
    int32_t p5[5];
    if (take("stdstr", 5, l5, p5, &s.idst, a.maxdou, 2)) return 20;
    s.xl = p5[0];
    s.xu = p5[1];
    s.ge = p5[2];
    s.gl = p5[3];
    s.gu = p5[4];
    if (gnlu(a) != 0) {
        trace_failed_call("stdstr", "gnlu");
        return 10;
    }
    // 5. 6. Row Hessian kinds and column types.
    const int64_t l2[2] = {s.m + 1, s.n};
    int32_t p2[2];
    if (take("stdstr", 2, l2, p2, &s.ist, a.maxint, 1)) return 10;
    s.ihknd = p2[0];
    s.ivtyp = p2[1];
    const int32_t* khess = a.iw + (s.khess - 1);
    const int32_t* iprr = a.iw + (s.iprr - 1);
    // Runs from row 0 so that the objective gets its Hessian kind too; without an objective the
    // kind is 0.
    for (int32_t r = 0; r <= s.m; ++r) a.iw[s.ihknd + r - 1] = iprr[r] > 0 ? khess[iprr[r] - 1] : 0;
    // gnivt's 10 is turned into 30 so that the caller can tell an infeasible fixed value from a
    // shortage of space.
    if (gnivt(a) != 0) {
        trace_failed_call("stdstr", "gnivt");
        return 30;
    }
    if (level() >= 3) {
        both_units_write("(a)", {ftn_text("stdstr: call dislu after gnlu.")});
        dislu(a.iw, a.dw);
    }
    // 8. The packed lists, with two temporary maps.
    const int32_t istMaps = s.ist;
    // The maps lie below gnidat's lists and stay reserved after it. They disappear in savdat,
    // whose tables have no row for them.
    const int64_t lm[2] = {s.nvar + 1, s.nfnc};
    int32_t pm[2];
    if (take("stdstr", 2, lm, pm, &s.ist, a.maxint, 1)) return 10;
    // A failure does not return at once: the nonlinear arrays are still laid out and r is returned
    // at the end, unless one of those reservations fails first with its own code.
    const int r = gnidat(a, pm[0], pm[1]);
    if (r != 0) trace_failed_call("stdstr", "gnidat");
    // 9. The nonlinear work arrays (also after a failed packing).
    (void)istMaps;
    const int64_t li[4] = {s.nanmx0, s.nanmx0, s.nhnmx0, s.nhnmx0};
    int32_t pi[4];
    if (take("stdstr", 4, li, pi, &s.ist, a.maxint, 1)) return 10;
    s.iarw0 = pi[0];
    s.jacl0 = pi[1];
    s.ihrw0 = pi[2];
    s.jhcl0 = pi[3];
    const int64_t ld[3] = {s.nfnc, s.nanmx0, s.nhnmx0};
    int32_t pd[3];
    if (take("stdstr", 3, ld, pd, &s.idst, a.maxdou, 2)) return 20;
    s.fnl0 = pd[0];
    s.anl0 = pd[1];
    s.hnl0 = pd[2];
    std::fill(a.dw + (s.fnl0 - 1), a.dw + (s.fnl0 - 1) + s.nfnc, 0.0);
    // The raw gradient list the evaluation refreshes.
    eval_core.negn = calcprm::ifdf >= 2 ? fd_state.negfd : s.nanmx0;
    return r;
}

// ---------------------------------------------------------------- savdat

namespace {

// One array of the handover. The position is a pointer to the member of PrepScalars, so move_down
// can read the old place and store the new one through the same row. The length is recomputed from
// the scalars and must equal what was laid out, or the copy would cut the array or take in its
// neighbour.
struct HandoverRow {
    const char* name;
    int32_t PrepScalars::*pos;
    int64_t (*length)(const PrepScalars& s);
};

// Wraps an expression over s in a lambda without captures, which converts to the plain function
// pointer in HandoverRow. The body may therefore use only s and globals.
#define LEN(expr) [](const PrepScalars& s) -> int64_t { return (expr); }

// True in the same cases in which gnidat lays out these four arrays, the output level included, so
// the level must not change between stdstr and savdat.
int64_t qn_len(const PrepScalars& s) { return calcprm::iquas != 0 || get_output_level() >= 3 ? s.n : 0; }
int64_t lm_len(const PrepScalars& s, int64_t v) {
    (void)s;
    return calcprm::iquas == 3 ? v : 0;
}

// The order of the rows is the order of the arrays after savdat, and the index k of a name, length
// or pointer. Working arrays such as vorder, kvarw and the entry lists have no row, so their
// positions are stale once savdat has run. Too few rows for the declared size would leave null
// length functions for move_down to call.
const HandoverRow kIntRows[kHandoverInts] = {
    {"kvar", &PrepScalars::kvar, LEN(s.nvar)},
    {"itvar", &PrepScalars::itvar, LEN(s.nvar)},
    {"kfun", &PrepScalars::kfun, LEN(s.nfnc)},
    {"khess", &PrepScalars::khess, LEN(s.nfnc)},
    {"ills", &PrepScalars::ills, LEN(s.nfnc)},
    {"jlls", &PrepScalars::jlls, LEN(s.nel0s)},
    {"jplls", &PrepScalars::jplls, LEN(s.nel0s)},
    {"j2qls", &PrepScalars::j2qls, LEN(s.neq0s > 0 ? s.nvar : 0)},  // one head per variable
    {"j1qls", &PrepScalars::j1qls, LEN(s.neq0s)},
    {"jpqls", &PrepScalars::jpqls, LEN(s.neq0s)},
    {"iqls", &PrepScalars::iqls, LEN(s.neq0s)},
    {"iwf", &PrepScalars::iwf, LEN(calcprm::ifdf >= 1 ? s.niwf : 0)},
    {"ihrln", &PrepScalars::ihrln, LEN(s.nrln + 1)},
    {"jrln", &PrepScalars::jrln, LEN(s.nerln)},
    {"irln", &PrepScalars::irln, LEN(s.nrln)},
    {"njrln", &PrepScalars::njrln, LEN(s.nrln)},
    {"itrln", &PrepScalars::itrln, LEN(s.nrln)},
    {"iprc", &PrepScalars::iprc, LEN(s.n)},
    {"iprr", &PrepScalars::iprr, LEN(s.m + 1)},
    {"ipfc", &PrepScalars::ipfc, LEN(s.nvar)},
    {"ipfr", &PrepScalars::ipfr, LEN(s.nfnc)},
    {"ihknd", &PrepScalars::ihknd, LEN(s.m + 1)},
    {"ivtyp", &PrepScalars::ivtyp, LEN(s.n)},
    {"il", &PrepScalars::il, LEN(s.m + 2)},
    {"jl", &PrepScalars::jl, LEN(s.pnel)},
    {"j2q", &PrepScalars::j2q, LEN(s.neq > 0 ? s.n + 1 : 0)},
    {"j1q", &PrepScalars::j1q, LEN(s.pneq)},
    {"ipq", &PrepScalars::ipq, LEN(s.pneq + 1)},
    {"iq", &PrepScalars::iq, LEN(s.pneqi)},
    {"ig", &PrepScalars::ig, LEN(s.neg > 0 ? s.m + 2 : 1)},
    {"jg", &PrepScalars::jg, LEN(s.pneg)},
    {"j2h", &PrepScalars::j2h, LEN(s.nhs > 0 ? s.n + 1 : 0)},
    {"j1h", &PrepScalars::j1h, LEN(s.pneh)},
    {"iwklm", &PrepScalars::iwklm, LEN(lm_len(s, 2LL * calcprm::mkmax))},
    {"iarw0", &PrepScalars::iarw0, LEN(s.nanmx0)},
    {"jacl0", &PrepScalars::jacl0, LEN(s.nanmx0)},
    {"ihrw0", &PrepScalars::ihrw0, LEN(s.nhnmx0)},
    {"jhcl0", &PrepScalars::jhcl0, LEN(s.nhnmx0)},
    {"anzero", &PrepScalars::anzero, LEN(s.nnzero)},
};

// The double arrays under the same rules. bl and bu are listed here but not the working copies blw
// and buw, whose values live on in xl, xu and xorg.
const HandoverRow kDoubleRows[kHandoverDoubles] = {
    {"vrnam", &PrepScalars::vrnam, LEN(s.nvar)},
    {"bl", &PrepScalars::bl, LEN(s.nvar)},
    {"bu", &PrepScalars::bu, LEN(s.nvar)},
    {"xini", &PrepScalars::xini, LEN(s.nvar)},
    {"funam", &PrepScalars::funam, LEN(s.nfnc)},
    {"cl", &PrepScalars::cl, LEN(s.nfnc)},
    {"cu", &PrepScalars::cu, LEN(s.nfnc)},
    {"alls", &PrepScalars::alls, LEN(s.nel0s)},
    {"aqls", &PrepScalars::aqls, LEN(s.neq0s)},
    {"dwf", &PrepScalars::dwf, LEN(calcprm::ifdf >= 1 ? s.ndwf : 0)},
    {"xorg", &PrepScalars::xorg, LEN(s.nvar)},
    {"forg", &PrepScalars::forg, LEN(s.nfnc)},
    {"yorg", &PrepScalars::yorg, LEN(s.nfnc)},
    {"arln", &PrepScalars::arln, LEN(s.nerln)},
    {"xl", &PrepScalars::xl, LEN(s.nlo)},
    {"xu", &PrepScalars::xu, LEN(s.nup)},
    {"ge", &PrepScalars::ge, LEN(s.me)},
    {"gl", &PrepScalars::gl, LEN(s.mlo)},
    {"gu", &PrepScalars::gu, LEN(s.mup)},
    {"al", &PrepScalars::al, LEN(s.pnel)},
    {"aq", &PrepScalars::aq, LEN(s.pneqi)},
    {"ag", &PrepScalars::ag, LEN(s.pneg)},
    {"ah", &PrepScalars::ah, LEN(s.pneh)},
    {"yh", &PrepScalars::yh, LEN(qn_len(s))},
    {"wh", &PrepScalars::wh, LEN(qn_len(s))},
    {"sh", &PrepScalars::sh, LEN(qn_len(s))},
    {"gsh", &PrepScalars::gsh, LEN(qn_len(s))},
    {"shc", &PrepScalars::shc, LEN(lm_len(s, static_cast<int64_t>(s.n) * calcprm::mkmax))},
    {"whc", &PrepScalars::whc, LEN(lm_len(s, static_cast<int64_t>(s.n) * calcprm::mkmax))},
    {"wklm", &PrepScalars::wklm, LEN(lm_len(s, 4LL * calcprm::mkmax * calcprm::mkmax))},
    {"dwklm", &PrepScalars::dwklm, LEN(lm_len(s, 2LL * calcprm::mkmax))},
    {"fnl0", &PrepScalars::fnl0, LEN(s.nfnc)},
    {"anl0", &PrepScalars::anl0, LEN(s.nanmx0)},
    {"hnl0", &PrepScalars::hnl0, LEN(s.nhnmx0)},
};

#undef LEN

// Moves the table's arrays back to back from position 1 in table order.
// Each lands at or below where it was; arrays whose order in the area
// differs from the table's go through a copy.
template <class T>
int32_t move_down(const HandoverRow* rows, int count, int32_t* lengths, int32_t* pointers, T* area) {
    PrepScalars& s = prep_scalars;
    int64_t total = 0;
    std::vector<T> copy;
    // The total is needed before the copying starts, so that the buffer is allocated once.
    for (int k = 0; k < count; ++k) {
        lengths[k] = static_cast<int32_t>(rows[k].length(s));
        total += lengths[k];
    }
    copy.reserve(static_cast<size_t>(total));
    // All arrays are gathered before the area is written to, so none can be overwritten before it
    // has been read. The position of an empty array is not used, as it may be just a placeholder.
    for (int k = 0; k < count; ++k) {
        const int32_t from = s.*(rows[k].pos);
        if (lengths[k] > 0) copy.insert(copy.end(), area + (from - 1), area + (from - 1) + lengths[k]);
    }
    std::copy(copy.begin(), copy.end(), area);
    int32_t pos = 1;
    // Lengths 3, 0, 2 give pointers 1, 4, 4 and the answer 6, the next free position. The
    // positions in prep_scalars are changed only now, after the old ones have served for the copy.
    for (int k = 0; k < count; ++k) {
        pointers[k] = pos;
        s.*(rows[k].pos) = pos;
        pos += lengths[k];
    }
    return pos;
}

}  // namespace

// k counts from 0 in table order, as in the length and pointer arrays of savdat, and is not
// checked against the table size.
const char* handover_int_name(int k) { return kIntRows[k].name; }
const char* handover_double_name(int k) { return kDoubleRows[k].name; }

// The last step: moves the listed arrays of both areas to the front and reports where each one
// went. The caller's arrays must hold kHandoverInts and kHandoverDoubles entries. Raw pointers
// into iw or dw taken before the call no longer point at their arrays afterwards.
int savdat(PrepAreas& a, int32_t* intLengths, int32_t* intPointers, int32_t* dblLengths, int32_t* dblPointers) {
    PrepScalars& s = prep_scalars;
    auto where = [&](const char* text) {
        both_units_write("(a,a,i10,a,i10,a)", {ftn_text(text), ftn_text("("), ftn_int(s.ist), ftn_text(","),
                                               ftn_int(s.idst), ftn_text(")")});
    };
    if (level() >= 2) where("savdat: before compressing. (ist,idst) = ");
    if (level() >= 2)
        both_units_write("(a,i5,i5)", {ftn_text("savdat: number of arrays (niary,ndary) = "), ftn_int(kHandoverInts),
                                       ftn_int(kHandoverDoubles)});
    // The answer is the first position behind the last array, so ist and idst again mark the free
    // space of each area.
    s.ist = move_down(kIntRows, kHandoverInts, intLengths, intPointers, a.iw);
    s.idst = move_down(kDoubleRows, kHandoverDoubles, dblLengths, dblPointers, a.dw);
    if (level() >= 2) where("savdat: after  compressing. (ist,idst) = ");
    return 0;
}
