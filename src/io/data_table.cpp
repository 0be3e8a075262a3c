/*
 * Reads a CSV file into a grid of owned Value pointers and answers lookups on its header. The
 * constructor loads the text into the shared lexer input, then pulls records with read_csv_record
 * until it returns -2, checking each against the header's width before storeRecord adds it. Cells
 * lie row by row, so cell (r, c) is at r * nCol + c and row 0 holds the labels. Malformed input is
 * reported and ends the run, so a constructed table has a header and at least one data row.
 */
#include "io/data_table.h"

#include <cstring>
#include <unordered_map>

#include "io/data_input.h"
#include "io/data_lex.h"
#include "runtime/msg.h"
#include "runtime/value.h"

namespace {

// Doubles the capacity until it holds `needed` elements, starting from at least 1 because doubling
// 0 would never end: from 0, a need of 5 goes 1, 2, 4, 8.
template <class B>
void ensure_capacity(B& b, long needed) {
    if (b.capacity >= needed) return;
    long c = b.capacity > 1 ? static_cast<long>(b.capacity) : 1;
    while (c < needed) c *= 2;
    b.resize(c);
}

}  // namespace

// record -> fields END, where fields is a comma-separated list whose empty
// places are empty fields; two fields in a row or an "other" byte is a
// syntax error. A last record without its line feed is returned too.
int read_csv_record(std::vector<std::string>& fields) {
    fields.clear();
    csv_other_text_clear();
    // slotFilled says whether the current place between commas has its field, anyToken whether the
    // record had any token. For "a,,b" the second comma finds an empty slot and adds an empty
    // field, giving three; "a," gives two.
    bool slotFilled = false;
    bool anyToken = false;
    std::string text;
    for (;;) {
        int t = csv_lex(text);
        switch (t) {
        case CT_FIELD:
            if (slotFilled) {
                // Two fields with no comma between them: show the second.
                fields.assign(1, csv_other_text().empty() ? text : csv_other_text());
                return -1;
            }
            fields.push_back(text);
            slotFilled = true;
            anyToken = true;
            break;
        case CT_COMMA:
            if (!slotFilled) fields.emplace_back();
            slotFilled = false;
            anyToken = true;
            break;
        case CT_OTHER: {
            // A quote that is never closed: show it with the rest of its line.
            std::string bad = csv_other_text();
            if (bad == "\"") bad += rest_of_input_line();
            fields.assign(1, bad);
            return -1;
        }
        default:  // CT_END
            // End of input ends the table only when no token came before it; otherwise the
            // unfinished last line is returned as a record first. The flag is cleared here so that
            // it does not carry over to a later input.
            if (csv_end_of_input() && !anyToken) {
                csv_end_of_input() = false;
                fields.clear();
                return -2;
            }
            if (!slotFilled) fields.emplace_back();
            return static_cast<int>(fields.size());
        }
    }
}

bool is_ostrel_csv_name(const char* name) {
    std::size_t n = std::strlen(name);
    if (n < 10) return false;
    const char* tail = name + n - 10;
    return std::strcmp(tail, "ostrel.csv") == 0 || std::strcmp(tail, "OSTREL.CSV") == 0;
}

DataTable::DataTable(const char* tableName, FILE* in) : name(tableName ? tableName : "") {
    load_data_file_text(in, name.c_str());
    csv_end_of_input() = false;
    std::vector<std::string> fields;
    for (;;) {
        const int startLine = data_line_number();
        int nf = read_csv_record(fields);
        if (nf == -2) break;
        // An empty line comes back as one empty field and is skipped, so it does not count in
        // recordNo, while startLine still follows the file.
        if (nf == 0 || (nf == 1 && fields[0].empty())) continue;  // blank line
        int recordNo = nRows + 1;
        if (nf == -1) {
            if (message4(222, name.c_str(), &recordNo, fields[0].c_str()))
                MsgStream << "TABLEERROR in reading " << name.c_str() << " Syntax Error, at line " << recordNo
                          << ", near \"" << fields[0].c_str() << "\"\n";
            fatal_exit();
        }
        if (nRows == 0) {
            nCol = nf;
            // The first pair of equal labels in (i, j) order: the smallest i
            // whose label comes again, with its next occurrence.
            std::unordered_map<std::string, int> last;
            std::vector<int> nextSame(nf, -1);
            // Going from the right, `last` holds the nearest later column of each label. Labels a,
            // b, b, a give nextSame 3, 2, -1, -1, so columns 1 and 4 are reported.
            for (int j = nf - 1; j >= 0; --j) {
                auto it = last.find(fields[j]);
                if (it != last.end()) nextSame[j] = it->second;
                last[fields[j]] = j;
            }
            for (int i = 0; i < nf; ++i) {
                if (nextSame[i] < 0) continue;
                int cols[2] = {i + 1, nextSame[i] + 1};
                if (message(221, name.c_str(), fields[i].c_str(), cols, nullptr))
                    MsgStream << "doublicate name";
                fatal_exit();
            }
        } else if (nf != nCol) {
            int nums[3] = {nf, recordNo, nCol};
            if (message3(218, name.c_str(), nums))
                MsgStream << "TABLEERROR Illegal table, nf = " << nf << " at line" << recordNo
                          << "  (nCol = " << nCol << ") \n";
            fatal_exit();
        }
        // storeRecord reads this line back from recordLines and takes nRows as the new record's
        // index, so the push comes before the call and the increment after it.
        recordLines.push_back(startLine);
        storeRecord(fields, nf);
        ++nRows;
    }
    if (nRows == 1) {
        if (message2(219, name.c_str()))
            MsgStream << "TABLEERROR Error, tabular " << name.c_str() << " have only index line\n";
        fatal_exit();
    }
    if (nRows == 0) {
        if (message2(220, name.c_str()))
            MsgStream << "TABLEERROR Error, tabular " << name.c_str() << " is empty\n";
        fatal_exit();
    }
    entryA = entryB = entryCell = -1;
}

void DataTable::storeRecord(const std::vector<std::string>& fields, int nFields) {
    long base = static_cast<long>(nRows) * nCol;
    ensure_capacity(cells, base + nFields);
    int recordNo = nRows + 1;
    for (int c = 0; c < nFields; ++c) {
        if (fields[c].empty()) {
            if (nRows == 0) {
                cells[base + c] = nullptr;
                continue;
            }
            int nums[2] = {recordNo, c + 1};
            if (message3(223, name.c_str(), nums)) MsgStream << "TABLEERROR error, empty field";
            fatal_exit();
        }
        // A number past a double would read as +-inf: refused as in data files.
        if (number_out_of_range(fields[c].c_str())) {
            int line = recordLines.back();
            if (message4(123, name.c_str(), &line, fields[c].c_str()))
                MsgStream << "number out of the range of a double: " << fields[c].c_str() << "\n";
            fatal_exit();
        }
        cells[base + c] = new Value(fields[c].c_str());
    }
}

DataTable::~DataTable() {
    long n = static_cast<long>(nRows) * nCol;
    for (long i = 0; i < n && i < static_cast<long>(cells.capacity); ++i) delete cells[i];
}

int DataTable::indexOf(const char* label) const {
    if (!label || !*label) return -1;
    Value v(label);
    for (int c = 0; c < nCol; ++c) {
        const Value* cell0 = cells[c];
        if (cell0 && Value::equals(*cell0, v)) return c;
    }
    return -1;
}

void DataTable::noteEntry(int a, int b, int cell) {
    // The first call sets the reference; later calls with the same (a, b) keep the first cell.
    if (!noted_) {
        noted_ = true;
        entryA = a;
        entryB = b;
        entryCell = cell;
        return;
    }
    if (a == entryA && b == entryB) return;
    int nums[4] = {entryB, b, entryA, a};
    char stored[257] = "", now[257] = "";
    long total = static_cast<long>(nRows) * nCol;
    if (entryCell >= 0 && entryCell < total && cells[entryCell]) cells[entryCell]->toText(sizeof stored, stored);
    if (cell >= 0 && cell < total && cells[cell]) cells[cell]->toText(sizeof now, now);
    const char* texts[2] = {stored, now};
    message(226, name.c_str(), nums, texts, nullptr);
    fatal_exit();
}

void DataTable::applyOstrel() {
    int newCol = nCol + 1;
    ensure_capacity(cells, static_cast<long>(nRows) * newCol);
    // Moves the cells in place from last to first: each target lies after its source, so nothing
    // unread is overwritten. With two rows of two columns, index 3 goes to 5 and index 0 to 1.
    for (int r = nRows - 1; r >= 0; --r) {
        for (int c = nCol - 1; c >= 0; --c)
            cells[static_cast<long>(r) * newCol + c + 1] = cells[static_cast<long>(r) * nCol + c];
    }
    nCol = newCol;
    Value* head = new Value();
    head->setText("ostrel");
    cells[0] = head;
    // The leading slots may still hold pointers that were moved elsewhere; they are overwritten,
    // not deleted, so each Value keeps one owner. Data rows are numbered from 1.
    for (int r = 1; r < nRows; ++r) cells[static_cast<long>(r) * nCol] = new Value(r);
}
