/*
 * Turns a list of tagged items into one Fortran record by driving the f2c runtime's call sequence:
 * a start call, one transfer call per item, then an end call that completes the record. The
 * formatted and list-directed writers differ in that list-directed transfers also carry a type
 * code. The paired writers send the same items to standard output first, then ask the runtime
 * whether the report unit is open before repeating them there. The runtime keeps the record in
 * progress in global state, so two records must not be interleaved, whether by nesting or from
 * several threads.
 */
#include "prep/trace_units.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include <f2c.h>
// f2c.h defines these as macros; they would shadow the standard library's.
#undef abs
#undef min
#undef max
#undef dmin
#undef dmax

extern "C" {
integer s_wsfe(cilist*);
integer do_fio(ftnint*, char*, ftnlen);
integer e_wsfe(void);
integer s_wsle(cilist*);
integer do_lio(ftnint*, ftnint*, char*, ftnlen);
integer e_wsle(void);
}

// Type codes of the runtime's list-directed items.
namespace {
constexpr ftnint kTyLong = 3, kTyDReal = 5, kTyChar = 9;
}

extern "C" {
integer f_inqu(inlist*);

// The f2c runtime carries a main of its own that calls MAIN__. The program
// always starts in its own main; reaching this means the link order let the
// runtime's main win.
int MAIN__(void) {
    std::fputs("tarnel2: started through the f2c runtime's main (link order)\n", stderr);
    std::exit(1);
}
}

int unit_write(int unit, const char* format, std::initializer_list<FtnItem> items) {
    cilist ci;
    ci.cierr = 1;  // report errors through the return code, never abort
    ci.ciunit = unit;
    ci.ciend = 0;
    ci.cifmt = const_cast<char*>(format);
    ci.cirec = 0;
    integer rc = s_wsfe(&ci);
    if (rc != 0) return static_cast<int>(rc);
    // Repeat count for each transfer; the runtime takes it by address, like the other scalar
    // arguments.
    ftnint one = 1;
    for (const FtnItem& it : items) {
        switch (it.kind) {
        case FtnItem::Text: {
            // The length travels separately, so the text needs no terminator; a negative length is
            // sent as 0.
            ftnlen len = static_cast<ftnlen>(it.len < 0 ? 0 : it.len);
            rc = do_fio(&one, const_cast<char*>(it.text), len);
            break;
        }
        case FtnItem::Int: {
            // The runtime's own integer type; a wider value is held at its range.
            const long long lo = std::numeric_limits<integer>::min();
            const long long hi = std::numeric_limits<integer>::max();
            // Clamping avoids a wrapped value: with a 32-bit integer, 3000000000 is written as
            // 2147483647.
            integer iv = static_cast<integer>(it.ival > hi ? hi : it.ival < lo ? lo : it.ival);
            rc = do_fio(&one, reinterpret_cast<char*>(&iv), static_cast<ftnlen>(sizeof(integer)));
            break;
        }
        case FtnItem::Real: {
            doublereal dv = it.dval;
            rc = do_fio(&one, reinterpret_cast<char*>(&dv), static_cast<ftnlen>(sizeof(doublereal)));
            break;
        }
        }
        // The first failing item ends the call with its code; later items are not sent and the end
        // call is skipped.
        if (rc != 0) return static_cast<int>(rc);
    }
    return static_cast<int>(e_wsfe());
}

int unit_write_list(int unit, std::initializer_list<FtnItem> items) {
    cilist ci;
    std::memset(&ci, 0, sizeof ci);
    ci.cierr = 1;
    ci.ciunit = unit;
    integer rc = s_wsle(&ci);
    if (rc != 0) return static_cast<int>(rc);
    ftnint one = 1;
    for (const FtnItem& it : items) {
        switch (it.kind) {
        case FtnItem::Text: {
            ftnint type = kTyChar;
            rc = do_lio(&type, &one, const_cast<char*>(it.text), static_cast<ftnlen>(it.len < 0 ? 0 : it.len));
            break;
        }
        case FtnItem::Int: {
            const long long lo = std::numeric_limits<integer>::min();
            const long long hi = std::numeric_limits<integer>::max();
            integer iv = static_cast<integer>(it.ival > hi ? hi : it.ival < lo ? lo : it.ival);
            // The code must agree with the type of iv, because the runtime uses it to interpret
            // the bytes behind the pointer.
            ftnint type = kTyLong;
            rc = do_lio(&type, &one, reinterpret_cast<char*>(&iv), static_cast<ftnlen>(sizeof(integer)));
            break;
        }
        case FtnItem::Real: {
            doublereal dv = it.dval;
            ftnint type = kTyDReal;
            rc = do_lio(&type, &one, reinterpret_cast<char*>(&dv), static_cast<ftnlen>(sizeof(doublereal)));
            break;
        }
        }
        if (rc != 0) return static_cast<int>(rc);
    }
    return static_cast<int>(e_wsle());
}

void both_units_write_list(std::initializer_list<FtnItem> items) {
    unit_write_list(kStdoutUnit, items);
    // The result for standard output is dropped, so a failure there does not keep the record from
    // the report.
    if (report_unit_connected()) unit_write_list(kReportUnit, items);
}

int report_unit_connected() {
    logical opened = 0;
    inlist in;
    // Null answer pointers tell the runtime which properties are not wanted, and a null file name
    // makes this an inquiry by unit.
    std::memset(&in, 0, sizeof in);
    in.inerr = 1;
    in.inunit = kReportUnit;
    in.inopen = &opened;
    // A failed inquiry counts as not connected, so the paired writers then skip the report.
    if (f_inqu(&in) != 0) return 0;
    return opened ? 1 : 0;
}

void both_units_write(const char* format, std::initializer_list<FtnItem> items) {
    unit_write(kStdoutUnit, format, items);
    // The connection is tested anew for each record, so opening or closing the report between
    // calls takes effect at once.
    if (report_unit_connected()) unit_write(kReportUnit, format, items);
}
