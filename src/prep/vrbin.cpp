/*
 * Builds the table of a problem's variables inside the shared work areas iw and dw and prepares it
 * for the later numerical steps. vrbin drives the sequence: it collects model variables and
 * slacks, starts again with more room when they do not fit, packs the arrays, then passes them
 * through cktpv, vpprm and initx0. cktpv rewrites kinds, types and bounds in place, so the
 * numbering and the initial point must come after it. The list g_substituted outlives a check and
 * is read later by at_substituted_int_bound. Failures of these four functions travel in *iret;
 * their return value is 0 even then.
 */
#include "prep/vrbin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "io/result_file.h"
#include "prep/calc_params.h"
#include "prep/core_settings.h"
#include "prep/dfo_glue.h"
#include "prep/elastic_model.h"
#include "prep/eval_core.h"
#include "prep/model_bridge.h"
#include "prep/problem_entries.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"
#include "runtime/msg.h"

namespace {

// The integer bound that stands for a missing one.
constexpr double kIntLimit = 2000000000.0;
// A bound of this magnitude or more counts as missing. The replacement above it still fits an
// int32, whose largest value is 2,147,483,647.
constexpr double kInfinite = 1e49;
constexpr int kNameLen = 8;

// The elastic slack variables of an elastic re-run (none otherwise).
int32_t elastic_slack_count() {
    int on = 0, count = 0;
    elastic_mode(&on);
    if (on) elastic_variable_count(&count);
    return count;
}

// Sorted by var, then side, once a cktpv call has run to its end; the binary search of the next
// check depends on that order.
std::vector<SubstitutedIntBound> g_substituted;

// Each name fills one double of the work area as 8 characters without a terminator, so a caller
// must pass kNameLen along or copy the name before using it as a C string.
const char* name_at(const double* vrnam, int32_t i) {
    return reinterpret_cast<const char*>(vrnam) + static_cast<size_t>(i) * kNameLen;
}

// Lays out k int arrays at *ist and checks iw; 1 on a shortage (recorded).
int lay_out_int(const char* routine, int32_t k, const int32_t* lengths, int32_t* pointers, int32_t* ist,
                const int32_t* maxint) {
    // ist serves as start and end at once. With *ist = 11 and one array of 20 entries, the array
    // gets position 11, *ist becomes 31 and the last used position is 30. *ist has moved on even
    // when the check below fails.
    prefix_offsets(ist, &k, lengths, pointers, ist);
    const int32_t last = *ist - 1;
    if (iimckp(&last, maxint)) {
        const int32_t kind = 1;
        memory_short(&kind, routine, &last, static_cast<int>(std::strlen(routine)));
        return 1;
    }
    return 0;
}

// The dw counterpart of lay_out_int: lengths count doubles, and a shortage is recorded under kind
// 2.
int lay_out_double(const char* routine, int32_t k, const int32_t* lengths, int32_t* pointers, int32_t* idst,
                   const int32_t* maxdou) {
    prefix_offsets(idst, &k, lengths, pointers, idst);
    const int32_t last = *idst - 1;
    if (iimckp_dw(&last, maxdou)) {
        const int32_t kind = 2;
        memory_short(&kind, routine, &last, static_cast<int>(std::strlen(routine)));
        return 1;
    }
    return 0;
}

// Negative values are mirrored so that halves go away from zero on both sides: 2.5 gives 3 and
// -2.5 gives -3, where a plain floor(v + 0.5) would give -2.
double round_half_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

// Bound kinds: 0 fixed, 1 lower bound only, 2 upper bound only, 3 both, 4 free. An entry of bl or
// bu is a real bound only if the kind says so.
bool has_lower(int32_t kind) { return kind == 1 || kind == 3; }
bool has_upper(int32_t kind) { return kind == 2 || kind == 3; }

const char* type_word(int32_t type) {
    switch (type) {
    case 0: return "continous";
    case 1: return "integer";
    case 2: return "binary";
    default: return "semicont";
    }
}

}  // namespace

const std::vector<SubstitutedIntBound>& substituted_int_bounds() { return g_substituted; }

void clear_substituted_int_bounds() { g_substituted.clear(); }

// Multiplying by side folds both ends into one test: side -1 with x = -2,000,000,000 and side 1
// with x = 2,000,000,000 both leave a difference of 0. The array x is indexed by the 0-based var,
// so it must be in the same variable order cktpv saw.
int at_substituted_int_bound(const double* x) {
    // A value well past the stand-in shows the search did without it.
    for (const SubstitutedIntBound& s : g_substituted)
        if (std::fabs(s.side * x[s.var] - kIntLimit) < 0.5) return 1;
    return 0;
}

// As the slacks sit behind the model's variables, the result is also the 0-based index of the
// first slack, which is how vrbin uses it when it fills in types.
int32_t model_variable_count(int32_t nvar) {
    int32_t slacks = 0, functions = 0;
    dfo_counts(&slacks, &functions);
    return nvar - elastic_slack_count() - slacks;
}

// Works from eval_core.nvar, not from an argument, so that count must be current at the time of
// the call.
int adjvnm(int32_t* nvarex) {
    const int32_t nvar = eval_core.nvar;
    *nvarex = model_variable_count(nvar);
    if (*nvarex != nvar && get_output_level() >= 2)
        unit_write(kStdoutUnit, "(a,i10,a,i10)",
                   {ftn_text("adjvnm: nvar = "), ftn_int(nvar), ftn_text(" nvarex = "), ftn_int(*nvarex)});
    return 0;
}

// The lower and upper bounds are handled independently and the result is not checked for order:
// 1.2 and 1.8 become 2 and 1, an empty range that cktpv detects afterwards.
void integer_bounds(const double* epsint, const double* lb, const double* ub, double* ilb, double* iub) {
    // Only a missing bound is replaced; a finite one keeps its value, also
    // beyond the replacement.
    if (*lb <= -kInfinite) {
        *ilb = -kIntLimit;
    } else {
        // Rounds to the nearest integer first and steps up only if that lies below the bound by
        // more than epsint. With epsint = 1e-6, a lower bound of 1.2 gives 1 and then 2, while
        // 1.0000001 stays at 1, so rounding noise does not cut off an integer.
        double v = round_half_away(*lb);
        if (v + *epsint < *lb) v += 1.0;
        *ilb = v;
    }
    if (*ub >= kInfinite) {
        *iub = kIntLimit;
    } else {
        // The mirror case: 2.7 rounds to 3, which exceeds the bound by more than a small epsint,
        // so the result is 2.
        double v = round_half_away(*ub);
        if (v - *epsint > *ub) v -= 1.0;
        *iub = v;
    }
}

// Walks the variables once and stops at the first failure, so on a nonzero *iret the entries
// before the failing one are already normalised and those behind it are untouched. Kind, type and
// both bounds of a variable may change together, and later steps must read the new values.
int cktpv(const int32_t* nvar, int32_t* itvar, const double* vrnam, int32_t* kvar, double* bl, double* bu,
          int32_t* iret) {
    *iret = 0;
    // A later check of the same run sees the stand-in bounds as given ones:
    // the entries of the earlier checks stay, new ones are added once.
    const size_t known = g_substituted.size();
    // Records one replaced bound unless an earlier check already did. Within one check a variable
    // and side come up at most once, so only the older entries need searching.
    auto note_substituted = [&](int32_t var, int32_t side) {
        const SubstitutedIntBound e{var, side};
        auto less = [](const SubstitutedIntBound& a, const SubstitutedIntBound& b) {
            return a.var != b.var ? a.var < b.var : a.side < b.side;
        };
        // Recomputed on each call because push_back may reallocate the vector and invalidate
        // iterators. The range ends at known, as only that part is sure to be sorted as a whole.
        const auto end = g_substituted.begin() + static_cast<std::ptrdiff_t>(known);
        if (!std::binary_search(g_substituted.begin(), end, e, less)) g_substituted.push_back(e);
    };
    const double epsint = calcprm::epsint;
    const double epsil0 = coretol::epsil0;
    const bool talk = get_output_level() >= 2;
    for (int32_t i = 0; i < *nvar; ++i) {
        int32_t& kind = kvar[i];
        // A variable that is already fixed keeps its type and bounds, so repeating the check does
        // not disturb it.
        if (kind == 0) continue;
        int32_t& type = itvar[i];
        double ilb = 0.0, iub = 0.0;
        integer_bounds(&epsint, &bl[i], &bu[i], &ilb, &iub);
        switch (type) {
        case 0:
            break;
        case 1:
            // These tests must precede the assignments below: once bl holds -2,000,000,000 it no
            // longer looks missing. Side -1 is noted before side 1 to keep the new entries in
            // sorted order.
            if (!has_lower(kind) || bl[i] <= -kInfinite) note_substituted(i, -1);
            if (!has_upper(kind) || bu[i] >= kInfinite) note_substituted(i, 1);
            bl[i] = ilb;
            bu[i] = iub;
            break;
        case 2: {
            // Intersects the given bounds with [0, 1], ignoring an entry whose kind says there is
            // no such bound. A lower bound of 0.3 is then rounded up to 1 when epsint is smaller
            // than 0.3, and the range test further down fixes the variable at 1.
            const double lo = has_lower(kind) && bl[i] > 0.0 ? bl[i] : 0.0;
            const double hi = has_upper(kind) && bu[i] < 1.0 ? bu[i] : 1.0;
            kind = 3;
            integer_bounds(&epsint, &lo, &hi, &bl[i], &bu[i]);
            break;
        }
        case 3:
        case 4: {
            // From here a semicontinuous variable is reduced to a simpler type where its bounds
            // allow it. The threshold separates the integer part of the range from the continuous
            // part: it is 1 for type 3 and comes from the variable's attributes for type 4.
            double threshold = 1.0;
            int flag = 1;
            if (type == 3) {
                // Type 3 has no negative values, so it gains a lower bound of at least 0 even if
                // its kind had none; the kind is adjusted to match below.
                if (bl[i] < 0.0) bl[i] = 0.0;
            } else {
                // The attribute lookup takes the 1-based variable number.
                int32_t j = i + 1, count = 0, word = 0;
                double l1 = 0.0, l2 = 0.0, number = 0.0;
                get_variable_attributes(&j, &count, &l1, &l2, &number, &word);
                threshold = word;
                // flag tells whether a lower bound exists. Type 4 without one keeps its kind and
                // its bl entry, while type 3 is sure to have one by now.
                flag = kind == 2 || kind == 4 ? 0 : 1;
            }
            integer_bounds(&epsint, &bl[i], &bu[i], &ilb, &iub);
            // A bound is rounded only where it lies in the integer part, up to the threshold. For
            // type 3 a lower bound of 2.5 stays 2.5, while an upper bound of 0.6 becomes 0.
            if (flag && threshold >= bl[i]) bl[i] = ilb;
            if (has_upper(kind) && threshold >= bu[i]) bu[i] = iub;
            if (flag) {
                // With the lower bound in place, upper only becomes both, and free becomes lower
                // only.
                if (kind == 2) kind = 3;
                else if (kind == 4) kind = 1;
            }
            // The whole range lies at or above the threshold, so no integer part is left: type 3
            // with lower bound 2.5 becomes continuous.
            if (threshold <= bl[i]) {
                type = 0;
                if (talk)
                    both_units_write("(a,a8,a,1pe10.3,a)",
                                     {ftn_text("cktpv: semicont variable "), ftn_text(name_at(vrnam, i), kNameLen),
                                      ftn_text(" is virtually continuous. (lb = "), ftn_real(bl[i]), ftn_text(")")});
            } else if (has_upper(kind) && threshold >= bu[i]) {
                // Here the whole range lies at or below the threshold, so only integers remain.
                // For type 3, bounds 0 and 1 give a binary variable and bounds 0 and 0 an integer
                // one, which the range test then fixes.
                type = bl[i] == 0.0 && bu[i] == 1.0 ? 2 : 1;
                if (talk)
                    both_units_write("(a,a8,a,a8,a,1pe10.3,a)",
                                     {ftn_text("cktpv: semicont variable "), ftn_text(name_at(vrnam, i), kNameLen),
                                      ftn_text(" is virtually an"), ftn_text(type == 2 ? "binary" : "integer"),
                                      ftn_text(" variable. (ub = "), ftn_real(bu[i]), ftn_text(")")});
            }
            break;
        }
        default:
            if (talk)
                both_units_write("(a,i6,a,a8)", {ftn_text("cktpv: Unknown type "), ftn_int(type),
                                                 ftn_text(" for variable "), ftn_text(name_at(vrnam, i), kNameLen)});
            *iret = 10;
            return 0;
        }
        // Only a two-sided range can be empty or collapse to a point.
        if (kind != 3) continue;
        const bool integral = type == 1 || type == 2;
        double lo = bl[i], hi = bu[i];
        if (integral) integer_bounds(&epsint, &bl[i], &bu[i], &lo, &hi);
        const double d = hi - lo;
        // Slight inversions within epsil0 are not reported as infeasible. An integer variable
        // given 1.2 and 1.8 arrives here as 2 and 1, so d = -1 and the run ends with code 30.
        if (d < -epsil0) {
            if (talk)
                both_units_write("(a,a10,a,a8,/,a,1pe10.3,a,1pe10.3)",
                                 {ftn_text("<<KELVO>> Infeasible bound for "), ftn_text(type_word(type)),
                                  ftn_text("variable "), ftn_text(name_at(vrnam, i), kNameLen),
                                  ftn_text("          lower = "), ftn_real(bl[i]), ftn_text(" upper = "),
                                  ftn_real(bu[i])});
            // The elastic bookkeeping keeps the conflict for the report:
            // the 8-byte name without its padding.
            char name[kNameLen + 1];
            std::memcpy(name, name_at(vrnam, i), kNameLen);
            int len = kNameLen;
            while (len > 0 && (name[len - 1] == ' ' || name[len - 1] == '\0')) --len;
            name[len] = '\0';
            record_bound_conflict(name, i + 1, bl[i], bu[i]);
            *iret = 30;
            return 0;
        }
        // A continuous column's range is measured against its bounds' own
        // size: a column in a small unit has a small range, not a value.
        const double size = integral ? 1.0 : std::max(std::fabs(lo), std::fabs(hi));
        // For example, continuous bounds 1e-9 and 2e-9 give d = 1e-9 and size 2e-9, so they are
        // merged only if epsil0 is at least 0.5. For integers the size is 1, which makes the test
        // absolute. Setting bu to bl leaves one value for the later steps to read.
        if (std::fabs(d) <= epsil0 * size) {
            kind = 0;
            bu[i] = bl[i];
        }
    }
    // Both parts are in variable order; the next check searches the whole.
    std::inplace_merge(g_substituted.begin(), g_substituted.begin() + static_cast<std::ptrdiff_t>(known),
                       g_substituted.end(), [](const SubstitutedIntBound& a, const SubstitutedIntBound& b) {
                           // Must be the same ordering as in note_substituted, or the binary
                           // search of the next check would miss entries.
                           return a.var != b.var ? a.var < b.var : a.side < b.side;
                       });
    return 0;
}

// Checks all kinds before writing any place, so on failure order is left untouched.
int vpprm(const int32_t* nvar, const int32_t* kvar, int32_t* order, int32_t* iret) {
    *iret = 0;
    for (int32_t i = 0; i < *nvar; ++i) {
        if (kvar[i] < 0 || kvar[i] > 4) {
            if (get_output_level() >= 2)
                both_units_write("(a,a,i10,a,i10,a)", {ftn_text("vpprm: Invalid kval(i) (kval(i),i) = "),
                                                       ftn_text("("), ftn_int(kvar[i]), ftn_text(","),
                                                       ftn_int(i + 1), ftn_text(")")});
            *iret = 10;
            return 0;
        }
    }
    int32_t next = 0;
    static const int32_t kinds[] = {1, 2, 3, 4, 0};
    // One pass per kind keeps the variables of a kind in their original order and puts the fixed
    // ones last. Kinds {0, 3, 1, 1} give order {4, 3, 1, 2}. Since the kinds were checked above,
    // next ends at *nvar.
    for (int32_t k : kinds)
        for (int32_t i = 0; i < *nvar; ++i)
            if (kvar[i] == k) order[i] = ++next;
    if (get_output_level() >= 2)
        both_units_write("(a,a,i10,a,i10,a)", {ftn_text("vpprm: (nvar,nvar0) = "), ftn_text("("), ftn_int(*nvar),
                                               ftn_text(","), ftn_int(next), ftn_text(")")});
    return 0;
}

int initx0(const int32_t* nvar, double* xini, const int32_t* kvar, const double* bl, const double* bu,
           int32_t* iret) {
    *iret = 0;
    // Gives every variable a start value that respects its kind before the model is asked, for
    // example 3.5 for bounds 2 and 5. Only the bound entries that the kind declares valid are
    // read.
    for (int32_t i = 0; i < *nvar; ++i) {
        switch (kvar[i]) {
        case 0: xini[i] = bl[i]; break;
        case 1: xini[i] = bl[i] + 1.0; break;
        case 2: xini[i] = bu[i] - 1.0; break;
        case 3: xini[i] = (bl[i] + bu[i]) * 0.5; break;
        default: xini[i] = 1.0; break;
        }
    }
    // initvr is told only the number of the model's own variables; the slacks behind them keep the
    // start values set above unless dfo_initial_point changes them.
    int32_t nvarex = model_variable_count(*nvar), ir = 0;
    initvr(&nvarex, xini, &ir);
    if (ir != 0) {
        trace_failed_call("initx0", "initvr");
        *iret = 10;
        return 0;
    }
    dfo_initial_point(xini);
    // Repeated because the two calls above receive the whole array and may have changed fixed
    // entries.
    for (int32_t i = 0; i < *nvar; ++i)
        if (kvar[i] == 0) xini[i] = bl[i];
    return 0;
}

int disvr(const int32_t* nvar, const int32_t* kvar, const double* bl, const double* bu, const double* vrnam) {
    if (!report_unit_connected()) return 0;
    unit_write(kReportUnit, "(a,i10)", {ftn_text("disvr: Number of variables"), ftn_int(*nvar)});
    char field[32];
    for (int32_t i = 0; i < *nvar; ++i) {
        int32_t number = i + 1, length = 0, job = 1;
        lngnum_(&job, &number, field, &length);
        // The text is passed with an explicit length, as the field is a fixed-width buffer and not
        // a C string.
        const FtnItem name = ftn_text(field, 32);
        const FtnItem head = ftn_int(number);
        switch (kvar[i]) {
        case 0:
            unit_write(kReportUnit, "(i6,4x,10x,4x,a,a,f10.3)", {head, name, ftn_text("  = "), ftn_real(bl[i])});
            break;
        case 1:
            unit_write(kReportUnit, "(i6,4x,f10.3,a,a)", {head, ftn_real(bl[i]), ftn_text(" =< "), name});
            break;
        case 2:
            unit_write(kReportUnit, "(i6,4x,10x,4x,a,a,f10.3)", {head, name, ftn_text(" =< "), ftn_real(bu[i])});
            break;
        case 3:
            unit_write(kReportUnit, "(i6,4x,f10.3,a,a,a,f10.3)",
                       {head, ftn_real(bl[i]), ftn_text(" =< "), name, ftn_text(" =< "), ftn_real(bu[i])});
            break;
        case 4:
            unit_write(kReportUnit, "(i6,4x,a,a,a,a,a)",
                       {head, ftn_text("-Inf"), ftn_text(" =< "), ftn_text(field, 10), ftn_text(" =< "),
                        ftn_text("+Inf")});
            break;
        default:
            std::printf("disvr:kvar(%d) invalid.\n", number);
            fatal_exit();
        }
    }
    (void)vrnam;
    return 0;
}

// nvmax goes in as a first guess of the room needed and may come back larger. ist and idst go in
// as the next free positions and come back behind the arrays laid out here. The *_ptr results are
// final only on success, because packing moves the arrays.
int vrbin(const int32_t* maxint, const int32_t* maxdou, int32_t* nvmax, int32_t* nvar, int32_t* noncontinuous,
          int32_t* kvar_ptr, int32_t* vrnam_ptr, int32_t* bl_ptr, int32_t* bu_ptr, int32_t* itvar_ptr,
          int32_t* xini_ptr, int32_t* order_ptr, int32_t* ist, int32_t* idst, int32_t* iw, double* dw, int32_t* iret) {
    *iret = 0;
    for (;;) {
        // 1-2. Room for nvmax variables.
        const int32_t one[1] = {*nvmax};
        if (lay_out_int("vrbin", 1, one, kvar_ptr, ist, maxint)) {
            *iret = 10;
            return 0;
        }
        // Names, lower and upper bounds take nvmax doubles each, since an 8-character name is
        // exactly as wide as a double.
        const int32_t three[3] = {*nvmax, *nvmax, *nvmax};
        int32_t dptr[3];
        if (lay_out_double("vrbin", 3, three, dptr, idst, maxdou)) {
            *iret = 20;
            return 0;
        }
        *vrnam_ptr = dptr[0];
        *bl_ptr = dptr[1];
        *bu_ptr = dptr[2];
        int32_t* kvar = iw + (*kvar_ptr - 1);
        char* vrnam = reinterpret_cast<char*>(dw + (*vrnam_ptr - 1));
        double* bl = dw + (*bl_ptr - 1);
        double* bu = dw + (*bu_ptr - 1);

        // 3. The model's variables, then the slacks.
        int32_t ir = 0;
        defvar(nvmax, nvar, kvar, bl, bu, vrnam, &ir);
        const int32_t elastic = elastic_slack_count();
        if (ir == 0 && elastic != 0) {
            // The count is raised even when the slacks do not fit, so the retry asks for the full
            // size: nvmax = 100, nvar = 98 and 5 slacks give nvar = 103 and a second pass with
            // nvmax = 103. The derivative-free slacks are appended only after this fits, so they
            // can cause a further pass.
            if (*nvmax < *nvar + elastic) {
                ir = 10;
            } else {
                init_elastic_variables(kvar, bl, bu, vrnam, kNameLen);
            }
            *nvar += elastic;
        }
        if (ir == 0) dfo_append_variables(nvmax, nvar, kvar, vrnam, bl, bu, &ir);

        // 4. Too little room: enlarge and start again.
        if (ir == 10) {
            // Restarting only when nvmax really grows keeps the loop from repeating forever on a
            // callee that reports too little room without asking for more.
            if (*nvmax < *nvar) {
                if (get_output_level() >= 2)
                    both_units_write("(a,i5,a,i5)", {ftn_text("vrbin: reset nvmax from "), ftn_int(*nvmax),
                                                     ftn_text(" to "), ftn_int(*nvar)});
                *nvmax = *nvar;
                continue;
            }
            unit_write(kStdoutUnit, "(a,i10,a,i10,a)",
                       {ftn_text("vrbin: defvar returns with ir=10, but nvar("), ftn_int(*nvar),
                        ftn_text(") <= nvmax("), ftn_int(*nvmax), ftn_text(").")});
            trace_failed_call("vrbin", "defvar");
            *iret = 10;
            return 0;
        }
        if (ir != 0) {
            trace_failed_call("vrbin", "defval");
            *iret = 10;
            return 0;
        }
        break;
    }

    // 5. Pack to nvar entries.
    {
        // Packing needs nvar <= nvmax, which holds after the loop, so arrays move only downwards.
        // With nvmax = 100, nvar = 60 and names at 1, bl moves from 101 to 61, bu from 201 to 121,
        // and idst becomes 181.
        int32_t k = 1, len = *nvar;
        int32_t start = *kvar_ptr;
        compact_int(nullptr, &start, &k, &len, kvar_ptr, ist, iw);
        int32_t lens[3] = {*nvar, *nvar, *nvar};
        int32_t ptrs[3] = {*vrnam_ptr, *bl_ptr, *bu_ptr};
        int32_t k3 = 3, dstart = *vrnam_ptr;
        compact_double(nullptr, &dstart, &k3, lens, ptrs, idst, dw);
        *vrnam_ptr = ptrs[0];
        *bl_ptr = ptrs[1];
        *bu_ptr = ptrs[2];
    }

    // 6. Order and type arrays; the types of the model's variables.
    {
        const int32_t lens[2] = {*nvar, *nvar};
        int32_t ptrs[2];
        if (lay_out_int("vrbin", 2, lens, ptrs, ist, maxint)) {
            *iret = 10;
            return 0;
        }
        *order_ptr = ptrs[0];
        *itvar_ptr = ptrs[1];
    }
    // Taken afresh from the positions, because the pointers used inside the loop are stale after
    // packing.
    int32_t* kvar = iw + (*kvar_ptr - 1);
    int32_t* itvar = iw + (*itvar_ptr - 1);
    int32_t* order = iw + (*order_ptr - 1);
    double* vrnam = dw + (*vrnam_ptr - 1);
    double* bl = dw + (*bl_ptr - 1);
    double* bu = dw + (*bu_ptr - 1);
    const int32_t nvarex = model_variable_count(*nvar);
    variable_types(&nvarex, itvar);
    // The slacks are continuous; variable_types is told only about the model's variables.
    for (int32_t i = nvarex; i < *nvar; ++i) itvar[i] = 0;

    // 7-8. Types and bounds; numbering by kind.
    int32_t ir = 0;
    clear_substituted_int_bounds();
    cktpv(nvar, itvar, vrnam, kvar, bl, bu, &ir);
    if (ir != 0) {
        trace_failed_call("vrbin", "cktpv");
        *iret = ir == 30 ? 30 : 40;
        return 0;
    }
    vpprm(nvar, kvar, order, &ir);
    if (ir != 0) {
        trace_failed_call("vrbin", "vpprm");
        *iret = 10;
        return 0;
    }

    // 9-10. The initial point.
    {
        const int32_t len[1] = {*nvar};
        // Laid out after packing, so the initial point directly follows the packed bounds in dw.
        if (lay_out_double("vrbin", 1, len, xini_ptr, idst, maxdou)) {
            *iret = 20;
            return 0;
        }
    }
    double* xini = dw + (*xini_ptr - 1);
    initx0(nvar, xini, kvar, bl, bu, &ir);
    if (ir != 0) {
        trace_failed_call("vrbin", "initx0");
        *iret = 10;
        return 0;
    }

    // 11. Fixed variables at output level 3 or more.
    if (get_output_level() >= 3 && report_unit_connected()) {
        char field[32];
        for (int32_t i = 0; i < *nvar; ++i) {
            if (kvar[i] != 0) continue;
            int32_t job = 1, number = i + 1, length = 0;
            lngnum_(&job, &number, field, &length);
            unit_write(kReportUnit, "(a,a,a,i9,a,1pe17.10)",
                       {ftn_text("vrbin: FIXED variable "), ftn_text(field, 32), ftn_text(" ("), ftn_int(number),
                        ftn_text(") = "), ftn_real(bl[i])});
        }
    }

    // 12. Variables that are not continuous.
    int32_t count = 0;
    // Counts the types as cktpv left them: a semicontinuous variable found to be continuous is not
    // counted, while an integer variable that was fixed still is.
    for (int32_t i = 0; i < *nvar; ++i)
        if (itvar[i] != 0) ++count;
    *noncontinuous = count;
    return 0;
}
