// A table of text cells keyed by row number and column key, printed as an
// aligned text table or as comma-separated lines.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class TableWriter {
public:
    TableWriter();

    // Removes every row, cell, column key and column format.
    void clear();
    // The key's column number; a new key gets the next number.
    int columnNumber(const std::string& key);
    // alignment: "left", "right", "center" or "asis"; option: "max", "freq"
    // or "tabstop". Unknown words behave as "left" and "max".
    void defineColumn(const std::string& key, const std::string& alignment,
                      const std::string& option);
    // A text printed before ("left") or after ("right") the column.
    void setDecoration(const std::string& key, const std::string& text,
                       const std::string& side);
    void setCell(int row, const std::string& key, const std::string& text);
    void setCellInt(int row, const std::string& key, const char* format, int value);
    void setCellDouble(int row, const std::string& key, const char* format, double value);
    void registerRow(int row);
    bool isEmpty() const { return nRows == 0; }
    int rowCount() const { return nRows; }
    int columnCount() const { return nCols; }
    // The stored cell, or nullptr when there is none.
    const std::string* cell(int row, const std::string& key) const;

    // Writes the header line and every row line; to standard output when
    // `out` is null.
    void print(FILE* out, bool comma);
    void printCsv(FILE* out);

    // Widths computed by the last print, per column number.
    int firstWidthOf(int col) const { return firstWidth[col]; }
    int maxWidthOf(int col) const { return maxWidth[col]; }
    int freqWidthOf(int col) const { return freqWidth[col]; }

private:
    void computeWidths();
    std::string formatLine(int rowPos, bool comma) const;

    int nRows;
    int nCols;
    std::map<std::string, int> columnNumbers;
    std::vector<std::string> columnKeys;
    std::map<std::pair<int, int>, std::string> cells;
    std::map<int, std::string> alignments;
    std::map<int, std::string> options;
    std::map<int, std::string> decorations;
    std::map<int, std::string> decorationSides;
    std::vector<int> rowKeys;
    std::map<int, int> rowPositions;
    std::string separator;
    std::vector<int> firstWidth;
    std::vector<int> maxWidth;
    std::vector<int> freqWidth;
};

// A new text: the text between double quotes, inner quotes doubled.
std::string quote_text(const std::string& text);
// A new copy of a text.
std::string copy_text(const std::string& text);
