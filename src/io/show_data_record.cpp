/*
 * Collects the index cells and value entries of one model object and turns them into text in three
 * layouts: a bracketed short text, a listing, and comma-separated text for the front-end listener.
 * Both kinds of cells sit in flat arrays: index cell k of row r is at r * nIdx + k, while value
 * entries are found through running totals of the row lengths. Builders fill the record first,
 * giving row lengths in ascending row order, and the const methods then read it. Lookups of cells
 * and names outside the arrays yield an empty value or empty text, so a partly filled record still
 * prints.
 */
#include "io/show_data_record.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "kelvo/kelvo_result.h"
#include "model/system.h"
#include "runtime/frontend.h"
#include "runtime/run_info.h"

bool (*show_data_has_activities)() = nullptr;

namespace {

// One shared empty Value, built on first use, so the cell getters can return a reference even for
// an index outside their array.
const Value& noValue() {
    static const Value none;
    return none;
}

void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 64-byte stack buffer first. vsnprintf returns the full length without the
// terminator, so 63 characters still fit, while 64 or more take the second pass into a string of n
// + 1 bytes. A formatting error appends nothing.
void appendf(std::string& out, const char* fmt, ...) {
    char buf[64];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<std::size_t>(n));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    // The first pass used up the argument list, so it has to be started again before the second.
    va_start(ap, fmt);
    std::vsnprintf(&big[0], big.size(), fmt, ap);
    va_end(ap);
    // Drops the extra byte that held the terminating null.
    big.resize(static_cast<std::size_t>(n));
    out += big;
}

// The value's own text form (a text quoted while the quoting switch is on).
void appendRendered(std::string& out, const Value& v) {
    if (const char* t = v.toQuotedText()) out += t;
}

// strpbrk needs a non-null string; both callers test for null first.
bool needsCsvQuotes(const char* s) { return std::strpbrk(s, ",\"\r\n") != nullptr; }

// A text between double quotes with its inner quotes doubled.
void appendCsvQuoted(std::string& out, const char* s) {
    out += '"';
    for (; *s; ++s) {
        if (*s == '"') out += '"';
        out += *s;
    }
    out += '"';
}

// A header text: quoted only when it holds a comma, a quote or a line end.
void appendCsvText(std::string& out, const char* s) {
    if (!s) return;
    if (needsCsvQuotes(s))
        appendCsvQuoted(out, s);
    else
        out += s;
}

// A text cell as rendered, or quoted for CSV when its text needs it.
void appendCsvTextValue(std::string& out, const Value& v) {
    const char* s = v.textValue();
    if (s && needsCsvQuotes(s))
        appendCsvQuoted(out, s);
    else
        appendRendered(out, v);
}

// First value entry of a row in the listing and in CSV.
void appendEntry(std::string& out, const Value& v, bool csv) {
    // A value that is neither integer, double nor text adds nothing, which leaves an empty field.
    switch (v.getType()) {
    case VT_INT:
        appendf(out, "%d", v.intValue());
        break;
    case VT_DOUBLE: {
        const double d = v.doubleValue();
        // Infinities get fixed words instead of the printf form. Other doubles are left-aligned
        // and padded to 17 columns, so 0.5 is followed by 14 spaces, in CSV too.
        if (d == HUGE_VAL)
            out += "+inf";
        else if (d == -HUGE_VAL)
            out += "-inf";
        else
            appendf(out, "%-17.10g", d);
        break;
    }
    case VT_TEXT:
        if (csv)
            appendCsvTextValue(out, v);
        else
            appendRendered(out, v);
        break;
    default:
        break;
    }
}

// The CSV header suffix of a class of model object.
const char* csvSuffix(const char* className) {
    // The suffix only names the extra columns; the values under them are the further entries of
    // each row. Unknown classes and a null name get no suffix.
    if (!className) return "";
    if (std::strcmp(className, "Variable") == 0) {
        const bool activities = show_data_has_activities && show_data_has_activities();
        return activities ? ",startTime,endTime,processTime" : ",lower,upper,dual";
    }
    if (std::strcmp(className, "Equation") == 0) {
        const System* m = current_system();
        const bool wcsp = m && m->lastResult && m->lastResult->algorithm_ == 9;
        return wcsp ? ",lower,upper,weight" : ",lower,upper,dual";
    }
    if (std::strcmp(className, "IntegerVariable") == 0) return ",lower,upper,dual";
    return "";
}

}  // namespace

// Negative counts become 0, so loops over rows and index columns simply do not run.
ShowDataRecord::ShowDataRecord(int rows, int idx, const char* text)
    : name(text), nRows(rows < 0 ? 0 : rows), nIdx(idx < 0 ? 0 : idx) {}

ShowDataRecord::ShowDataRecord(int rows, int* object, int* position, const char* text)
    : name(text), nRows(rows < 0 ? 0 : rows), nIdx(0), selectionObject(object),
      selectionPosition(position) {}

// The selection arrays are released with delete[], which accepts the null pointers of a record
// built without them.
ShowDataRecord::~ShowDataRecord() {
    delete[] selectionObject;
    delete[] selectionPosition;
    releaseAuxElement();
}

// The element is held as void*, so it can only be deleted through the function stored with it.
// Clearing both pointers keeps a later call from deleting it twice.
void ShowDataRecord::releaseAuxElement() {
    if (auxElement && auxDeleter) auxDeleter(auxElement);
    auxElement = nullptr;
    auxDeleter = nullptr;
}

void ShowDataRecord::setRowLength(int r, int n) {
    if (r < 0) return;
    rowLength.grow(r + 1);
    rowEnd.grow(r + 1);
    rowLength[r] = n;
    // rowEnd holds the running total, so row r - 1 must be set before row r, and changing an
    // earlier row does not update later totals. Lengths 2 and 3 give totals 2 and 5, so row 1
    // starts at entry 2.
    rowEnd[r] = (r == 0 ? 0 : rowEnd[r - 1]) + n;
}

void ShowDataRecord::setIndexCell(int i, const Value& v) {
    if (i < 0) return;
    // Widened before adding 1, so that the largest int does not overflow.
    indexCell.grow(static_cast<std::int64_t>(i) + 1);
    indexCell[i] = v;
}

void ShowDataRecord::setValueCell(int i, const Value& v) {
    if (i < 0) return;
    valueCell.grow(static_cast<std::int64_t>(i) + 1);
    valueCell[i] = v;
}

void ShowDataRecord::setIndexName(int k, const char* text) {
    if (k < 0) return;
    indexName.grow(k + 1);
    indexName[k] = text ? text : "";
}

// Adds two columns after the existing ones: with nIdx 1 the names go to positions 1 and 2, and
// nIdx becomes 3. Since nIdx is also the stride of the index cells, cell positions must be
// computed with the enlarged count. Each call adds two more.
void ShowDataRecord::setMatrixHeader() {
    matrixLayout = true;
    setIndexName(nIdx, "row");
    setIndexName(nIdx + 1, "col");
    nIdx += 2;
}

int ShowDataRecord::rowLengthOf(int r) const {
    return r >= 0 && r < nRows && r < rowLength.capacity ? rowLength[r] : 0;
}

int ShowDataRecord::rowStart(int r) const { return r <= 0 ? 0 : rowEnd[r - 1]; }

const Value& ShowDataRecord::indexCellAt(int i) const {
    return i >= 0 && i < indexCell.capacity ? indexCell[i] : noValue();
}

const Value& ShowDataRecord::valueCellAt(int i) const {
    return i >= 0 && i < valueCell.capacity ? valueCell[i] : noValue();
}

const char* ShowDataRecord::indexNameOf(int k) const {
    return k >= 0 && k < indexName.capacity ? indexName[k].c_str() : "";
}

double ShowDataRecord::valueAt(int r, int j) const {
    // A row outside the record has length 0, so this test also rejects a bad r before rowStart
    // uses it. With row lengths 2 and 3, entry 2 of row 1 is cell 2 + 2 = 4.
    if (j < 0 || j >= rowLengthOf(r)) return 0.0;
    return static_cast<double>(valueCellAt(rowStart(r) + j));
}

double ShowDataRecord::scalarValue(int* rowCount) const {
    // Written before the test, so the caller gets the row count even when the result is 0.0.
    if (rowCount) *rowCount = nRows;
    if (nRows != 1 || rowLengthOf(0) < 1) return 0.0;
    return static_cast<double>(valueCellAt(0));
}

std::string ShowDataRecord::toText() const {
    std::string out;
    for (int r = 0; r < nRows; ++r) {
        // Without index columns the brackets are left out. Indices 1,2 with values 3 and 4 give
        // "[1,2] 3 4  ", where the second blank ends the row.
        if (nIdx > 0) {
            out += '[';
            for (int k = 0; k < nIdx; ++k) {
                if (k) out += ',';
                appendRendered(out, indexCellAt(r * nIdx + k));
            }
            out += "] ";
        }
        const int start = rowStart(r), n = rowLengthOf(r);
        for (int j = 0; j < n; ++j) {
            appendRendered(out, valueCellAt(start + j));
            out += ' ';
        }
        out += ' ';
    }
    out.shrink_to_fit();
    return out;
}

void ShowDataRecord::print(FILE* file, const char* title) const {
    if (!title) title = name ? name : "";
    // One comma per index column, so the title stands above the value column; two index columns
    // give ",,title".
    std::string out(static_cast<std::size_t>(nIdx), ',');
    out += title;
    out += '\n';
    for (int r = 0; r < nRows; ++r) {
        for (int k = 0; k < nIdx; ++k) {
            const Value& v = indexCellAt(r * nIdx + k);
            if (v.getType() == VT_INT)
                appendf(out, "%d", v.intValue());
            else if (v.getType() == VT_DOUBLE)
                appendf(out, "%17.10e", v.doubleValue());
            else
                appendRendered(out, v);
            out += ',';
        }
        // Only the first entry of a row is listed; an empty row keeps its index cells and ends
        // after the last comma.
        if (rowLengthOf(r) > 0) appendEntry(out, valueCellAt(rowStart(r)), false);
        out += '\n';
    }
    out += "#\n";
    put_message(file ? file : stdout, out.c_str());
}

std::string ShowDataRecord::csvText(const char* title, const char* className) const {
    if (!title) title = name ? name : "";
    std::string out;
    for (int k = 0; k < nIdx; ++k) {
        appendCsvText(out, indexNameOf(k));
        out += ',';
    }
    appendCsvText(out, title);
    // Appended outside the quoting of the title, so its commas still separate columns.
    out += csvSuffix(className);
    out += '\n';
    const bool discrete = className && std::strcmp(className, "DiscreteVariable") == 0;
    for (int r = 0; r < nRows; ++r) {
        for (int k = 0; k < nIdx; ++k) {
            const Value& v = indexCellAt(r * nIdx + k);
            if (v.getType() == VT_INT)
                appendf(out, "%d", v.intValue());
            else if (v.getType() == VT_DOUBLE)
                appendf(out, "%g", v.doubleValue());
            else if (v.getType() == VT_TEXT)
                appendCsvTextValue(out, v);
            out += ',';
        }
        const int start = rowStart(r);
        int n = rowLengthOf(r);
        // The last three entries of a "DiscreteVariable" row are left out: 5 entries show 2, and 3
        // or fewer show none.
        if (discrete) n = n > 3 ? n - 3 : 0;
        for (int j = 0; j < n; ++j) {
            if (j) out += ',';
            appendEntry(out, valueCellAt(start + j), true);
        }
        out += '\n';
    }
    return out;
}

void ShowDataRecord::writeCsv(const char* title, const char* className, const char* description,
                              int listNo) const {
    KelvoAuxOutputListener* listener = aux_output_listener();
    // Tested first, so the text is not built when nobody receives it.
    if (!listener) return;
    if (!title) title = name;
    const std::string text = csvText(title, className);
    // The text belongs to this call, so the pointer is valid only until writeCsv returns.
    listener->writeNameList(listNo, title, className, description, text.c_str());
}
