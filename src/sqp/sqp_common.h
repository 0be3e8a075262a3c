// Small helpers shared by the SQP methods: the comparison-order min and max
// and the trace lines, which go to standard output at output level 2 and
// above only.
#pragma once
#include <cstdint>

// a when a < b, else b: a failed comparison (NaN) gives b.
inline double sqp_min(double a, double b) { return a < b ? a : b; }
// a when a > b, else b: a failed comparison (NaN) gives b.
inline double sqp_max(double a, double b) { return a > b ? a : b; }
// Three values, left to right.
inline double sqp_min(double a, double b, double c) { return sqp_min(sqp_min(a, b), c); }
inline double sqp_max(double a, double b, double c) { return sqp_max(sqp_max(a, b), c); }

// True when the level cell asks for traces.
inline bool sqp_tracing(const int32_t* level) { return level != nullptr && *level >= 2; }

// printf-style text, as given, at output level 2 and above.
void sqp_trace(const int32_t* level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same, ended with a line feed.
void sqp_trace_line(const int32_t* level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
