// The tables of a result-file section: VARIABLES, WCSP_PENALTY, FUNCTIONS,
// BOUNDS, CONSTRAINTS and MATRICES, each an aligned TableWriter.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "io/result_file.h"
#include "io/table_writer.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/result_hooks.h"

namespace {

void heading(FILE* f, const char* title) {
    result_put_message(f, kelvo_format("\n%%%%\n%%%% %s \n%%%%\n", title).c_str());
}

// Column numbers of the bound cells "[" _lb _op1 <middle> _op2 _ub "]", and
// the formats of the two bounds (one each: each keeps its last text).
struct BoundColumns {
    // Looked up once by defineBoundColumns, so filling a row needs no search by key.
    int lb, op1, middle, op2, ub;
    CellFormat lower{"%g"};
    CellFormat upper{"%g"};
};

// Column numbers of VARIABLES and FUNCTIONS, and the formats of their numbers.
struct EntityColumns {
    // The bound cells are kept as a nested group because BOUNDS and CONSTRAINTS use the same group
    // without the other columns.
    int ordinal, number, name, value, status, slack;
    BoundColumns bound;
    CellFormat valueFormat{"%g"};
    CellFormat continuousFormat{"%13.6g"};  // continuous variables' values
    CellFormat slackFormat{"%15.8e"};
};

// A value cell: the format's text when it reads back as the same double,
// else the fewest digits that do.
void setNumberCell(TableWriter& t, int row, int col, CellFormat& format, const char* fmt, int width,
                   double value) {
    // "%g" of a whole number below 10^6 is its digits: it reads back.
    if (fmt[1] == 'g' && value > -1e6 && value < 1e6 && value == std::trunc(value)) {
        // Six significant digits are enough in this range: 999999 prints in full, while 1234567
        // would become 1.23457e+06 and so has to take the check below.
        t.setCellDouble(row, col, format, value);
        return;
    }
    // The test is made on fmt but the cell is written with format, so the two must describe the
    // same conversion. If they differed, a text that does not read back could pass. Values that
    // are not finite skip the test and keep the format's text.
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, value);
    if (!std::isfinite(value) || std::strtod(buf, nullptr) == value)
        t.setCellDouble(row, col, format, value);
    else
        t.setCell(row, col, result_number_text(fmt, width, value));
}

// A cell of an integer column: an integral value with all its digits.
void setIntegerCell(TableWriter& t, int row, int col, CellFormat& format, double value) {
    // Inside this range "%g" shows whole numbers in full, and a value slightly off, such as
    // 2.0000001, appears as 2. From a million on, whole numbers need result_integer_text: 1234567
    // stays 1234567. NaN fails both tests and ends in setNumberCell.
    if (value > -1e6 && value < 1e6)
        t.setCellDouble(row, col, format, value);
    else if (value == std::trunc(value))
        t.setCell(row, col, result_integer_text(value));
    else
        setNumberCell(t, row, col, format, "%g", 0, value);
}

// A bound or side cell: an integer column's with all its digits, any
// other with the format's text where it reads back, else the fewest digits
// that do.
void setBoundValue(TableWriter& t, int row, int col, CellFormat& format, double value, bool integer) {
    if (integer)
        setIntegerCell(t, row, col, format, value);
    else
        setNumberCell(t, row, col, format, "%g", 0, value);
}

// The bound cells of one row; an integer column's bounds with all digits.
void setBoundCells(TableWriter& t, int row, BoundColumns& c, std::string_view name, int type,
                   double lower, double upper, int minimize, bool integer = false) {
    // Type -1 marks the objective. Its text takes the place of the name, and the bound and
    // operator cells stay unset.
    if (type == -1) {
        t.setCell(row, c.middle, minimize ? "OBJECTIVE (MINIMIZE)" : "OBJECTIVE (MAXIMIZE)");
        return;
    }
    t.setCell(row, c.middle, name);
    switch (type) {
    // An equality keeps its value in lower but shows it on the right, in the upper cell: a row x
    // with lower 5 reads "x == 5".
    case 0:
        t.setCell(row, c.op2, "==");
        setBoundValue(t, row, c.ub, c.upper, lower, integer);
        break;
    case 1:
        setBoundValue(t, row, c.lb, c.lower, lower, integer);
        t.setCell(row, c.op1, "<=");
        break;
    case 2:
        t.setCell(row, c.op2, "<=");
        setBoundValue(t, row, c.ub, c.upper, upper, integer);
        break;
    case 3:
        setBoundValue(t, row, c.lb, c.lower, lower, integer);
        t.setCell(row, c.op1, "<=");
        t.setCell(row, c.op2, "<=");
        setBoundValue(t, row, c.ub, c.upper, upper, integer);
        break;
    // A free row shows the infinities as fixed text, so the stored bounds are not read. This type
    // is seen in VARIABLES and FUNCTIONS, since BOUNDS and CONSTRAINTS list types 0 to 3.
    case 4:
        t.setCell(row, c.lb, "-Inf");
        t.setCell(row, c.op1, "<=");
        t.setCell(row, c.op2, "<=");
        t.setCell(row, c.ub, "+Inf");
        break;
    default:
        break;
    }
}

// Slack is the distance to the nearest bound and turns negative when a bound is violated. For
// bounds 0 and 10, a value of 8 gives min(8, 2) = 2 and a value of 12 gives min(12, -2) = -2. For
// an equality it is the signed difference from the right-hand side.
void setSlackCell(TableWriter& t, int row, int col, CellFormat& format, int type, double value, double lower,
                  double upper) {
    double slack;
    switch (type) {
    case 0:
    case 1: slack = value - lower; break;
    case 2: slack = upper - value; break;
    case 3: slack = std::min(value - lower, upper - value); break;
    // Free rows and the objective have no bound to measure from, so their slack cell stays unset.
    default: return;
    }
    t.setCellDouble(row, col, format, slack);
}

// The columns are defined in the order of the row pictured at BoundColumns. The caller chooses the
// key of the middle one, and the same key must serve for the definition and the lookup.
BoundColumns defineBoundColumns(TableWriter& t, const char* middleKey) {
    t.defineColumn("_lb", "right", "max");
    t.defineColumn("_op1", "center", "max");
    t.defineColumn(middleKey, "center", "freq");
    t.defineColumn("_op2", "center", "max");
    t.defineColumn("_ub", "left", "max");
    t.setDecoration("_lb", "[", "left");
    t.setDecoration("_ub", "]", "right");
    BoundColumns c;
    c.lb = t.columnNumber("_lb");
    c.op1 = t.columnNumber("_op1");
    c.middle = t.columnNumber(middleKey);
    c.op2 = t.columnNumber("_op2");
    c.ub = t.columnNumber("_ub");
    return c;
}

EntityColumns defineEntityColumns(TableWriter& t, const char* valueKey) {
    t.defineColumn("_1", "asis", "max");
    t.defineColumn("_2", "right", "max");
    t.defineColumn("NAME", "left", "freq");
    t.defineColumn(valueKey, "right", "max");
    t.defineColumn("STATUS", "center", "max");
    t.defineColumn("SLACK", "right", "max");
    EntityColumns c;
    // Called after the six columns above are defined, so the bound group follows SLACK. Moving it
    // up would change the order of definition.
    c.bound = defineBoundColumns(t, "BOUND TYPE");
    c.ordinal = t.columnNumber("_1");
    c.number = t.columnNumber("_2");
    c.name = t.columnNumber("NAME");
    c.value = t.columnNumber(valueKey);
    c.status = t.columnNumber("STATUS");
    c.slack = t.columnNumber("SLACK");
    return c;
}

// An index outside the list gives an empty name, so a record with fewer names than rows can still
// be printed.
std::string_view nameAt(const NameList& names, int i) {
    return i >= 0 && i < (int)names.size() ? names[static_cast<size_t>(i)] : std::string_view();
}

// The same lookup as nameAt, but ending in a null character, as the C-style arrays for the
// print_infeasible_rows hook need.
const char* nameTextAt(const NameList& names, int i) {
    return i >= 0 && i < (int)names.size() ? names.c_str(static_cast<size_t>(i)) : "";
}

// Null means there is no text for this index, and the caller then falls back to the number or the
// bounds.
const char* textAt(const std::vector<const char*>& texts, int i) {
    return i >= 0 && i < (int)texts.size() ? texts[i] : nullptr;
}

// Absent flags count as not set. The index is not checked, so a flag array must cover every index
// it is asked about.
bool flagged(const int* flags, int i) { return flags && flags[i] != 0; }

}  // namespace

void kelvoResult::outputTables(FILE* f) {
    // Without vectors there is nothing to tabulate, and flag 5 also suppresses the objective in
    // the status block.
    if (!hasVectors() || errorFlag == 5) return;
    const ResultHooks& hooks = result_hooks();
    const bool dfo = result_dfo_mode();
    const bool schedule = algorithm_ == 11 || algorithm_ == 12;
    const bool elastic = result_elastic_mode();
    // The smaller of the two counts limits the rows of both FUNCTIONS and CONSTRAINTS.
    const int nCon = numConstraints() < nFnc ? numConstraints() : nFnc;

    int nIis = 0;
    const int* iisRows = elastic && hooks.iis_row_flags ? hooks.iis_row_flags(&nIis) : nullptr;
    // An empty IIS is treated like none, so from here on a non-null iisRows alone means that one
    // was found.
    if (nIis <= 0) iisRows = nullptr;
    int nIisVars = 0;
    // If an IIS exists but this stays null, showVar is false for every variable and the variable
    // rows are skipped.
    const int* iisVars = iisRows && hooks.iis_variable_flags ? hooks.iis_variable_flags(&nIisVars) : nullptr;
    if (iisRows && !iisVars) nIisVars = 0;
    int nNonlinear = 0;
    // Asked for only when no IIS was found, so the nonlinear marks in FUNCTIONS never appear
    // together with an IIS.
    const int* nonlinearRows = !iisRows && elastic && hooks.iis_nonlinear_row_flags
                                   ? hooks.iis_nonlinear_row_flags(&nNonlinear)
                                   : nullptr;
    // With an IIS, only its rows and their variables are shown.
    auto showVar = [&](int i) { return !iisRows || flagged(iisVars, i); };
    auto showFnc = [&](int j) { return !iisRows || iisRows[j] != 0; };

    // 1. IIS
    if (iisRows) {
        result_put_message(f, "\n%%\n%%    IIS    \n%%\n");
        if (hooks.print_infeasible_rows) {
            // These arrays hold pointers into the record's name lists and are good for the
            // duration of the hook call. The hook receives every row and variable, not just the
            // flagged ones.
            std::vector<const char*> fnames(nFnc), vnames(nVar);
            for (int j = 0; j < nFnc; ++j) fnames[j] = nameTextAt(fncName, j);
            for (int i = 0; i < nVar; ++i) vnames[i] = nameTextAt(varName, i);
            hooks.print_infeasible_rows(f, nFnc, fncType.data(), fncValue.data(), fncLower.data(),
                                        fncUpper.data(), fnames.data(), vnames.data());
        }
    }

    // 2. VARIABLES
    if (nVar != 0) {
        heading(f, schedule ? "ACTIVITIES" : "VARIABLES");
        TableWriter t;
        // MODE in schedules, VALUE otherwise: one column.
        EntityColumns c = defineEntityColumns(t, schedule ? "MODE" : "VALUE");
        t.reserveRows(nVar);
        for (int i = 0; i < nVar; ++i) {
            // The table row stays equal to the variable index even when rows are skipped, so the
            // printed number i + 1 still identifies the variable in the model.
            if (!showVar(i)) continue;
            t.setCell(i, c.ordinal, "V#");
            t.setCellInt(i, c.number, "%d", i + 1);
            t.setCell(i, c.name, nameAt(varName, i));
            // The kind decides both the value text and the status word: negative is removed, 0
            // continuous (or an activity in a schedule), 1 to 4 integer, and anything above
            // discrete.
            const int kind = varKind[i];
            if (kind < 0) {
                t.setCell(i, c.status, "REMVD");
                setNumberCell(t, i, c.value, c.valueFormat, "%g", 0, varValue[i]);
                setSlackCell(t, i, c.slack, c.slackFormat, varBoundType[i], varValue[i], varLower[i], varUpper[i]);
            } else if (kind == 0 && schedule) {
                t.setCell(i, c.value, i < (int)activityModeName.size() ? activityModeName[i].c_str() : "");
                t.setCell(i, c.status, "ACT");
            } else if (kind == 0) {
                // The format text and width repeat those of continuousFormat and must change with
                // it. A value of 0.1234567 prints as 0.123457 at six digits, which does not read
                // back, so the cell gets 0.1234567 padded to 13.
                setNumberCell(t, i, c.value, c.continuousFormat, "%13.6g", 13, varValue[i]);
                t.setCell(i, c.status, result_status_word(varStatus[i]));
                setSlackCell(t, i, c.slack, c.slackFormat, varBoundType[i], varValue[i], varLower[i], varUpper[i]);
            } else if (kind <= 4) {
                setIntegerCell(t, i, c.value, c.valueFormat, varValue[i]);
                t.setCell(i, c.status, "INTEG");
            } else {
                // A discrete variable may carry its own value text; the number is shown when it
                // has none.
                const char* text = textAt(varValueText, i);
                if (text)
                    t.setCell(i, c.value, text);
                else
                    t.setCellDouble(i, c.value, c.valueFormat, varValue[i]);
                t.setCell(i, c.status, "DISCR");
            }
            // A domain text takes the middle cell and replaces the whole bound display, so the
            // operators and limits stay unset.
            const char* domain = textAt(varDomainText, i);
            if (domain)
                t.setCell(i, c.bound.middle, domain);
            else
                setBoundCells(t, i, c.bound, nameAt(varName, i), varBoundType[i], varLower[i], varUpper[i],
                              minimize, kind >= 1 && kind <= 4);
        }
        t.print(f, false);
    }

    // 3. WCSP_PENALTY
    if (algorithm_ == 9) {
        heading(f, "WCSP_PENALTY");
        // The table comes ready-made from the hook. If there is none, the heading still appears
        // with nothing under it.
        TableWriter* table = hooks.wcsp_output_table ? hooks.wcsp_output_table() : nullptr;
        if (table) table->print(f, false);
    }

    // 4. FUNCTIONS
    if (nCon != 0) {
        heading(f, "FUNCTIONS");
        TableWriter t;
        EntityColumns c = defineEntityColumns(t, "VALUE");
        t.reserveRows(nCon);
        int matrix = 0;
        for (int j = 0; j < nCon; ++j) {
            const bool sdpRow = fncKind[j] == 4 && sdpData;
            // The matrix number advances before the row can be skipped. If rows 0 and 2 are SDP
            // rows and row 0 is hidden, row 2 must still ask for matrix 1; counting after the skip
            // would give it the right-hand side of matrix 0.
            const int k = sdpRow ? matrix++ : -1;
            if (!showFnc(j)) continue;
            t.setCell(j, c.ordinal, "F#");
            t.setCellInt(j, c.number, "%d", j + 1);
            if (flagged(nonlinearRows, j))
                t.setCell(j, c.name, std::string(nameAt(fncName, j)) + "_*NLR*");
            else
                t.setCell(j, c.name, nameAt(fncName, j));
            // An SDP row shows its relation and right-hand side and leaves value, status and slack
            // unset. Without the hook the right-hand side appears as 0.
            if (sdpRow) {
                t.setCell(j, c.bound.op2, ">(SDP)=");
                t.setCellDouble(j, c.bound.ub, "%15.8e",
                                hooks.sdp_matrix_rhs ? hooks.sdp_matrix_rhs(sdpData, k) : 0.0);
                continue;
            }
            setNumberCell(t, j, c.value, c.valueFormat, "%g", 0, fncValue[j]);
            t.setCell(j, c.status, result_status_word(fncStatus[j]));
            setSlackCell(t, j, c.slack, c.slackFormat, fncType[j], fncValue[j], fncLower[j], fncUpper[j]);
            setBoundCells(t, j, c.bound, nameAt(fncName, j), fncType[j], fncLower[j], fncUpper[j], minimize);
        }
        t.print(f, false);
    }

    // 5. BOUNDS
    if (!dfo && nVar != 0) {
        heading(f, "BOUNDS");
        TableWriter t;
        // Schedules reuse this table for their own rows, so the headings change with the contents:
        // weights stand where duals stand otherwise.
        const char* middleKey = schedule ? "START/END/BOOL" : "BOUND TYPE";
        const char* dualKey = schedule ? "WEIGHT VALUE" : "DUAL VALUE";
        t.defineColumn("_1", "asis", "max");
        t.defineColumn("_2", "right", "max");
        const int ordinal = t.columnNumber("_1");
        const int number = t.columnNumber("_2");
        BoundColumns bound = defineBoundColumns(t, middleKey);
        t.defineColumn(dualKey, "right", "max");
        const int dual = t.columnNumber(dualKey);
        CellFormat weightFormat("%g");
        CellFormat dualFormat("%17.10g");
        t.reserveRows(schedule ? scheduleRowCount : nVar);
        if (schedule) {
            // Schedule rows have their own count and arrays, unrelated to nVar, and the IIS filter
            // does not apply to them.
            for (int k = 0; k < scheduleRowCount; ++k) {
                const int type = scheduleRowType[k];
                // Types 0 to 3 have at least one finite side to show; other rows are skipped, but
                // the numbering still follows the row index.
                if (type < 0 || type > 3) continue;
                t.setCell(k, ordinal, "B#");
                t.setCellInt(k, number, "%d", k + 1);
                setBoundCells(t, k, bound, scheduleRowName[k], type, scheduleRowLower[k], scheduleRowUpper[k],
                              minimize);
                t.setCellDouble(k, dual, weightFormat, scheduleRowWeight[k]);
            }
        } else {
            for (int i = 0; i < nVar; ++i) {
                const int type = varBoundType[i];
                if (type < 0 || type > 3 || !showVar(i)) continue;
                t.setCell(i, ordinal, "B#");
                t.setCellInt(i, number, "%d", i + 1);
                const int kind = varKind[i];
                setBoundCells(t, i, bound, nameAt(varName, i), type, varLower[i], varUpper[i], minimize,
                              kind >= 1 && kind <= 4);
                // Method 9 leaves the dual cell unset, while the bounds of its variables are still
                // listed.
                if (algorithm_ != 9) t.setCellDouble(i, dual, dualFormat, varDual[i]);
            }
        }
        t.print(f, false);
    }

    // 6. CONSTRAINTS
    if (!dfo && nCon != 0) {
        heading(f, "CONSTRAINTS");
        TableWriter t;
        const char* middleKey = "CONSTRAINT/OBJECTIVE TYPE";
        t.defineColumn("_1", "asis", "max");
        t.defineColumn("_2", "right", "max");
        const int ordinal = t.columnNumber("_1");
        const int number = t.columnNumber("_2");
        BoundColumns bound = defineBoundColumns(t, middleKey);
        t.defineColumn("DUAL/WGT", "right", "max");
        const int dual = t.columnNumber("DUAL/WGT");
        // With WCSP penalties the last column is shown in the short format; otherwise it holds
        // duals at ten significant digits.
        CellFormat dualFormat(wcspPenalty.empty() ? "%17.10g" : "%g");
        t.reserveRows(nCon);
        for (int j = 0; j < nCon; ++j) {
            const int type = fncType[j];
            // The objective (type -1) and free rows (type 4) appear in FUNCTIONS but not here, so
            // the C# numbers can have gaps.
            if (type < 0 || type > 3 || !showFnc(j)) continue;
            t.setCell(j, ordinal, "C#");
            t.setCellInt(j, number, "%d", j + 1);
            setBoundCells(t, j, bound, nameAt(fncName, j), type, fncLower[j], fncUpper[j], minimize);
            t.setCellDouble(j, dual, dualFormat, fncDual[j]);
        }
        t.print(f, false);
    }

    // 7. MATRICES
    if (sdpData) {
        heading(f, "MATRICES");
        TableWriter t;
        t.defineColumn("_1", "asis", "max");
        t.defineColumn("_2", "right", "max");
        t.defineColumn("NAME", "left", "freq");
        t.defineColumn("VALUE", "right", "max");
        t.defineColumn("TYPE", "left", "max");
        const int ordinal = t.columnNumber("_1");
        const int number = t.columnNumber("_2");
        const int nameCol = t.columnNumber("NAME");
        const int valueCol = t.columnNumber("VALUE");
        const int typeCol = t.columnNumber("TYPE");
        CellFormat valueFormat("%g");
        // Without the count hook the table is printed with no rows.
        const int n = hooks.sdp_element_count ? hooks.sdp_element_count(sdpData) : 0;
        for (int k = 0; k < n; ++k) {
            // Set afresh for each element, so when the hook is absent the cells come out empty or
            // 0 and nothing carries over from the element before.
            const char* name = nullptr;
            const char* degree = nullptr;
            double value = 0.0;
            if (hooks.sdp_element) hooks.sdp_element(sdpData, k, &name, &value, &degree);
            t.setCell(k, ordinal, "M#");
            t.setCellInt(k, number, "%d", k + 1);
            t.setCell(k, nameCol, name ? name : "");
            t.setCellDouble(k, valueCol, valueFormat, value);
            t.setCell(k, typeCol, degree ? degree : "");
        }
        t.print(f, false);
    }
}
