/*
 * Prints the per-iteration residual log and keeps a current status with a four-entry save stack,
 * all in file-level variables shared by every caller. A push saves the old status before replacing
 * it, so pushes and pops must pair up. The two functions at the end are pure arithmetic and do not
 * read that status.
 */
#include "ipm/ie_status.h"

#include <cmath>
#include <cstdio>

#include "ipm/progress_marks.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"

namespace {

int g_status = 0;
int g_stack[kIEStackSize] = {0, 0, 0, 0};
int g_sp = 0;

void write_value(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    put_message(stdout, text);
}

}  // namespace

void itlog_residual(const int* itn, const double* res) {
    if (*itn == 1) {
        itlog_advance(17);
        write_value("    res=%7.1e ", *res);
    } else if ((*itn - 1) % 5 == 0) {
        // Reached at iterations 6, 11, 16 and so on; 9 is the printed width, seven for the number
        // plus two blanks.
        itlog_advance(9);
        write_value(" %7.1e ", *res);
    } else {
        if (itlog_advance(1)) {
            itlog_advance(1);
            put_message(stdout, " ");
        }
        put_message(stdout, ".");
    }
}

void pushIEStatus(int st) {
    if (g_sp >= kIEStackSize) {
        char text[96];
        std::snprintf(text, sizeof text, "push(st = %d): Impossible, stack overflow, sp = %d\n", st, g_sp);
        put_message(stdout, text);
        fatal_exit();
    }
    // From status 0, pushing 1 then 2 leaves the stack at {0, 1} with 2 current, so the base
    // status stays 0.
    g_stack[g_sp++] = g_status;
    g_status = st;
}

void popIEStatus() {
    if (g_sp <= 0) {
        char text[64];
        std::snprintf(text, sizeof text, "popIEStatus: Invalid sp = %d\n", g_sp);
        put_message(stdout, text);
        fatal_exit();
    }
    g_status = g_stack[--g_sp];
}

int currentIEStatus() { return g_status; }

int ie_status_on() { return g_status != 0 ? 1 : 0; }

int baseIEStatus() { return g_sp > 0 ? g_stack[0] : g_status; }

int ie_stack_depth() { return g_sp; }

void ie_status_reset(int status) {
    g_sp = 0;
    g_status = status;
}

double ieWeight(const double* a, const double* b) {
    if (*b == 0.0) return 1.0;
    const double t = std::fabs(*a) / *b;
    if (*b < 0.0) return 1.0 + 1.0 / std::sqrt(1.0 + t * t);
    // Here 1/sqrt(1 + t*t) is so near 1 that subtracting would lose digits, so the series in t*t
    // replaces it. Otherwise a = 3, b = 4 gives 1 - 1/1.25 = 0.2.
    if (std::fabs(t) < 1e-4) {
        const double t2 = t * t;
        return 0.5 * t2 - 0.375 * t2 * t2;
    }
    return 1.0 - 1.0 / std::sqrt(1.0 + t * t);
}

double ieSlope(const double* a, const double* b, const double* c, const double* d) {
    const double h = 0.5 * *c;
    if (std::fabs(*d) >= 1e-4 * std::fabs(*a)) return h + (*b - h) * *a / std::sqrt(*a * *a + *d * *d);
    // The branch follows the sign of a, so d = 0 with a < 0 (u = -0.0)
    // takes the negative side.
    const double u = std::fabs(*d) / *a;
    // g is the series of 1 - 1/sqrt(1 + u*u), making the ratio a/sqrt(a*a + d*d) equal to 1 - g or
    // g - 1 by the sign of a.
    const double g = 0.5 * u * u - 0.375 * u * u * u * u;
    return *a > 0.0 ? *b - g * (*b - h) : (*c - *b) + g * (*b - h);
}
