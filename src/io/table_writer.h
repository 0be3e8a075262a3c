// A table of text cells keyed by row number and column key, printed as an
// aligned text table or as comma-separated lines.
//
// Each row's cells sit together in a chunked byte store as (column, length,
// text) entries; a row position keeps only where its entries are. A table of
// many rows costs no allocation per cell or row. The length counts behind the
// column widths are kept as cells come, so printing reads each row once.
// Tables of many rows name their columns by number (columnNumber once, then
// the setCell overloads taking it), which costs no look-up per cell.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A printf format for the numbers of one column ("%g", "%W.Pe", "%W.Pg" and
// any other printf format of one double or int), read once, and the text of
// the last value written with it: a run of equal values (0/1 solutions, unit
// bounds, zero slacks) is formatted once. `format` must outlive the object.
class CellFormat {
public:
    explicit CellFormat(const char* format);

private:
    friend class TableWriter;
    enum class Kind : unsigned char { Printf, Float };
    const char* format;
    Kind kind = Kind::Printf;
    char conv = 0;  // 'e' or 'g' for Float
    bool plainG = false;  // "%g"
    bool hasLast = false;
    unsigned char lastLen = 0;
    int precision = 6;
    size_t width = 0;
    uint64_t lastBits = 0;
    char lastText[31];
};

class TableWriter {
public:
    TableWriter();

    // Removes every row, cell, column key and column format.
    void clear();
    // The key's column number; a new key gets the next number.
    int columnNumber(std::string_view key);
    // alignment: "left", "right", "center" or "asis"; option: "max", "freq"
    // or "tabstop". Unknown words behave as "left" and "max".
    void defineColumn(std::string_view key, std::string_view alignment, std::string_view option);
    // A text printed before ("left") or after ("right") the column.
    void setDecoration(std::string_view key, std::string_view text, std::string_view side);
    void setCell(int row, std::string_view key, std::string_view text);
    void setCellInt(int row, std::string_view key, const char* format, int value);
    void setCellDouble(int row, std::string_view key, const char* format, double value);
    // The same by column number (from columnNumber).
    inline void setCell(int row, int col, std::string_view text);
    inline void setCellInt(int row, int col, const char* format, int value);
    void setCellDouble(int row, int col, const char* format, double value);
    // The same with a format read once (its last text reused for an equal
    // value).
    inline void setCellDouble(int row, int col, CellFormat& format, double value);
    void registerRow(int row);
    // Room for rows numbered 0 to n - 1 (as the result tables number them),
    // taken before they come.
    void reserveRows(int n);
    bool isEmpty() const { return nRows == 0; }
    int rowCount() const { return nRows; }
    int columnCount() const { return static_cast<int>(columns.size()); }
    // A copy of the stored cell, or nothing when there is none.
    std::optional<std::string> cell(int row, std::string_view key) const;

    // Writes the header line and every row line; to standard output when
    // `out` is null.
    void print(FILE* out, bool comma);
    void printCsv(FILE* out);

    // Widths computed by the last print, per column number.
    int firstWidthOf(int col) const { return firstWidth[col]; }
    int maxWidthOf(int col) const { return maxWidth[col]; }
    int freqWidthOf(int col) const { return freqWidth[col]; }

private:
    // Cells shorter than this are stored by setCell's quick path (their
    // length is one byte) and counted without a size check.
    static constexpr size_t kShortCell = 0x80;
    // The most bytes a number formatted in place can take (less than kShortCell).
    static constexpr size_t kNumberRoom = 64;

    enum class Align : unsigned char { Left, Right, Center, AsIs };
    enum class Width : unsigned char { Max, Freq, TabStop };
    enum class Side : unsigned char { None, Left, Right };

    // Where a row's entries are: chunk number, offset and byte count.
    struct RowRef {
        uint32_t chunk = 0;
        uint32_t offset = 0;
        uint64_t length = 0;
    };
    struct Chunk {
        std::unique_ptr<char[]> data;  // capacity bytes and a readable tail (kTail)
        size_t used = 0;
        size_t capacity = 0;
    };
    struct Column {
        std::string key;
        bool hidden = false;
        bool nameColumn = false;
        Align align = Align::Left;
        Width width = Width::Max;
        Side side = Side::None;
        std::string decoration;
        // The lengths of the column's cells: counted by length up to
        // kLongCell (room for the short ones from the start), the longer ones
        // listed; and the row position and length of its first non-empty cell.
        std::vector<uint32_t> lengthCount;
        std::vector<int> longLengths;
        int firstPos = INT32_MAX;
        int firstLen = 0;
    };
    // How a data line lays out one column (see print).
    struct Layout {
        Width width;
        Align align;
        bool blankCommas;
        int fixed;            // the width that cells are filled to
        // How a fill is shared out: fill & fillMask blanks in all, of them
        // (kept * leftMul + leftAdd) / 2 on the left.
        int fillMask;
        int leftMul;
        int leftAdd;
        uint32_t before;      // offset and length of the left decoration text
        uint32_t beforeLen;   // in `layoutText`
        uint32_t after;       // the right decoration and the separator
        uint32_t afterLen;
        int afterPos;         // what `after` adds to the running position
    };

    int rowPosition(int row) const;
    int addRow(int row);
    // A position for a row number not seen before.
    int newRow(int row);
    // Room for `bytes` more at the end of the last chunk.
    void makeRoom(size_t bytes);
    void newChunk(size_t capacity);
    // Every case setCell's quick path leaves out: a new row's first cell,
    // then the rest.
    void setCellOther(int row, size_t col, std::string_view text);
    void setCellGeneral(int row, size_t col, std::string_view text);
    void countCell(size_t col, int pos, size_t len);
    // countCell for a length below kShortCell.
    inline void countShortCell(size_t col, size_t pos, size_t len);
    // Where a new cell of the open row, in one of its first 64 columns, can
    // be written in place (kNumberRoom bytes); null when the quick path of
    // setCell does not apply.
    inline char* cellRoom(int row, size_t col);
    // Completes the cell of `len` bytes written at cellRoom(row, col).
    inline void closeCellRoom(size_t col, size_t len);
    // setCellInt where it cannot write in place.
    void setCellIntOther(int row, int col, const char* format, int value);
    // setCellDouble for a value other than the format's last one.
    void setCellNewDouble(int row, int col, CellFormat& f, double value);
    // Text of a double formatted as `f` says, at `out` (kNumberRoom bytes);
    // its length, or -1 when only printf can write it.
    static int formatDouble(const CellFormat& f, double value, char* out);
    // n bytes from src to dst (which do not overlap), short ones without a call.
    static inline void copyBytes(char* dst, const char* src, size_t n);
    void clearCounts(Column& col);
    // Counts every stored cell again (after a cell was replaced).
    void recount();
    // The texts of the row at `pos` into `cells` (one per column, null data
    // when absent).
    void rowCells(int pos, std::vector<std::string_view>& cells) const;
    void computeWidths();
    // The most bytes one line (header or row) can take with the current widths.
    size_t lineBound() const;
    // Writes the header line at `out` (room for lineBound() bytes); returns its end.
    char* appendHeader(char* out) const;
    // Writes one data line from the row's cells, as laid out in `layouts`.
    char* appendRow(char* out, const std::string_view* cells) const;

    int nRows;
    std::map<std::string, int, std::less<>> columnNumbers;
    // Cells mostly come in the same column order row after row: the column
    // that followed the last one named the previous time is tried before the
    // map (at first, the next column).
    size_t lastColumn = SIZE_MAX;
    std::vector<size_t> follower;
    // The row whose entries end the store (none: outside the int range), its
    // position and which of the columns below 64 it holds: a new cell of that
    // row is appended without looking at its other entries.
    int64_t openRow = INT64_MIN;
    size_t openPos = 0;
    uint64_t openMask = 0;
    // A cell was replaced since the lengths were last counted.
    bool countsStale = false;
    std::vector<Column> columns;
    std::vector<int> rowKeys;
    std::vector<RowRef> rowRefs;  // per row position
    // Row number -> position: a flat array for the usual small non-negative
    // numbers, a hash for the rest.
    std::vector<int> densePositions;
    std::unordered_map<int, int> sparsePositions;
    std::vector<Chunk> chunks;
    std::string separator;
    std::vector<int> firstWidth;
    std::vector<int> maxWidth;
    std::vector<int> freqWidth;
    std::vector<Layout> layouts;
    std::string layoutText;
};

// The usual case, inline at the caller: a new column (one of the first 64)
// of the open row, a short text. The entry is two bytes (column, length) and
// the text.
[[gnu::always_inline]] inline void TableWriter::setCell(int row, int col, std::string_view text) {
    const size_t c = static_cast<size_t>(col);
    const size_t len = text.size();
    if (row == openRow && c < 64 && len < kShortCell && ((openMask >> c) & 1) == 0) {
        Chunk& ch = chunks.back();
        if (ch.capacity - ch.used >= 2 + len) {
            char* p = ch.data.get() + ch.used;
            p[0] = static_cast<char>(c);
            p[1] = static_cast<char>(len);
            copyBytes(p + 2, text.data(), len);
            ch.used += 2 + len;
            rowRefs[openPos].length += 2 + len;
            openMask |= uint64_t{1} << c;
            countShortCell(c, openPos, len);
            return;
        }
    }
    setCellOther(row, c, text);
}

// Plain "%d" (row numbers) in place when it can.
[[gnu::always_inline]] inline void TableWriter::setCellInt(int row, int col, const char* format, int value) {
    const size_t c = static_cast<size_t>(col);
    if (format[0] == '%' && format[1] == 'd' && format[2] == '\0') {
        if (char* room = cellRoom(row, c)) {
            closeCellRoom(c, static_cast<size_t>(std::to_chars(room, room + kNumberRoom, value).ptr - room));
            return;
        }
    }
    setCellIntOther(row, col, format, value);
}

// The value of the format's last call: its text again.
[[gnu::always_inline]] inline void TableWriter::setCellDouble(int row, int col, CellFormat& f, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // (Kept texts are shorter than 32 bytes; the mask says so to the compiler.)
    if (f.hasLast && bits == f.lastBits)
        setCell(row, col, std::string_view(f.lastText, f.lastLen & 31u));
    else
        setCellNewDouble(row, col, f, value);
}

[[gnu::always_inline]] inline char* TableWriter::cellRoom(int row, size_t c) {
    if (row == openRow && c < 64 && ((openMask >> c) & 1) == 0) {
        Chunk& ch = chunks.back();
        if (ch.capacity - ch.used >= 2 + kNumberRoom) return ch.data.get() + ch.used + 2;
    }
    return nullptr;
}

[[gnu::always_inline]] inline void TableWriter::closeCellRoom(size_t c, size_t len) {
    Chunk& ch = chunks.back();
    char* p = ch.data.get() + ch.used;
    p[0] = static_cast<char>(c);
    p[1] = static_cast<char>(len);
    ch.used += 2 + len;
    rowRefs[openPos].length += 2 + len;
    openMask |= uint64_t{1} << c;
    countShortCell(c, openPos, len);
}

[[gnu::always_inline]] inline void TableWriter::countShortCell(size_t col, size_t pos, size_t len) {
    Column& k = columns[col];
    ++k.lengthCount[len];
    if (len != 0 && static_cast<int>(pos) < k.firstPos) {
        k.firstPos = static_cast<int>(pos);
        k.firstLen = static_cast<int>(len);
    }
}

[[gnu::always_inline]] inline void TableWriter::copyBytes(char* dst, const char* src, size_t n) {
    if (n >= 4 && n <= 32) {
        if (n >= 16) {
            std::memcpy(dst, src, 16);
            std::memcpy(dst + n - 16, src + n - 16, 16);
        } else if (n >= 8) {
            std::memcpy(dst, src, 8);
            std::memcpy(dst + n - 8, src + n - 8, 8);
        } else {
            std::memcpy(dst, src, 4);
            std::memcpy(dst + n - 4, src + n - 4, 4);
        }
    } else if (n < 4) {
        if (n != 0) {
            dst[0] = src[0];
            dst[n / 2] = src[n / 2];
            dst[n - 1] = src[n - 1];
        }
    } else {
        std::memcpy(dst, src, n);
    }
}

// A new text: the text between double quotes, inner quotes doubled.
std::string quote_text(const std::string& text);
// A new copy of a text.
std::string copy_text(const std::string& text);
