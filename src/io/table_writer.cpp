#include "io/table_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace {

const int kTabWidth = 6;
// Lines are gathered into a buffer of about this size before each write. A
// block this large goes past the stream's small buffer in one write call
// for the most part, without being copied into it.
const size_t kFlushBytes = 1 << 18;

// printf-style text into `out` (replacing it); `buf` holds short results.
std::string_view formatNumber(char (&buf)[128], std::string& out, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    int len = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::string_view text;
    if (len >= 0 && static_cast<size_t>(len) < sizeof buf) {
        text = std::string_view(buf, static_cast<size_t>(len));
    } else if (len >= 0) {  // longer than the buffer: format again at full size
        out.resize(static_cast<size_t>(len) + 1);
        std::vsnprintf(&out[0], out.size(), format, again);
        out.resize(static_cast<size_t>(len));
        text = out;
    }
    va_end(again);
    return text;
}

// Reads "%[W][.P]e" or "%[W][.P]g" (no flags, W up to 64, P up to 40);
// false for any other format.
bool parseFloatFormat(const char* format, char& conv, size_t& width, int& precision) {
    if (format[0] != '%' || format[1] == '0') return false;
    const char* p = format + 1;
    width = 0;
    precision = 6;
    for (; *p >= '0' && *p <= '9'; ++p) {
        width = width * 10 + static_cast<size_t>(*p - '0');
        if (width > 64) return false;
    }
    if (*p == '.') {
        ++p;
        if (*p < '0' || *p > '9') return false;
        precision = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            precision = precision * 10 + (*p - '0');
            if (precision > 40) return false;
        }
    }
    conv = *p++;
    if (*p != '\0' || (conv != 'e' && conv != 'g')) return false;
    if (conv == 'g' && precision == 0) precision = 1;
    return true;
}

// printf's text of a finite double for a format read by parseFloatFormat,
// through to_chars or, for whole numbers, directly: the same characters.
// Writes at most 64 bytes at `out` (the width, or 48 for the longest
// number); returns the length.
size_t writeFloat(char conv, size_t width, int precision, double value, char* out) {
    char digits[96];
    size_t len = 0;
    // A whole number whose digits all fit the precision needs no rounding:
    // "%g" prints it as it is, "%e" as its digits with zeros added.
    const double magnitude = std::fabs(value);
    bool done = false;
    if (magnitude < 1e15 && magnitude == std::trunc(magnitude)) {
        char whole[24];
        const char* end = std::to_chars(whole, whole + sizeof whole, static_cast<uint64_t>(magnitude)).ptr;
        const int k = static_cast<int>(end - whole);
        char* q = digits;
        if (std::signbit(value)) *q++ = '-';
        if (conv == 'g' && k <= precision) {
            std::memcpy(q, whole, static_cast<size_t>(k));
            q += k;
            done = true;
        } else if (conv == 'e' && k <= precision + 1) {
            *q++ = whole[0];
            if (precision > 0) {
                *q++ = '.';
                std::memcpy(q, whole + 1, static_cast<size_t>(k - 1));
                std::memset(q + k - 1, '0', static_cast<size_t>(precision - (k - 1)));
                q += precision;
            }
            const int exponent = whole[0] == '0' ? 0 : k - 1;
            *q++ = 'e';
            *q++ = '+';
            *q++ = static_cast<char>('0' + exponent / 10);
            *q++ = static_cast<char>('0' + exponent % 10);
            done = true;
        }
        len = static_cast<size_t>(q - digits);
    }
    if (!done) {
        const auto written = std::to_chars(digits, digits + sizeof digits, value,
                                           conv == 'e' ? std::chars_format::scientific
                                                       : std::chars_format::general,
                                           precision);
        len = static_cast<size_t>(written.ptr - digits);
    }
    const size_t pad = width > len ? width - len : 0;
    std::memset(out, ' ', pad);
    std::memcpy(out + pad, digits, len);
    return pad + len;
}

// printf's "%[W][.P]e" and "%[W][.P]g" (no flags) of a finite double; false
// for any other format or value.
bool formatFloat(char (&buf)[128], const char* format, double value, std::string_view& text) {
    char conv;
    size_t width;
    int precision;
    if (!std::isfinite(value) || !parseFloatFormat(format, conv, width, precision)) return false;
    text = std::string_view(buf, writeFloat(conv, width, precision, value, buf));
    return true;
}

// Rows are stored in chunks of this size (a larger row gets a chunk of its own).
// Result tables are written at the end of a run, when the blocks freed by the
// earlier phases are mostly below 128 KB: chunks of this size fit in them
// instead of taking fresh pages.
const size_t kChunkBytes = 1 << 16;
// Bytes past a chunk's capacity (and past the layout texts) that may be read:
// short texts are copied as one block of this size.
const size_t kTail = 16;
// Cell lengths up to this are counted by length; longer ones are listed.
const size_t kLongCell = 1 << 16;

size_t varintSize(uint64_t v) {
    size_t n = 1;
    for (; v >= 0x80; v >>= 7) ++n;
    return n;
}

char* putVarint(char* p, uint64_t v) {
    for (; v >= 0x80; v >>= 7) *p++ = static_cast<char>((v & 0x7f) | 0x80);
    *p++ = static_cast<char>(v);
    return p;
}

const char* getVarint(const char* p, uint64_t& v) {
    // Column numbers and cell lengths are nearly always one byte.
    unsigned char b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
        v = b;
        return p + 1;
    }
    v = 0;
    int shift = 0;
    do {
        b = static_cast<unsigned char>(*p++);
        v |= static_cast<uint64_t>(b & 0x7f) << shift;
        shift += 7;
    } while (b & 0x80);
    return p;
}

// One (column, text) entry of a row record; returns the next entry.
const char* getEntry(const char* p, uint64_t& col, std::string_view& text) {
    uint64_t len;
    p = getVarint(p, col);
    p = getVarint(p, len);
    text = std::string_view(p, static_cast<size_t>(len));
    return p + len;
}

// Calls f(column, text) for each entry of one row record.
template <class F>
void forEachEntry(const char* p, const char* end, F&& f) {
    while (p < end) {
        uint64_t col;
        std::string_view text;
        p = getEntry(p, col, text);
        f(static_cast<size_t>(col), text);
    }
}

int tabFill(int len, int pos) { return ((len + pos) / kTabWidth + 1) * kTabWidth - len - pos; }

const char kBlanks[kTail + 1] = "                ";

// n blanks at out; the kTail bytes from out must be writable.
inline char* putBlanks(char* out, int n) {
    if (n <= static_cast<int>(kTail)) {
        std::memcpy(out, kBlanks, kTail);
    } else if (n <= static_cast<int>(2 * kTail)) {
        std::memcpy(out, kBlanks, kTail);
        std::memcpy(out + n - kTail, kBlanks, kTail);
    } else {
        std::memset(out, ' ', static_cast<size_t>(n));
    }
    return out + n;
}

// n bytes of src at out; the kTail bytes from src must be readable and those
// from out writable (what lies past n is overwritten later or never written).
inline char* putText(char* out, const char* src, size_t n) {
    if (n <= kTail) {
        std::memcpy(out, src, kTail);
    } else if (n <= 2 * kTail) {
        std::memcpy(out, src, kTail);
        std::memcpy(out + n - kTail, src + n - kTail, kTail);
    } else {
        std::memcpy(out, src, n);
    }
    return out + n;
}

}  // namespace

CellFormat::CellFormat(const char* text) : format(text) {
    if (parseFloatFormat(text, conv, width, precision)) kind = Kind::Float;
    plainG = std::strcmp(text, "%g") == 0;
}

TableWriter::TableWriter() : nRows(0), separator(" ") {}

void TableWriter::clear() {
    nRows = 0;
    lastColumn = SIZE_MAX;
    follower.clear();
    openRow = INT64_MIN;
    openPos = 0;
    openMask = 0;
    countsStale = false;
    columnNumbers.clear();
    columns.clear();
    rowKeys.clear();
    rowRefs.clear();
    densePositions.clear();
    sparsePositions.clear();
    chunks.clear();
    firstWidth.clear();
    maxWidth.clear();
    freqWidth.clear();
}

int TableWriter::columnNumber(std::string_view key) {
    const size_t guess = lastColumn < follower.size() ? follower[lastColumn] : 0;
    if (guess < columns.size() && columns[guess].key.size() == key.size() &&
        (key.empty() || std::memcmp(columns[guess].key.data(), key.data(), key.size()) == 0)) {
        lastColumn = guess;
        return static_cast<int>(guess);
    }
    auto it = columnNumbers.find(key);
    if (it != columnNumbers.end()) {
        const size_t found = static_cast<size_t>(it->second);
        if (lastColumn < follower.size()) follower[lastColumn] = found;
        lastColumn = found;
        return it->second;
    }
    int c = static_cast<int>(columns.size());
    if (lastColumn < follower.size()) follower[lastColumn] = static_cast<size_t>(c);
    lastColumn = static_cast<size_t>(c);
    follower.push_back(static_cast<size_t>(c) + 1);
    columnNumbers.emplace(std::string(key), c);
    Column col;
    col.key = std::string(key);
    col.hidden = !key.empty() && key[0] == '_';
    col.nameColumn = key == "NAME";
    clearCounts(col);
    columns.push_back(std::move(col));
    return c;
}

void TableWriter::defineColumn(std::string_view key, std::string_view alignment,
                               std::string_view option) {
    Column& col = columns[static_cast<size_t>(columnNumber(key))];
    col.align = alignment == "right"    ? Align::Right
                : alignment == "center" ? Align::Center
                : alignment == "asis"   ? Align::AsIs
                                        : Align::Left;
    col.width = option == "tabstop" ? Width::TabStop : option == "freq" ? Width::Freq : Width::Max;
}

void TableWriter::setDecoration(std::string_view key, std::string_view text, std::string_view side) {
    Column& col = columns[static_cast<size_t>(columnNumber(key))];
    col.decoration = std::string(text);
    col.side = side == "left" ? Side::Left : side == "right" ? Side::Right : Side::None;
}

int TableWriter::rowPosition(int row) const {
    // A row kept in the hash before the flat array reached it is not in the
    // array: the hash is asked too when it holds any row.
    if (row >= 0 && static_cast<size_t>(row) < densePositions.size()) {
        const int pos = densePositions[static_cast<size_t>(row)];
        if (pos >= 0 || sparsePositions.empty()) return pos;
    }
    auto it = sparsePositions.find(row);
    return it == sparsePositions.end() ? -1 : it->second;
}

int TableWriter::addRow(int row) {
    const int pos = rowPosition(row);
    return pos >= 0 ? pos : newRow(row);
}

int TableWriter::newRow(int row) {
    const int pos = nRows;
    // Row numbers mostly run 0, 1, 2, ...: keep them in the flat array while
    // it stays within a small multiple of the row count.
    if (row >= 0 && static_cast<size_t>(row) < 2 * static_cast<size_t>(nRows) + 1024) {
        if (static_cast<size_t>(row) >= densePositions.size()) {
            size_t grown = std::max(static_cast<size_t>(row) + 1, 2 * densePositions.size());
            densePositions.resize(grown, -1);
        }
        densePositions[row] = pos;
    } else {
        sparsePositions.emplace(row, pos);
    }
    rowKeys.push_back(row);
    rowRefs.emplace_back();
    nRows = static_cast<int>(rowKeys.size());
    return pos;
}

void TableWriter::registerRow(int row) { addRow(row); }

void TableWriter::reserveRows(int n) {
    if (n <= 0) return;
    const size_t count = static_cast<size_t>(n);
    rowKeys.reserve(count);
    rowRefs.reserve(count);
    if (densePositions.size() < count) densePositions.resize(count, -1);
}

void TableWriter::newChunk(size_t capacity) {
    Chunk fresh;
    fresh.capacity = capacity;
    fresh.data.reset(new char[capacity + kTail]);
    chunks.push_back(std::move(fresh));
}

void TableWriter::makeRoom(size_t bytes) {
    if (!chunks.empty()) {
        const Chunk& last = chunks.back();
        // An oversized chunk holds its one row only, so offsets stay small.
        if (last.capacity <= kChunkBytes && last.capacity - last.used >= bytes) return;
    }
    newChunk(std::max(kChunkBytes, bytes));
}

void TableWriter::clearCounts(Column& col) {
    col.lengthCount.assign(kShortCell, 0);
    col.longLengths.clear();
    col.firstPos = INT32_MAX;
    col.firstLen = 0;
}

void TableWriter::countCell(size_t col, int pos, size_t len) {
    Column& k = columns[col];
    if (len < k.lengthCount.size()) {
        ++k.lengthCount[len];
    } else if (len <= kLongCell) {
        k.lengthCount.resize(len + 1, 0);
        ++k.lengthCount[len];
    } else {
        k.longLengths.push_back(static_cast<int>(len));
    }
    if (len != 0 && pos < k.firstPos) {
        k.firstPos = pos;
        k.firstLen = static_cast<int>(len);
    }
}

void TableWriter::setCell(int row, std::string_view key, std::string_view text) {
    setCell(row, columnNumber(key), text);
}

void TableWriter::setCellOther(int row, size_t c, std::string_view text) {
    const size_t len = text.size();
    // The first cell of a new row, short and in one of the first 64 columns:
    // the row's entries start at the end of the store.
    if (c < 64 && len < kShortCell && rowPosition(row) < 0) {
        makeRoom(2 + len);
        const size_t pos = static_cast<size_t>(newRow(row));
        Chunk& ch = chunks.back();
        char* p = ch.data.get() + ch.used;
        p[0] = static_cast<char>(c);
        p[1] = static_cast<char>(len);
        copyBytes(p + 2, text.data(), len);
        RowRef& r = rowRefs[pos];
        r.chunk = static_cast<uint32_t>(chunks.size() - 1);
        r.offset = static_cast<uint32_t>(ch.used);
        r.length = 2 + len;
        ch.used += 2 + len;
        openRow = row;
        openPos = pos;
        openMask = uint64_t{1} << c;
        countShortCell(c, pos, len);
        return;
    }
    setCellGeneral(row, c, text);
}

void TableWriter::setCellGeneral(int row, size_t c, std::string_view text) {
    const size_t pos = static_cast<size_t>(addRow(row));
    RowRef r = rowRefs[pos];
    const bool open = row == openRow;
    // The row's entry for this column, if it has one: dropped, the new one
    // goes at the end of the row. (Not searched for where the open row is
    // known to hold none.)
    char* base = r.length != 0 ? chunks[r.chunk].data.get() + r.offset : nullptr;
    const bool knownAbsent = open && c < 64 && ((openMask >> c) & 1) == 0;
    size_t oldStart = 0;
    size_t oldLen = 0;
    for (const char* p = knownAbsent ? nullptr : base; p != nullptr && p < base + r.length;) {
        const char* start = p;
        uint64_t col;
        std::string_view old;
        p = getEntry(p, col, old);
        if (col == c) {
            oldStart = static_cast<size_t>(start - base);
            oldLen = static_cast<size_t>(p - start);
            break;
        }
    }
    const size_t kept = r.length - oldLen;
    const size_t entry = varintSize(c) + varintSize(text.size()) + text.size();
    // The open row's entries end the store.
    if (open && r.length != 0) {
        Chunk& ch = chunks.back();
        if (oldLen != 0) {
            std::memmove(base + oldStart, base + oldStart + oldLen, r.length - oldStart - oldLen);
            ch.used -= oldLen;
        }
        if (ch.capacity - ch.used < entry) {
            // Move the row into a fresh chunk; its old place is given back.
            const size_t oldChunk = r.chunk;
            newChunk(std::max(kChunkBytes, kept + entry));
            Chunk& fresh = chunks.back();
            std::memcpy(fresh.data.get(), base, kept);
            fresh.used = kept;
            Chunk& left = chunks[oldChunk];
            left.used = r.offset;
            if (left.used == 0) {
                left.data.reset();
                left.capacity = 0;
            }
            r.chunk = static_cast<uint32_t>(chunks.size() - 1);
            r.offset = 0;
        }
    } else {
        // A new row, or a row set again after later rows: its entries are
        // copied to the end (the old bytes stay unused).
        makeRoom(kept + entry);
        Chunk& ch = chunks.back();
        char* dest = ch.data.get() + ch.used;
        if (kept != 0) {
            std::memcpy(dest, base, oldStart);
            std::memcpy(dest + oldStart, base + oldStart + oldLen, r.length - oldStart - oldLen);
        }
        r.chunk = static_cast<uint32_t>(chunks.size() - 1);
        r.offset = static_cast<uint32_t>(ch.used);
        ch.used += kept;
    }
    Chunk& ch = chunks.back();
    char* p = ch.data.get() + ch.used;
    p = putVarint(p, c);
    p = putVarint(p, text.size());
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    ch.used += entry;
    r.length = kept + entry;
    rowRefs[pos] = r;
    // The row now ends the store: it is the open one.
    if (!open) {
        openRow = row;
        openPos = pos;
        openMask = 0;
        const char* q = ch.data.get() + r.offset;
        forEachEntry(q, q + r.length, [&](size_t col, std::string_view) {
            if (col < 64) openMask |= uint64_t{1} << col;
        });
    } else if (c < 64) {
        openMask |= uint64_t{1} << c;
    }
    if (oldLen != 0)
        countsStale = true;
    else if (!countsStale)
        countCell(c, static_cast<int>(pos), text.size());
}

void TableWriter::setCellInt(int row, std::string_view key, const char* format, int value) {
    setCellInt(row, columnNumber(key), format, value);
}

void TableWriter::setCellIntOther(int row, int col, const char* format, int value) {
    char buf[128];
    // Plain "%d" is written directly.
    if (format[0] == '%' && format[1] == 'd' && format[2] == '\0') {
        auto done = std::to_chars(buf, buf + sizeof buf, value);
        setCell(row, col, std::string_view(buf, static_cast<size_t>(done.ptr - buf)));
        return;
    }
    std::string longText;
    setCell(row, col, formatNumber(buf, longText, format, value));
}

void TableWriter::setCellDouble(int row, std::string_view key, const char* format, double value) {
    setCellDouble(row, columnNumber(key), format, value);
}

void TableWriter::setCellDouble(int row, int col, const char* format, double value) {
    char buf[128];
    // "%g" of a whole number below 10^6 is its decimal digits: written
    // directly, as most values of a result table are. (-0 keeps its sign
    // through printf.)
    if (format[0] == '%' && format[1] == 'g' && format[2] == '\0' && value > -1e6 && value < 1e6 &&
        value == std::trunc(value) && !(value == 0.0 && std::signbit(value))) {
        auto done = std::to_chars(buf, buf + sizeof buf, static_cast<long>(value));
        setCell(row, col, std::string_view(buf, static_cast<size_t>(done.ptr - buf)));
        return;
    }
    std::string_view text;
    if (formatFloat(buf, format, value, text)) {
        setCell(row, col, text);
        return;
    }
    std::string longText;
    setCell(row, col, formatNumber(buf, longText, format, value));
}

int TableWriter::formatDouble(const CellFormat& f, double value, char* out) {
    // "%g" of a whole number below 10^6 is its decimal digits. (-0 keeps its
    // sign through printf.)
    if (f.plainG && value > -1e6 && value < 1e6) {
        const long whole = static_cast<long>(value);
        if (static_cast<double>(whole) == value && (whole != 0 || !std::signbit(value)))
            return static_cast<int>(std::to_chars(out, out + kNumberRoom, whole).ptr - out);
    }
    if (f.kind != CellFormat::Kind::Float || !std::isfinite(value)) return -1;
    return static_cast<int>(writeFloat(f.conv, f.width, f.precision, value, out));
}

void TableWriter::setCellNewDouble(int row, int col, CellFormat& f, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const size_t c = static_cast<size_t>(col);
    char* const room = cellRoom(row, c);
    // Formatted where the cell goes when it can, else in a buffer.
    char buf[128];
    std::string longText;
    char* const out = room ? room : buf;
    std::string_view text;
    const int len = formatDouble(f, value, out);
    if (len >= 0)
        text = std::string_view(out, static_cast<size_t>(len));
    else
        text = formatNumber(buf, longText, f.format, value);
    if (text.size() <= sizeof f.lastText) {
        std::memcpy(f.lastText, text.data(), text.size());
        f.lastLen = static_cast<unsigned char>(text.size());
        f.lastBits = bits;
        f.hasLast = true;
    }
    if (room && text.data() == room)
        closeCellRoom(c, text.size());
    else
        setCell(row, col, text);
}

void TableWriter::rowCells(int pos, std::vector<std::string_view>& cells) const {
    cells.assign(columns.size(), std::string_view());
    const RowRef& r = rowRefs[static_cast<size_t>(pos)];
    if (r.length == 0) return;
    const char* p = chunks[r.chunk].data.get() + r.offset;
    forEachEntry(p, p + r.length, [&](size_t col, std::string_view text) { cells[col] = text; });
}

std::optional<std::string> TableWriter::cell(int row, std::string_view key) const {
    auto k = columnNumbers.find(key);
    if (k == columnNumbers.end()) return std::nullopt;
    const int pos = rowPosition(row);
    if (pos < 0) return std::nullopt;
    std::vector<std::string_view> cells;
    rowCells(pos, cells);
    const std::string_view text = cells[static_cast<size_t>(k->second)];
    if (text.data() == nullptr) return std::nullopt;
    return std::string(text);
}

void TableWriter::recount() {
    for (Column& k : columns) clearCounts(k);
    for (int pos = 0; pos < nRows; ++pos) {
        const RowRef& r = rowRefs[static_cast<size_t>(pos)];
        if (r.length == 0) continue;
        const char* p = chunks[r.chunk].data.get() + r.offset;
        forEachEntry(p, p + r.length, [&](size_t c, std::string_view text) { countCell(c, pos, text.size()); });
    }
    countsStale = false;
}

void TableWriter::computeWidths() {
    if (countsStale) recount();
    const size_t nCols = columns.size();
    firstWidth.assign(nCols, 0);
    maxWidth.assign(nCols, 0);
    freqWidth.assign(nCols, 0);
    for (size_t c = 0; c < nCols; ++c) {
        Column& col = columns[c];
        const std::vector<uint32_t>& h = col.lengthCount;
        std::vector<int>& longs = col.longLengths;
        firstWidth[c] = col.firstLen;
        if (!longs.empty()) {
            maxWidth[c] = *std::max_element(longs.begin(), longs.end());
        } else {
            size_t top = h.size();
            while (top > 0 && h[top - 1] == 0) --top;
            maxWidth[c] = top > 0 ? static_cast<int>(top - 1) : 0;
        }
        // The width that 90% of the cells do not exceed: the k-th smallest
        // length (a single cell's length is its own).
        size_t n = longs.size();
        for (uint32_t count : h) n += count;
        if (n > 0) {
            const size_t k = static_cast<size_t>(0.9 * static_cast<double>(n));
            size_t seen = 0;
            bool found = false;
            for (size_t len = 0; len < h.size(); ++len) {
                seen += h[len];
                if (seen > k) {
                    freqWidth[c] = static_cast<int>(len);
                    found = true;
                    break;
                }
            }
            if (!found) {
                const size_t kl = k - seen;
                std::nth_element(longs.begin(), longs.begin() + static_cast<std::ptrdiff_t>(kl), longs.end());
                freqWidth[c] = longs[kl];
            }
        }
        if (!col.hidden) {
            const int klen = static_cast<int>(col.key.size());
            maxWidth[c] = std::max(maxWidth[c], klen);
            freqWidth[c] = std::max(freqWidth[c], klen);
        }
    }
}

size_t TableWriter::lineBound() const {
    size_t bound = 1 + 2 * kTail;  // the newline; blocks copied past the end
    for (size_t c = 0; c < columns.size(); ++c) {
        const Column& col = columns[c];
        // Text and fill: at most the widest cell or key plus a tab's fill.
        bound += static_cast<size_t>(maxWidth[c]) + static_cast<size_t>(freqWidth[c]) +
                 static_cast<size_t>(firstWidth[c]) + col.key.size() + kTabWidth;
        bound += col.decoration.size() + 1 + separator.size();
    }
    return bound;
}

char* TableWriter::appendHeader(char* out) const {
    int pos = 0;
    const int nCols = static_cast<int>(columns.size());
    const size_t sepLen = separator.size();
    for (int c = 0; c < nCols; ++c) {
        const Column& col = columns[static_cast<size_t>(c)];
        if (col.side == Side::Left) {
            std::memcpy(out, col.decoration.data(), col.decoration.size());
            out += col.decoration.size();
            *out++ = ' ';
        }
        std::string_view text;
        if (!col.hidden) text = col.key;
        const int len = static_cast<int>(text.size());
        int fill;
        if (col.width == Width::TabStop)
            fill = tabFill(firstWidth[c], pos) + firstWidth[c] - len;
        else if (col.width == Width::Freq)
            fill = freqWidth[c] - len;
        else
            fill = maxWidth[c] - len;
        // Keys are centred, the odd blank on the left.
        const int right = fill / 2;
        const int left = fill - right;
        if (left > 0) {
            std::memset(out, ' ', static_cast<size_t>(left));
            out += left;
        }
        if (len > 0) {
            std::memcpy(out, text.data(), text.size());
            out += len;
        }
        if (right > 0) {
            std::memset(out, ' ', static_cast<size_t>(right));
            out += right;
        }
        pos += len + std::max(left, 0) + std::max(right, 0);
        if (col.side == Side::Right) {
            *out++ = ' ';
            std::memcpy(out, col.decoration.data(), col.decoration.size());
            out += col.decoration.size();
        }
        if (c != nCols - 1) {
            std::memcpy(out, separator.data(), sepLen);
            out += sepLen;
            pos += static_cast<int>(sepLen);
        }
    }
    *out++ = '\n';
    return out;
}

char* TableWriter::appendRow(char* out, const std::string_view* cells) const {
    int pos = 0;
    const char* const texts = layoutText.data();
    const size_t nCols = layouts.size();
    for (size_t c = 0; c < nCols; ++c) {
        const Layout& l = layouts[c];
        if (l.beforeLen != 0) out = putText(out, texts + l.before, l.beforeLen);
        const std::string_view text = cells[c];
        const int len = static_cast<int>(text.size());
        int fill = l.fixed - len;
        if (l.width != Width::Max && (l.width == Width::TabStop || fill < 0)) fill = tabFill(len, pos);
        // Fills are never negative here: a cell is at most its column's
        // widest one, and a tab fill is at least one blank.
        fill &= l.fillMask;
        const int left = (fill * l.leftMul + l.leftAdd) >> 1;
        const int right = fill - left;
        if (left > 0) out = putBlanks(out, left);
        if (l.blankCommas) {
            // A comma inside a name would split the CSV field.
            for (char ch : text) *out++ = ch == ',' ? ' ' : ch;
        } else if (len > 0) {
            out = putText(out, text.data(), text.size());
        }
        if (right > 0) out = putBlanks(out, right);
        pos += len + left + right + l.afterPos;
        if (l.afterLen != 0) out = putText(out, texts + l.after, l.afterLen);
    }
    *out++ = '\n';
    return out;
}

void TableWriter::print(FILE* out, bool comma) {
    if (!out) out = stdout;
    computeWidths();
    // Each column's layout for the data lines; the decorations and the
    // separator that follows a column are one text.
    const size_t nCols = columns.size();
    layouts.assign(nCols, Layout{});
    layoutText.clear();
    for (size_t c = 0; c < nCols; ++c) {
        const Column& col = columns[c];
        Layout& l = layouts[c];
        l.width = col.width;
        l.align = col.align;
        l.blankCommas = comma && col.nameColumn;
        l.fixed = col.width == Width::Freq ? freqWidth[c] : maxWidth[c];
        // Left: all on the right; right: all on the left; centred: the odd
        // blank on the left; as is: none.
        l.fillMask = col.align == Align::AsIs ? 0 : -1;
        l.leftMul = col.align == Align::Right ? 2 : col.align == Align::Center ? 1 : 0;
        l.leftAdd = col.align == Align::Center ? 1 : 0;
        l.before = static_cast<uint32_t>(layoutText.size());
        if (col.side == Side::Left) layoutText.append(col.decoration).append(1, ' ');
        l.beforeLen = static_cast<uint32_t>(layoutText.size() - l.before);
        l.after = static_cast<uint32_t>(layoutText.size());
        if (col.side == Side::Right) layoutText.append(1, ' ').append(col.decoration);
        if (c + 1 != nCols) {
            layoutText.append(separator);
            l.afterPos = static_cast<int>(separator.size());
        } else {
            l.afterPos = 0;
        }
        l.afterLen = static_cast<uint32_t>(layoutText.size() - l.after);
    }
    layoutText.append(kTail, '\0');  // readable past the last text
    // Lines go straight into a flat buffer with room for a whole line past
    // the flush mark, so no append checks its capacity.
    const size_t room = kFlushBytes + lineBound();
    std::unique_ptr<char[]> buf(new char[room]);
    char* const begin = buf.get();
    char* end = appendHeader(begin);
    std::vector<std::string_view> cells(nCols);
    // Each row starts from a copy of the absent cells (one block copy).
    const std::vector<std::string_view> absent(nCols);
    for (int p = 0; p < nRows; ++p) {
        if (nCols != 0) std::memcpy(cells.data(), absent.data(), nCols * sizeof(std::string_view));
        const RowRef& r = rowRefs[static_cast<size_t>(p)];
        const char* q = r.length != 0 ? chunks[r.chunk].data.get() + r.offset : nullptr;
        const char* const qEnd = q + r.length;
        while (q < qEnd) {
            const unsigned char col = static_cast<unsigned char>(q[0]);
            const unsigned char len = static_cast<unsigned char>(q[1]);
            if (col < 0x80 && len < 0x80) {
                cells[col] = std::string_view(q + 2, len);
                q += 2 + len;
            } else {
                uint64_t c;
                std::string_view text;
                q = getEntry(q, c, text);
                cells[static_cast<size_t>(c)] = text;
            }
        }
        end = appendRow(end, cells.data());
        if (static_cast<size_t>(end - begin) >= kFlushBytes) {
            std::fwrite(begin, 1, static_cast<size_t>(end - begin), out);
            end = begin;
        }
    }
    if (end != begin) std::fwrite(begin, 1, static_cast<size_t>(end - begin), out);
    std::fflush(out);
}

void TableWriter::printCsv(FILE* out) {
    std::string saved = separator;
    separator = ",";
    print(out, true);
    separator = saved;
}

std::string quote_text(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"') out += '"';  // an inner quote is doubled
        out += ch;
    }
    out += '"';
    return out;
}

std::string copy_text(const std::string& text) { return text; }
