#include "io/table_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>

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

int tabFill(int len, int pos) { return ((len + pos) / kTabWidth + 1) * kTabWidth - len - pos; }

}  // namespace

TableWriter::TableWriter() : nRows(0), separator(" ") {}

void TableWriter::clear() {
    nRows = 0;
    columnNumbers.clear();
    columns.clear();
    rowKeys.clear();
    densePositions.clear();
    sparsePositions.clear();
    pool.clear();
    firstWidth.clear();
    maxWidth.clear();
    freqWidth.clear();
}

int TableWriter::columnNumber(std::string_view key) {
    auto it = columnNumbers.find(key);
    if (it != columnNumbers.end()) return it->second;
    int c = static_cast<int>(columns.size());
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
    nRows = static_cast<int>(rowKeys.size());
    return pos;
}

void TableWriter::registerRow(int row) { addRow(row); }

void TableWriter::setCell(int row, std::string_view key, std::string_view text) {
    Column& col = columns[static_cast<size_t>(columnNumber(key))];
    const size_t pos = static_cast<size_t>(addRow(row));
    if (col.cells.size() <= pos) {
        // Amortised growth to the row count, not one step per row.
        if (col.cells.capacity() <= pos) col.cells.reserve(std::max(pos + 1, 2 * col.cells.capacity()));
        col.cells.resize(pos + 1);
    }
    CellRef& ref = col.cells[pos];
    if (ref.length != kAbsent && text.size() <= ref.length) {
        // A replaced cell reuses its bytes when the new text fits.
        pool.replace(ref.offset, text.size(), text.data(), text.size());
    } else {
        ref.offset = pool.size();
        pool.append(text.data(), text.size());
    }
    ref.length = static_cast<uint32_t>(text.size());
}

void TableWriter::setCellInt(int row, std::string_view key, const char* format, int value) {
    char buf[128];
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
    std::string longText;
    setCell(row, key, formatNumber(buf, longText, format, value));
}

std::optional<std::string> TableWriter::cell(int row, std::string_view key) const {
    auto k = columnNumbers.find(key);
    if (k == columnNumbers.end()) return std::nullopt;
    const int pos = rowPosition(row);
    if (pos < 0) return std::nullopt;
    const std::vector<CellRef>& cells = columns[static_cast<size_t>(k->second)].cells;
    if (static_cast<size_t>(pos) >= cells.size() || cells[pos].length == kAbsent) return std::nullopt;
    return pool.substr(cells[pos].offset, cells[pos].length);
}

void TableWriter::computeWidths() {
    const size_t nCols = columns.size();
    firstWidth.assign(nCols, 0);
    maxWidth.assign(nCols, 0);
    freqWidth.assign(nCols, 0);
    std::vector<int64_t> counts;  // cells per length
    std::vector<int> lengths;     // for the rare very long cells
    for (size_t c = 0; c < nCols; ++c) {
        const Column& col = columns[c];
        int first = 0;
        int widest = 0;
        size_t n = 0;
        for (const CellRef& ref : col.cells) {
            if (ref.length == kAbsent) continue;
            const int len = static_cast<int>(ref.length);
            if (first == 0) first = len;
            widest = std::max(widest, len);
            ++n;
        }
        // The width that 90% of the cells do not exceed: the k-th smallest
        // length, counted by length.
        int freq = 0;
        if (n == 1) {
            freq = widest;
        } else if (n > 1) {
            const size_t k = static_cast<size_t>(0.9 * static_cast<double>(n));
            if (widest <= 1 << 16) {
                counts.assign(static_cast<size_t>(widest) + 1, 0);
                for (const CellRef& ref : col.cells)
                    if (ref.length != kAbsent) ++counts[ref.length];
                size_t seen = 0;
                for (int len = 0; len <= widest; ++len) {
                    seen += static_cast<size_t>(counts[static_cast<size_t>(len)]);
                    if (seen > k) {
                        freq = len;
                        break;
                    }
                }
            } else {
                lengths.clear();
                for (const CellRef& ref : col.cells)
                    if (ref.length != kAbsent) lengths.push_back(static_cast<int>(ref.length));
                std::nth_element(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(k),
                                 lengths.end());
                freq = lengths[k];
            }
        }
        if (!col.hidden) {
            const int klen = static_cast<int>(col.key.size());
            widest = std::max(widest, klen);
            freq = std::max(freq, klen);
        }
        firstWidth[c] = first;
        maxWidth[c] = widest;
        freqWidth[c] = freq;
    }
}

void TableWriter::appendLine(std::string& line, int rowPos, bool comma) const {
    int pos = 0;
    const bool header = rowPos < 0;
    const int nCols = static_cast<int>(columns.size());
    for (int c = 0; c < nCols; ++c) {
        const Column& col = columns[static_cast<size_t>(c)];
        if (col.side == Side::Left) {
            line += col.decoration;
            line += ' ';
        }

        std::string_view text;
        if (header) {
            if (!col.hidden) text = col.key;
        } else if (static_cast<size_t>(rowPos) < col.cells.size()) {
            const CellRef& ref = col.cells[static_cast<size_t>(rowPos)];
            if (ref.length != kAbsent) text = std::string_view(pool.data() + ref.offset, ref.length);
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
        if (left > 0) line.append(static_cast<size_t>(left), ' ');
        if (comma && !header && col.nameColumn) {
            // A comma inside a name would split the CSV field.
            for (char ch : text) line += ch == ',' ? ' ' : ch;
        } else {
            line.append(text.data(), text.size());
        }
        if (right > 0) line.append(static_cast<size_t>(right), ' ');
        pos += len + std::max(left, 0) + std::max(right, 0);

        if (col.side == Side::Right) {
            line += ' ';
            line += col.decoration;
        }
        if (c != nCols - 1) {
            line += separator;
            pos += static_cast<int>(separator.size());
        }
    }
    line += '\n';
}

void TableWriter::print(FILE* out, bool comma) {
    if (!out) out = stdout;
    computeWidths();
    std::string buf;
    buf.reserve(kFlushBytes + 4096);
    for (int p = -1; p < nRows; ++p) {
        appendLine(buf, p, comma);
        if (buf.size() >= kFlushBytes) {
            std::fwrite(buf.data(), 1, buf.size(), out);
            buf.clear();
        }
    }
    if (!buf.empty()) std::fwrite(buf.data(), 1, buf.size(), out);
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
