// The one writer of the numerical traces: a record under a Fortran format,
// written to unit 6 (standard output) and, while it is open, to unit 22
// (the report file). Both are units of the f2c runtime.
#pragma once
#include <cstring>
#include <initializer_list>

enum : int {
    kStdoutUnit = 6,
    kReportUnit = 22,
};

// One item of a formatted record: a text (A editing), an integer (I editing)
// or a double (F, E, D, G editing).
struct FtnItem {
    enum Kind : char { Text, Int, Real };
    Kind kind;
    const char* text;
    int len;
    long long ival;
    double dval;
};

inline FtnItem ftn_text(const char* s, int len) { return {FtnItem::Text, s, len, 0, 0.0}; }
inline FtnItem ftn_text(const char* s) { return ftn_text(s, static_cast<int>(std::strlen(s))); }
inline FtnItem ftn_int(long long v) { return {FtnItem::Int, nullptr, 0, v, 0.0}; }
inline FtnItem ftn_real(double v) { return {FtnItem::Real, nullptr, 0, 0, v}; }

// Writes one formatted record to `unit`; answers the runtime's error code
// (0 on success). A format error or a write error is not fatal.
int unit_write(int unit, const char* format, std::initializer_list<FtnItem> items);

// Writes the record to unit 6, then to unit 22 when that unit is connected.
void both_units_write(const char* format, std::initializer_list<FtnItem> items);

// A list-directed record (the runtime's free format) to `unit`, and the
// same to unit 6 and, when connected, unit 22.
int unit_write_list(int unit, std::initializer_list<FtnItem> items);
void both_units_write_list(std::initializer_list<FtnItem> items);

// 1 when unit 22 is connected to a file, else 0.
int report_unit_connected();
