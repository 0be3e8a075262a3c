// DataTable: a CSV file held as named columns of cell values. The first
// record names the columns; every later record is one row.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/block.h"

class Value;

class DataTable {
public:
    // Reads the whole open file; a malformed table ends the run.
    DataTable(const char* name, FILE* in);
    ~DataTable();
    DataTable(const DataTable&) = delete;
    DataTable& operator=(const DataTable&) = delete;

    // Position of the first column label equal (as a Value) to `label`;
    // -1 when there is none or the label is empty.
    int indexOf(const char* label) const;
    // Remembers where the data of one item were found; a different (a, b)
    // later is ambiguous and ends the run.
    void noteEntry(int a, int b, int cell);
    // Adds the leading row-number column "ostrel" of an Ostrel export.
    void applyOstrel();

    // Cell (r, c); null only for an empty column label.
    Value* cell(int r, int c) const { return cells[static_cast<long>(r) * nCol + c]; }

    // The file line where record r starts; 0 when not known.
    int recordLine(int r) const {
        return r >= 0 && static_cast<std::size_t>(r) < recordLines.size() ? recordLines[r] : 0;
    }

    std::string name;
    int nCol = 0;
    int nRows = 0;
    Block<Value*> cells;
    int entryA = -1, entryB = -1, entryCell = -1;

private:
    std::vector<int> recordLines;
    void storeRecord(const std::vector<std::string>& fields, int nFields);
    bool noted_ = false;
};

// True when the file name marks an Ostrel export: at least ten characters
// ending in "ostrel.csv" or "OSTREL.CSV".
bool is_ostrel_csv_name(const char* name);

// Parses one record of the installed input into `fields`. Returns the field
// count (at least 1), -2 at the end of the input, -1 after a syntax error
// (fields then holds the text of the offending token).
int read_csv_record(std::vector<std::string>& fields);
