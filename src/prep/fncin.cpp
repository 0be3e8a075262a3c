/*
 * Defines the model's functions in the shared areas iw and dw and evaluates them at the initial
 * point. fncin reserves arrays for nfmax functions, lets fncin0 fill them and starts over with a
 * larger nfmax when they are too short; then it packs them to nfnc entries, numbers the functions
 * with fnprm and evaluates them through funnl. Added rows (dummy objective, elastic objective,
 * derivative-free functions) follow the model's own, so the first nfncex values belong to the
 * model. fncin, fncin0 and fnprm return 0 as their value and report failure through iret.
 */
#include "prep/fncin.h"

#include <cstdio>
#include <cstring>

#include "io/result_file.h"
#include "kelvo/solve_progress.h"
#include "prep/dfo_glue.h"
#include "prep/elastic_model.h"
#include "prep/model_bridge.h"
#include "prep/problem_entries.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"
#include "runtime/msg.h"

namespace {

// Bytes per function name, equal to the size of a double: fncin keeps the names in dw with one
// entry per function, so a longer name would no longer fit the nfmax entries reserved there.
constexpr int kNameLen = 8;

// 1 while the elastic re-runs add their objective row.
int elastic_on() {
    int on = 0;
    elastic_mode(&on);
    return on;
}

// Places k arrays from *pos on, sets their 1-based start positions and moves *pos to the next free
// one, then compares the last used position with the length of the area. Kind 1 selects the
// integer area, any other kind the double area. On a result of 1 *pos has already moved, so the
// caller has to give up.
int lay_out(const char* routine, int kind, int32_t k, const int32_t* lengths, int32_t* pointers, int32_t* pos,
            const int32_t* size) {
    prefix_offsets(pos, &k, lengths, pointers, pos);
    const int32_t last = *pos - 1;
    if (kind == 1 ? iimckp(&last, size) : iimckp_dw(&last, size)) {
        memory_short(&kind, routine, &last, static_cast<int>(std::strlen(routine)));
        return 1;
    }
    return 0;
}

// Only kinds 0 to 4 have a word; any other gives null, which the caller must test before printing.
const char* hessian_word(int32_t k) {
    static const char* const words[] = {"LIN", "POS", "NEG", "UND", "SDP"};
    return k >= 0 && k <= 4 ? words[k] : nullptr;
}

}  // namespace

// Takes the added rows off the total. Example: 12 functions with a dummy objective, no elastic row
// and 3 derivative-free functions leave 12 - 1 - 0 - 3 = 8.
int adjfnm(const int32_t* nfnc, const int32_t* isobdm, int32_t* nfncex) {
    int32_t slacks = 0, functions = 0;
    dfo_counts(&slacks, &functions);
    *nfncex = *nfnc - (*isobdm == 1 ? 1 : 0) - (elastic_on() ? 1 : 0) - functions;
    if (*nfncex != *nfnc && get_output_level() >= 2)
        unit_write(kStdoutUnit, "(a,i10,a,i10)",
                   {ftn_text("adjfnm: nfnc = "), ftn_int(*nfnc), ftn_text(" nfncex = "), ftn_int(*nfncex)});
    return 0;
}

// When a row added here does not fit, the needed count stays in *nfnc with code 10, which fncin
// takes as a request for longer arrays. With nfmax 5 and five constraints but no objective, nfnc
// becomes 6 and fncin repeats the call with nfmax 6.
int fncin0(const int32_t* nfmax, int32_t* nfnc, int32_t* kfun, double* cl, double* cu, char* funam, int32_t* khess,
           char* title, int32_t* isobdm, int32_t* iret) {
    deffun_(title, nfmax, nfnc, kfun, cl, cu, funam, khess, iret);
    if (*iret != 0) return 0;
    bool objective = false;
    for (int32_t i = 0; i < *nfnc; ++i)
        if (kfun[i] == -1) objective = true;
    *isobdm = 0;
    if (!objective) {
        const int32_t i = *nfnc;
        *nfnc += 1;
        // This test has to precede the writes below: with full arrays, index i is already one past
        // their last entry.
        if (*nfnc > *nfmax) {
            *iret = 10;
            return 0;
        }
        kfun[i] = -1;
        copy_blank_padded("dmyobj", kNameLen, funam + static_cast<size_t>(i) * kNameLen);
        khess[i] = 0;
        cl[i] = cu[i] = 0.0;
        *isobdm = 1;
        if (get_output_level() >= 2)
            both_units_write("(a,i6,a)", {ftn_text("fncin0: "), ftn_int(*nfnc), ftn_text("th function is dummy objective.")});
    }
    // The elastic objective row after the model's own (and the dummy one).
    if (elastic_on()) {
        *nfnc += 1;
        if (*nfnc > *nfmax) {
            *iret = 10;
            return 0;
        }
        elastic_define_objective(kfun, cl, cu, funam, kNameLen, khess);
    }
    dfo_append_functions(nfmax, nfnc, kfun, cl, cu, funam, khess, iret);
    return 0;
}

// Example: kinds 1, -1, 0 give order 3, 1, 2, because the objective is numbered first, then the
// kind 0 function, then the kind 1 function. A kind outside -1..4 gives code 10 before any place
// is assigned.
int fnprm(const int32_t* nfnc, const int32_t* kfun, int32_t* order, int32_t* iret) {
    *iret = 0;
    for (int32_t i = 0; i < *nfnc; ++i) {
        if (kfun[i] < -1 || kfun[i] > 4) {
            if (get_output_level() >= 2)
                both_units_write("(a,a,i10,a,i10,a)", {ftn_text("fnprm: Invalid kfun(i) (kfun(i),i) = "),
                                                       ftn_text("("), ftn_int(kfun[i]), ftn_text(","),
                                                       ftn_int(i + 1), ftn_text(")")});
            *iret = 10;
            return 0;
        }
    }
    // One pass per kind keeps functions of equal kind in their given order. As the kinds were
    // checked above, every function gets a place and next ends at nfnc.
    int32_t next = 0;
    for (int32_t k = -1; k <= 4; ++k)
        for (int32_t i = 0; i < *nfnc; ++i)
            if (kfun[i] == k) order[i] = ++next;
    if (get_output_level() >= 2)
        both_units_write("(a,a,i10,a,i10,a)", {ftn_text("fnprm: (nfnc,nfnc0) = "), ftn_text("("), ftn_int(*nfnc),
                                               ftn_text(","), ftn_int(next), ftn_text(")")});
    return 0;
}

// Prints only the bounds that the kind uses: cl for 0 and 1, cu for 2, both for 3, none for 4 and
// the objective. Kind 0 shows cl alone as its right-hand side.
int disfu(const int32_t* nfnc, const int32_t* kfun, const double* cl, const double* cu, const double* funam,
          const int32_t* khess) {
    (void)funam;
    if (!report_unit_connected()) return 0;
    unit_write(kReportUnit, "(a,i10)", {ftn_text("disfu: Number of functions"), ftn_int(*nfnc)});
    char field[32];
    for (int32_t i = 0; i < *nfnc; ++i) {
        int32_t job = 2, number = i + 1, length = 0;
        lngnum_(&job, &number, field, &length);
        const char* word = hessian_word(khess[i]);
        // word is printed below, so this branch depends on fatal_exit not returning.
        if (!word) {
            std::printf("disfu:Invalid khess(%d) = %d\n", number, khess[i]);
            fatal_exit();
        }
        const FtnItem head = ftn_int(number), name = ftn_text(field, 32), tail = ftn_text("   Htype:"),
                      kind = ftn_text(word);
        switch (kfun[i]) {
        case 0:
            unit_write(kReportUnit, "(i6,4x,14x,a,a,f10.3,a,a)",
                       {head, name, ftn_text("  = "), ftn_real(cl[i]), tail, kind});
            break;
        case 1:
            unit_write(kReportUnit, "(i6,4x,f10.3,a,a,14x,a,a)",
                       {head, ftn_real(cl[i]), ftn_text(" =< "), name, tail, kind});
            break;
        case 2:
            unit_write(kReportUnit, "(i6,4x,14x,a,a,f10.3,a,a)",
                       {head, name, ftn_text(" =< "), ftn_real(cu[i]), tail, kind});
            break;
        case 3:
            unit_write(kReportUnit, "(i6,4x,f10.3,a,a,a,f10.3,a,a)",
                       {head, ftn_real(cl[i]), ftn_text(" =< "), name, ftn_text(" =< "), ftn_real(cu[i]), tail,
                        kind});
            break;
        case 4:
            unit_write(kReportUnit, "(i6,4x,a,a,a,a,a,a,a)",
                       {head, ftn_text("-Inf"), ftn_text(" =< "), name, ftn_text(" =< "), ftn_text("+Inf"), tail,
                        kind});
            break;
        case -1:
            unit_write(kReportUnit, "(i6,4x,14x,a,a,a,a)", {head, name, ftn_text(": OBJECTIVE   "), tail, kind});
            break;
        default:
            std::printf("disfu:kfun(%d) invalid.\n", number);
            fatal_exit();
        }
    }
    return 0;
}

int fncin(const int32_t* nvar, const double* xini, const int32_t* maxint, const int32_t* maxdou, int32_t* nfmax,
          char* title, int32_t* nfnc, int32_t* kfun_ptr, int32_t* funam_ptr, int32_t* cl_ptr, int32_t* cu_ptr,
          int32_t* khess_ptr, int32_t* values_ptr, int32_t* isobdm, int32_t* order_ptr, int32_t* ist, int32_t* idst,
          int32_t* iw, double* dw, int32_t* iret, int title_length) {
    (void)title_length;
    *iret = 0;
    // Another round starts only after nfmax has grown to the count that fncin0 asked for, so no
    // round repeats with the same size. Each round lays out new arrays and defines all functions
    // again.
    for (;;) {
        const int32_t two[2] = {*nfmax, *nfmax};
        int32_t ip[2];
        if (lay_out("fncin", 1, 2, two, ip, ist, maxint)) {
            *iret = 10;
            return 0;
        }
        const int32_t three[3] = {*nfmax, *nfmax, *nfmax};
        int32_t dp[3];
        if (lay_out("fncin", 2, 3, three, dp, idst, maxdou)) {
            *iret = 20;
            return 0;
        }
        *kfun_ptr = ip[0];
        *khess_ptr = ip[1];
        *funam_ptr = dp[0];
        *cl_ptr = dp[1];
        *cu_ptr = dp[2];
        int32_t ir = 0;
        fncin0(nfmax, nfnc, iw + (*kfun_ptr - 1), dw + (*cl_ptr - 1), dw + (*cu_ptr - 1),
               reinterpret_cast<char*>(dw + (*funam_ptr - 1)), iw + (*khess_ptr - 1), title, isobdm, &ir);
        if (ir == 10) {
            if (*nfmax < *nfnc) {
                if (get_output_level() >= 2)
                    both_units_write("(a,i5,a,i5)", {ftn_text("fncin: reset nfmax from "), ftn_int(*nfmax),
                                                     ftn_text(" to "), ftn_int(*nfnc)});
                *nfmax = *nfnc;
                continue;
            }
            // Code 10 without a larger count is a real failure: longer arrays would not help, so
            // the loop must not go round again.
            const std::initializer_list<FtnItem> line = {ftn_text("fncin: deffun returns with ir=10, but nfnc("),
                                                         ftn_int(*nfnc), ftn_text(") <= nfmax("), ftn_int(*nfmax),
                                                         ftn_text(").")};
            unit_write(kStdoutUnit, "(a,i10,a,i10,a)", line);
            if (get_output_level() >= 2 && report_unit_connected()) unit_write(kReportUnit, "(a,i10,a,i10,a)", line);
            trace_failed_call("fncin", "deffun");
            *iret = 10;
            return 0;
        }
        if (ir != 0) {
            trace_failed_call("fncin", "deffun");
            *iret = 30;
            return 0;
        }
        break;
    }

    // Pack to nfnc entries.
    {
        // The arrays were reserved for nfmax entries but hold nfnc. Packing may move them, so the
        // positions are read back from ptrs and dp, and pointers into iw or dw must be formed
        // after this step.
        int32_t k = 2, lens[2] = {*nfnc, *nfnc}, ptrs[2] = {*kfun_ptr, *khess_ptr}, start = *kfun_ptr;
        compact_int(nullptr, &start, &k, lens, ptrs, ist, iw);
        *kfun_ptr = ptrs[0];
        *khess_ptr = ptrs[1];
        int32_t k3 = 3, dl[3] = {*nfnc, *nfnc, *nfnc}, dp[3] = {*funam_ptr, *cl_ptr, *cu_ptr}, ds = *funam_ptr;
        compact_double(nullptr, &ds, &k3, dl, dp, idst, dw);
        *funam_ptr = dp[0];
        *cl_ptr = dp[1];
        *cu_ptr = dp[2];
    }

    {
        const int32_t len[1] = {*nfnc};
        if (lay_out("fncin", 1, 1, len, order_ptr, ist, maxint)) {
            *iret = 10;
            return 0;
        }
    }
    const int32_t* kfun = iw + (*kfun_ptr - 1);
    int32_t ir = 0;
    fnprm(nfnc, kfun, iw + (*order_ptr - 1), &ir);
    if (ir != 0) {
        trace_failed_call("fncin", "fnprm");
        *iret = 10;
        return 0;
    }
    if (get_output_level() >= 3 && report_unit_connected())
        for (int32_t i = 0; i < *nfnc; ++i)
            if (kfun[i] == 4)
                unit_write(kReportUnit, "(a,a,i5,a)", {ftn_text("fncin: FREE function appeared."), ftn_text(" F("),
                                                       ftn_int(i + 1), ftn_text(")  is free.")});

    {
        const int32_t len[1] = {*nfnc};
        if (lay_out("fncin", 2, 1, len, values_ptr, idst, maxdou)) {
            *iret = 20;
            return 0;
        }
    }
    int32_t nfncex = 0;
    adjfnm(nfnc, isobdm, &nfncex);
    double* values = dw + (*values_ptr - 1);
    // The time is added before the result is tested, so a failed evaluation counts as well.
    const float t0 = timer_now();
    funnl(nvar, nfnc, xini, values, &ir);
    step_timer_add(&step_timers.tfunc, &step_timers.nfunc, timer_now() - t0);
    if (ir != 0) {
        trace_failed_call("fncin", "funnl");
        *iret = 30;
        return 0;
    }
    // The added rows start at zero instead of at what funnl left there. With nfnc 12 and nfncex 8,
    // values[8] to values[11] are cleared; the lower limit 0 guards the index against a negative
    // count.
    for (int32_t i = nfncex > 0 ? nfncex : 0; i < *nfnc; ++i) values[i] = 0.0;
    return 0;
}
