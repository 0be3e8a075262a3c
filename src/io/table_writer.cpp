#include "io/table_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace {

const int kTabWidth = 6;
// Lines are gathered into a buffer of about this size before each write.
const size_t kFlushBytes = 1 << 16;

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

// printf's "%[W][.P]e" and "%[W][.P]g" (no flags) of a finite double, through
// to_chars, which writes the same characters; false for any other format.
bool formatFloat(char (&buf)[128], const char* format, double value, std::string_view& text) {
    if (!std::isfinite(value) || format[0] != '%' || format[1] == '0') return false;
    const char* p = format + 1;
    size_t width = 0;
    int precision = 6;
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
    const char conv = *p++;
    if (*p != '\0' || (conv != 'e' && conv != 'g')) return false;
    if (conv == 'g' && precision == 0) precision = 1;
    char digits[96];
    const auto done = std::to_chars(digits, digits + sizeof digits, value,
                                    conv == 'e' ? std::chars_format::scientific : std::chars_format::general,
                                    precision);
    if (done.ec != std::errc()) return false;
    const size_t len = static_cast<size_t>(done.ptr - digits);
    const size_t pad = width > len ? width - len : 0;
    std::memset(buf, ' ', pad);
    std::memcpy(buf + pad, digits, len);
    text = std::string_view(buf, pad + len);
    return true;
}

// Rows are stored in chunks of this size (a larger row gets a chunk of its own).
const size_t kChunkBytes = 1 << 18;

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

}  // namespace

TableWriter::TableWriter() : nRows(0), separator(" ") {}

void TableWriter::clear() {
    nRows = 0;
    lastColumn = SIZE_MAX;
    follower.clear();
    lastPos = SIZE_MAX;
    lastMask = 0;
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
    if (row >= 0 && static_cast<size_t>(row) < densePositions.size()) return densePositions[row];
    auto it = sparsePositions.find(row);
    return it == sparsePositions.end() ? -1 : it->second;
}

int TableWriter::addRow(int row) {
    int pos = rowPosition(row);
    if (pos >= 0) return pos;
    pos = nRows;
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

void TableWriter::makeRoom(size_t bytes) {
    if (!chunks.empty()) {
        const Chunk& last = chunks.back();
        // An oversized chunk holds its one row only, so offsets stay small.
        if (last.capacity <= kChunkBytes && last.capacity - last.used >= bytes) return;
    }
    Chunk fresh;
    fresh.capacity = std::max(kChunkBytes, bytes);
    fresh.data.reset(new char[fresh.capacity]);
    chunks.push_back(std::move(fresh));
}

void TableWriter::setCell(int row, std::string_view key, std::string_view text) {
    const uint64_t c = static_cast<uint64_t>(columnNumber(key));
    const size_t pos = static_cast<size_t>(addRow(row));
    RowRef r = rowRefs[pos];
    const bool wasEmpty = r.length == 0;
    // The row's entry for this column, if it has one: dropped, the new one
    // goes at the end of the row. (Not searched for where the row is the one
    // set last and is known to hold none.)
    char* base = r.length != 0 ? chunks[r.chunk].data.get() + r.offset : nullptr;
    const bool knownAbsent = pos == lastPos && c < 64 && ((lastMask >> c) & 1) == 0;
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
    const bool atEnd = r.length != 0 && r.chunk + 1 == chunks.size() &&
                       r.offset + r.length == chunks.back().used;
    if (atEnd) {
        // The usual case: the row being filled is the last one stored.
        Chunk& ch = chunks.back();
        if (oldLen != 0) {
            std::memmove(base + oldStart, base + oldStart + oldLen, r.length - oldStart - oldLen);
            ch.used -= oldLen;
        }
        if (ch.capacity - ch.used < entry) {
            // Move the row into a fresh chunk; its old place is given back.
            const size_t oldChunk = r.chunk;
            Chunk fresh;
            fresh.capacity = std::max(kChunkBytes, kept + entry);
            fresh.data.reset(new char[fresh.capacity]);
            std::memcpy(fresh.data.get(), base, kept);
            fresh.used = kept;
            chunks.push_back(std::move(fresh));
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
    if (c >= 64 || (pos != lastPos && !wasEmpty)) {
        lastPos = SIZE_MAX;  // not tracked
    } else {
        if (pos != lastPos) lastMask = 0;
        lastPos = pos;
        lastMask |= uint64_t{1} << c;
    }
}

void TableWriter::setCellInt(int row, std::string_view key, const char* format, int value) {
    char buf[128];
    // Plain "%d" (row numbers) is written directly.
    if (format[0] == '%' && format[1] == 'd' && format[2] == '\0') {
        auto done = std::to_chars(buf, buf + sizeof buf, value);
        setCell(row, key, std::string_view(buf, static_cast<size_t>(done.ptr - buf)));
        return;
    }
    std::string longText;
    setCell(row, key, formatNumber(buf, longText, format, value));
}

void TableWriter::setCellDouble(int row, std::string_view key, const char* format, double value) {
    char buf[128];
    // "%g" of a whole number below 10^6 is its decimal digits: written
    // directly, as most values of a result table are. (-0 keeps its sign
    // through printf.)
    if (format[0] == '%' && format[1] == 'g' && format[2] == '\0' && value > -1e6 && value < 1e6 &&
        value == std::trunc(value) && !(value == 0.0 && std::signbit(value))) {
        auto done = std::to_chars(buf, buf + sizeof buf, static_cast<long>(value));
        setCell(row, key, std::string_view(buf, static_cast<size_t>(done.ptr - buf)));
        return;
    }
    std::string_view text;
    if (formatFloat(buf, format, value, text)) {
        setCell(row, key, text);
        return;
    }
    std::string longText;
    setCell(row, key, formatNumber(buf, longText, format, value));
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

void TableWriter::computeWidths() {
    const size_t nCols = columns.size();
    firstWidth.assign(nCols, 0);
    maxWidth.assign(nCols, 0);
    freqWidth.assign(nCols, 0);
    std::vector<size_t> count(nCols, 0);
    // One pass over every stored cell in row order. Per column, lengths up
    // to kLongCell are counted by length; the rare longer ones are listed.
    const int kLongCell = 1 << 16;
    std::vector<std::vector<int64_t>> counts(nCols);
    std::vector<std::vector<int>> longLengths(nCols);
    for (int pos = 0; pos < nRows; ++pos) {
        const RowRef& r = rowRefs[static_cast<size_t>(pos)];
        if (r.length == 0) continue;
        const char* p = chunks[r.chunk].data.get() + r.offset;
        forEachEntry(p, p + r.length, [&](size_t c, std::string_view text) {
            const int len = static_cast<int>(text.size());
            if (firstWidth[c] == 0) firstWidth[c] = len;
            if (len > maxWidth[c]) maxWidth[c] = len;
            ++count[c];
            if (len <= kLongCell) {
                std::vector<int64_t>& h = counts[c];
                if (h.size() <= static_cast<size_t>(len)) h.resize(static_cast<size_t>(len) + 1, 0);
                ++h[static_cast<size_t>(len)];
            } else {
                longLengths[c].push_back(len);
            }
        });
    }
    // The width that 90% of the cells do not exceed: the k-th smallest
    // length (a single cell's length is its own).
    for (size_t c = 0; c < nCols; ++c) {
        const size_t n = count[c];
        if (n > 0) {
            const size_t k = static_cast<size_t>(0.9 * static_cast<double>(n));
            size_t seen = 0;
            bool found = false;
            const std::vector<int64_t>& h = counts[c];
            for (size_t len = 0; len < h.size(); ++len) {
                seen += static_cast<size_t>(h[len]);
                if (seen > k) {
                    freqWidth[c] = static_cast<int>(len);
                    found = true;
                    break;
                }
            }
            if (!found) {
                std::vector<int>& l = longLengths[c];
                const size_t kl = k - seen;
                std::nth_element(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(kl), l.end());
                freqWidth[c] = l[kl];
            }
        }
        const Column& col = columns[c];
        if (!col.hidden) {
            const int klen = static_cast<int>(col.key.size());
            maxWidth[c] = std::max(maxWidth[c], klen);
            freqWidth[c] = std::max(freqWidth[c], klen);
        }
    }
}

size_t TableWriter::lineBound() const {
    size_t bound = 1;  // the newline
    for (size_t c = 0; c < columns.size(); ++c) {
        const Column& col = columns[c];
        // Text and fill: at most the widest cell or key plus a tab's fill.
        bound += static_cast<size_t>(maxWidth[c]) + static_cast<size_t>(freqWidth[c]) +
                 static_cast<size_t>(firstWidth[c]) + col.key.size() + kTabWidth;
        bound += col.decoration.size() + 1 + separator.size();
    }
    return bound;
}

char* TableWriter::appendLine(char* out, int rowPos, bool comma,
                              const std::vector<std::string_view>& cells) const {
    int pos = 0;
    const bool header = rowPos < 0;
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
        if (header) {
            if (!col.hidden) text = col.key;
        } else {
            text = cells[static_cast<size_t>(c)];
        }

        const int len = static_cast<int>(text.size());
        int fill;
        if (header) {
            if (col.width == Width::TabStop)
                fill = tabFill(firstWidth[c], pos) + firstWidth[c] - len;
            else if (col.width == Width::Freq)
                fill = freqWidth[c] - len;
            else
                fill = maxWidth[c] - len;
        } else {
            if (col.width == Width::TabStop) {
                fill = tabFill(len, pos);
            } else if (col.width == Width::Freq) {
                fill = freqWidth[c] - len;
                if (fill < 0) fill = tabFill(len, pos);
            } else {
                fill = maxWidth[c] - len;
            }
        }

        int left = 0;
        int right = 0;
        if (header || col.align == Align::Center) {
            right = fill / 2;
            left = fill - right;
        } else if (col.align == Align::AsIs) {
            left = right = 0;
        } else if (col.align == Align::Right) {
            left = fill;
        } else {
            right = fill;
        }
        if (left > 0) {
            std::memset(out, ' ', static_cast<size_t>(left));
            out += left;
        }
        if (comma && !header && col.nameColumn) {
            // A comma inside a name would split the CSV field.
            for (char ch : text) *out++ = ch == ',' ? ' ' : ch;
        } else if (len > 0) {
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
            if (sepLen == 1) {
                *out++ = separator[0];
            } else {
                std::memcpy(out, separator.data(), sepLen);
                out += sepLen;
            }
            pos += static_cast<int>(sepLen);
        }
    }
    *out++ = '\n';
    return out;
}

void TableWriter::print(FILE* out, bool comma) {
    if (!out) out = stdout;
    computeWidths();
    // Lines go straight into a flat buffer with room for a whole line past
    // the flush mark, so no append checks its capacity.
    const size_t room = kFlushBytes + lineBound();
    std::unique_ptr<char[]> buf(new char[room]);
    char* const begin = buf.get();
    char* end = begin;
    std::vector<std::string_view> cells;
    for (int p = -1; p < nRows; ++p) {
        if (p >= 0) rowCells(p, cells);
        end = appendLine(end, p, comma, cells);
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
