#include "io/table_writer.h"

#include <algorithm>
#include <cstdarg>

namespace {

const int kTabWidth = 6;

bool isHidden(const std::string& key) { return !key.empty() && key[0] == '_'; }

std::string formatNumber(const char* format, ...) {
    char buf[128];
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    int len = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::string out;
    if (len >= 0 && static_cast<size_t>(len) < sizeof buf) {
        out.assign(buf, static_cast<size_t>(len));
    } else if (len >= 0) {  // longer than the buffer: format again at full size
        out.resize(static_cast<size_t>(len) + 1);
        std::vsnprintf(&out[0], out.size(), format, again);
        out.resize(static_cast<size_t>(len));
    }
    va_end(again);
    return out;
}

int tabFill(int len, int pos) { return ((len + pos) / kTabWidth + 1) * kTabWidth - len - pos; }

}  // namespace

TableWriter::TableWriter() : nRows(0), nCols(0), separator(" ") {}

void TableWriter::clear() {
    nRows = 0;
    nCols = 0;
    columnNumbers.clear();
    columnKeys.clear();
    cells.clear();
    alignments.clear();
    options.clear();
    decorations.clear();
    decorationSides.clear();
    rowKeys.clear();
    rowPositions.clear();
    firstWidth.clear();
    maxWidth.clear();
    freqWidth.clear();
}

int TableWriter::columnNumber(const std::string& key) {
    auto it = columnNumbers.find(key);
    if (it != columnNumbers.end()) return it->second;
    int c = nCols++;
    columnNumbers.emplace(key, c);
    columnKeys.push_back(key);
    return c;
}

void TableWriter::defineColumn(const std::string& key, const std::string& alignment,
                               const std::string& option) {
    int c = columnNumber(key);
    alignments[c] = alignment;
    options[c] = option;
}

void TableWriter::setDecoration(const std::string& key, const std::string& text,
                                const std::string& side) {
    int c = columnNumber(key);
    decorations[c] = text;
    decorationSides[c] = side;
}

void TableWriter::registerRow(int row) {
    if (rowPositions.count(row)) return;
    rowPositions.emplace(row, static_cast<int>(rowKeys.size()));
    rowKeys.push_back(row);
    nRows = static_cast<int>(rowKeys.size());
}

void TableWriter::setCell(int row, const std::string& key, const std::string& text) {
    int c = columnNumber(key);
    registerRow(row);
    cells[{row, c}] = text;
}

void TableWriter::setCellInt(int row, const std::string& key, const char* format, int value) {
    setCell(row, key, formatNumber(format, value));
}

void TableWriter::setCellDouble(int row, const std::string& key, const char* format,
                                double value) {
    setCell(row, key, formatNumber(format, value));
}

const std::string* TableWriter::cell(int row, const std::string& key) const {
    auto k = columnNumbers.find(key);
    if (k == columnNumbers.end()) return nullptr;
    auto it = cells.find({row, k->second});
    return it == cells.end() ? nullptr : &it->second;
}

void TableWriter::computeWidths() {
    firstWidth.assign(nCols, 0);
    maxWidth.assign(nCols, 0);
    freqWidth.assign(nCols, 0);
    std::vector<int> lengths;
    for (int c = 0; c < nCols; ++c) {
        lengths.clear();
        for (int row : rowKeys) {
            auto it = cells.find({row, c});
            if (it == cells.end()) continue;
            int len = static_cast<int>(it->second.size());
            lengths.push_back(len);
            if (firstWidth[c] == 0 && len != 0) firstWidth[c] = len;
            maxWidth[c] = std::max(maxWidth[c], len);
        }
        size_t n = lengths.size();
        if (n == 1) {
            freqWidth[c] = lengths[0];
        } else if (n > 1) {
            size_t k = static_cast<size_t>(0.9 * static_cast<double>(n));
            std::nth_element(lengths.begin(), lengths.begin() + k, lengths.end());
            freqWidth[c] = lengths[k];
        }
        const std::string& key = columnKeys[c];
        if (!isHidden(key)) {
            int klen = static_cast<int>(key.size());
            maxWidth[c] = std::max(maxWidth[c], klen);
            freqWidth[c] = std::max(freqWidth[c], klen);
        }
    }
}

std::string TableWriter::formatLine(int rowPos, bool comma) const {
    std::string line;
    int pos = 0;
    const bool header = rowPos < 0;
    static const std::string kEmpty;
    for (int c = 0; c < nCols; ++c) {
        auto dec = decorations.find(c);
        const std::string* side = nullptr;
        if (dec != decorations.end()) side = &decorationSides.at(c);
        if (side && *side == "left") {
            line += dec->second;
            line += ' ';
        }

        const std::string& key = columnKeys[c];
        std::string text;
        if (header) {
            if (!isHidden(key)) text = key;
        } else {
            auto it = cells.find({rowKeys[rowPos], c});
            if (it != cells.end()) text = it->second;
            if (comma && key == "NAME") std::replace(text.begin(), text.end(), ',', ' ');
        }

        auto al = alignments.find(c);
        auto op = options.find(c);
        const std::string& align = al == alignments.end() ? kEmpty : al->second;
        const std::string& option = op == options.end() ? kEmpty : op->second;

        int len = static_cast<int>(text.size());
        int fill;
        if (header) {
            if (option == "tabstop")
                fill = tabFill(firstWidth[c], pos) + firstWidth[c] - len;
            else if (option == "freq")
                fill = freqWidth[c] - len;
            else
                fill = maxWidth[c] - len;
        } else {
            if (option == "tabstop") {
                fill = tabFill(len, pos);
            } else if (option == "freq") {
                fill = freqWidth[c] - len;
                if (fill < 0) fill = tabFill(len, pos);
            } else {
                fill = maxWidth[c] - len;
            }
        }

        int left = 0;
        int right = 0;
        if (header || align == "center") {
            right = fill / 2;
            left = fill - right;
        } else if (align == "asis") {
            left = right = 0;
        } else if (align == "right") {
            left = fill;
        } else {
            right = fill;
        }
        if (left > 0) line.append(static_cast<size_t>(left), ' ');
        line += text;
        if (right > 0) line.append(static_cast<size_t>(right), ' ');
        pos += len + std::max(left, 0) + std::max(right, 0);

        if (side && *side == "right") {
            line += ' ';
            line += dec->second;
        }
        if (c != nCols - 1) {
            line += separator;
            pos += static_cast<int>(separator.size());
        }
    }
    line += '\n';
    return line;
}

void TableWriter::print(FILE* out, bool comma) {
    if (!out) out = stdout;
    computeWidths();
    for (int p = -1; p < nRows; ++p) {
        std::string line = formatLine(p, comma);
        std::fwrite(line.data(), 1, line.size(), out);
    }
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
