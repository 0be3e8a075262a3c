/*
 * Prints trace text to standard output; the level is tested first, so a null or low level cell
 * skips all formatting work.
 */
#include "sqp/sqp_common.h"

#include <cstdarg>
#include <cstdio>

void sqp_trace(const int32_t* level, const char* fmt, ...) {
    if (!sqp_tracing(level)) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
}

void sqp_trace_line(const int32_t* level, const char* fmt, ...) {
    if (!sqp_tracing(level)) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fputc('\n', stdout);
}
