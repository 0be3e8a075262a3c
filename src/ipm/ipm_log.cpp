/*
 * Writes the iteration trace to standard output and keeps the IE status that switches the
 * complementarity formulas. Trace calls share progress_column, which itlog_begin resets, so it
 * comes first and itlog_end or itlog_close last. The status lives in one file-wide record; each
 * push needs its pop before the next stextr, or the run ends.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "front/watch_file.h"
#include "ipm/ipm_kernels.h"
#include "kelvo/progress_marks.h"
#include "runtime/run_info.h"

namespace {

constexpr int kStackRoom = 4;

// The current status is kept outside the stack, and sp is both the number of saved entries and the
// next free slot.
struct IeStatus {
    int current = 0;
    int stack[kStackRoom] = {};
    int sp = 0;
};
IeStatus g_ie;

void write_out(const char* text) { put_message(stdout, text); }

// An internal fault of the status stack: the message, then the run ends.
[[noreturn]] void stack_fault(const char* text) {
    write_out(text);
    std::fflush(stdout);
    std::exit(1);
}

}  // namespace

void itlog_begin() {
    progress_column = 0;
    write_out("<iteration begin>\n");
    exwbgn();
}

void itlog_residual(const int32_t* itn, const double* res) {
    char buf[64];
    // Iterations 1, 6, 11 and so on print the residual, the others a dot.
    if (*itn == 1) {
        itlog_advance(17);
        std::snprintf(buf, sizeof buf, "    res=%7.1e ", *res);
        write_out(buf);
    } else if ((*itn - 1) % 5 == 0) {
        itlog_advance(9);
        std::snprintf(buf, sizeof buf, " %7.1e ", *res);
        write_out(buf);
    } else {
        // When the advance reports nonzero, a blank goes before the dot and is counted as well.
        if (itlog_advance(1)) {
            itlog_advance(1);
            write_out(" ");
        }
        write_out(".");
    }
}

void itlog_end(const int32_t* level, const double* res) {
    if (*level == 1) {
        itlog_advance(9);
        char buf[64];
        std::snprintf(buf, sizeof buf, " %7.1e \n", *res);
        write_out(buf);
    }
    write_out("<iteration end>\n");
    exwend();
}

void itlog_close(const int32_t* level) {
    if (*level == 1) write_out("\n");
    write_out("<iteration end>\n");
    exwend();
}

void pushIEStatus(int st) {
    if (g_ie.sp >= kStackRoom) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "push(st = %d): Impossible, stack overflow, sp = %d\n", st, g_ie.sp);
        stack_fault(buf);
    }
    g_ie.stack[g_ie.sp++] = g_ie.current;
    g_ie.current = st;
}

void popIEStatus() {
    if (g_ie.sp <= 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "popIEStatus: Invalid sp = %d\n", g_ie.sp);
        stack_fault(buf);
    }
    g_ie.current = g_ie.stack[--g_ie.sp];
}

int currentIEStatus() { return g_ie.current; }
int ie_status_on() { return g_ie.current != 0 ? 1 : 0; }
// The status in force before the first open push: starting from 0, push(1) and push(0) still give
// 0.
int baseIEStatus() { return g_ie.sp > 0 ? g_ie.stack[0] : g_ie.current; }
int ie_stack_depth() { return g_ie.sp; }

void stextr(const int32_t* ipmflg) {
    if (g_ie.sp != 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "stextr: sp = %d, stack not empty\n", g_ie.sp);
        stack_fault(buf);
    }
    g_ie.sp = 0;
    g_ie.current = *ipmflg == 2 ? 1 : 0;
}

double ieWeight(const double* a, const double* b) {
    if (*b == 0.0) return 1.0;
    const double t = std::fabs(*a) / *b;
    // Here b / sqrt(a^2 + b^2) is negative: a = 3, b = -4 give t = -0.75 and 1 + 1/1.25 = 1.8.
    if (*b < 0.0) return 1.0 + 1.0 / std::sqrt(1.0 + t * t);
    // For small t the subtraction below would lose its leading digits, so two series terms are
    // used: t = 1e-5 gives 5e-11.
    if (std::fabs(t) < 1e-4) return 0.5 * t * t - 0.375 * t * t * t * t;
    return 1.0 - 1.0 / std::sqrt(1.0 + t * t);
}

double ieSlope(const double* a, const double* b, const double* c, const double* d) {
    const double h = *c / 2.0;
    // Both zero: the ratio has no limit; the midpoint slope.
    if (*a == 0.0 && *d == 0.0) return h;
    if (std::fabs(*d) >= 1e-4 * std::fabs(*a)) return h + (*b - h) * *a / std::sqrt(*a * *a + *d * *d);
    const double u = std::fabs(*d) / *a;
    const double g = 0.5 * u * u - 0.375 * u * u * u * u;
    // The ratio a / sqrt(a^2 + d^2) is 1 - g for positive a and -(1 - g) for negative a, which
    // yields these two forms.
    return *a > 0.0 ? *b - g * (*b - h) : (*c - *b) + g * (*b - h);  // a < 0 with d = 0 gives u = -0.0
}
