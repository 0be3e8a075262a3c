/*
 * Reads an MPS file, plain or gzip, into a Problem and writes a Problem out as data for the model
 * genlp. read_mps pulls lines from LineReader and hands them to Reader::line, which tells section
 * headers from data lines and sends data to the handler of the current section; finish then turns
 * right-hand sides and ranges into row limits and drops zero entries. Names are looked up as they
 * are met, so rows must be declared before their coefficients and columns before their bounds and
 * quadratic entries. Failures travel as ReadError up to read_mps, which adds path and line and
 * empties the result. On the way out, write_data_file renames and checks the names before
 * write_data prints sets, coefficients and vectors through DataWriter.
 */
#include "tools/mps_read.h"
#include "tools/echo_text.h"
#include "tools/out_file.h"

#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace mpsread {

namespace {

// Stands for a missing limit on a row or column; write_data recognises it with std::isfinite, so a
// real limit must be finite.
constexpr double kInf = std::numeric_limits<double>::infinity();

// None holds until the first header, and data lines there or under Name are errors. Ignored
// swallows its data lines without looking at them.
enum class Section { None, Name, Rows, Columns, Rhs, Ranges, Bounds, QuadObj, QMatrix, Hessian, ObjSense, Ignored };

// A failure at one line of the file (0: the line being read).
struct ReadError {
    // May quote raw text of the file; read_mps escapes it before it goes into a message.
    std::string reason;
    long line = 0;
};

// The longest line read: MPS lines are short, and a file without line ends
// (a device, say) is not read on without bound.
constexpr std::size_t kMaxLineBytes = 1 << 20;
// The most of one input read (after decompression): an endless stream, a
// pipe that never ends, stops here.
constexpr long long kMaxInputBytes = 1LL << 26;

// Lines of a plain or gzip file, CR and LF removed.
class LineReader {
public:
    // A failed gzopen leaves file_ null, so opened() must be checked before next(). gzbuffer has
    // an effect only before the first read, hence its place here.
    explicit LineReader(const std::string& path) : file_(gzopen(path.c_str(), "rb")) {
        if (file_) gzbuffer(file_, 1 << 17);
    }
    ~LineReader() {
        if (file_) gzclose(file_);
    }
    // The reader owns the gzip handle; a copy would close it a second time.
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool opened() const { return file_ != nullptr; }
    // The next line into *line; false at the end. A damaged stream throws.
    bool next(std::string* line) {
        line->clear();
        for (;;) {
            // A line can span several buffers: the loop appends what is left of one, refills and
            // goes on until it meets a line feed.
            if (pos_ == len_) {
                if (!fill()) {
                    // With no input left, text already gathered is a last line without a line feed
                    // and is still returned; the call after it finds nothing and reports the end.
                    if (line->empty()) return false;
                    break;
                }
            }
            const char* start = buf_ + pos_;
            const void* nl = std::memchr(start, '\n', len_ - pos_);
            if (nl) {
                const std::size_t k = static_cast<const char*>(nl) - start;
                line->append(start, k);
                pos_ += k + 1;
                break;
            }
            line->append(start, len_ - pos_);
            pos_ = len_;
            if (line->size() > kMaxLineBytes) {
                // Counted before the throw, so that number() names the line that is too long and
                // not the one before it.
                ++number_;
                throw ReadError{"line longer than " + std::to_string(kMaxLineBytes) + " bytes"};
            }
        }
        // The check in the loop is passed over when the line feed turns up in the buffer just
        // read: a line of 1048576 bytes could still have gained almost 65536 more by then.
        if (line->size() > kMaxLineBytes) {
            ++number_;
            throw ReadError{"line longer than " + std::to_string(kMaxLineBytes) + " bytes"};
        }
        ++number_;
        // Counts the line feed as one byte, so a stream of nothing but empty lines reaches the
        // limit as well.
        total_ += static_cast<long long>(line->size()) + 1;
        if (total_ > kMaxInputBytes) throw ReadError{"input longer than " + std::to_string(kMaxInputBytes) + " bytes"};
        // Trailing carriage returns (CR LF, CR CR LF) end the line.
        while (!line->empty() && line->back() == '\r') line->pop_back();
        return true;
    }
    long number() const { return number_; }

private:
    bool fill() {
        // gzread passes a file that is not gzip through unchanged, which is how one reader serves
        // both kinds.
        const int n = gzread(file_, buf_, sizeof buf_);
        if (n < 0) {
            int code = 0;
            const char* text = gzerror(file_, &code);
            throw ReadError{std::string("damaged or truncated file (") + (text ? text : "read error") + ")"};
        }
        // No bytes may mean the true end or a gzip stream cut short; only gzerror tells them
        // apart, and taking the second for the end would hide the damage.
        if (n == 0) {
            int code = 0;
            const char* text = gzerror(file_, &code);
            if (code != Z_OK && code != Z_STREAM_END)
                throw ReadError{std::string("damaged or truncated file (") + (text ? text : "read error") + ")"};
            return false;
        }
        len_ = static_cast<std::size_t>(n);
        pos_ = 0;
        return true;
    }

    gzFile file_;
    char buf_[1 << 16];
    // The unread bytes are buf_[pos_, len_); both are equal when a refill is due.
    std::size_t pos_ = 0, len_ = 0;
    long number_ = 0;
    long long total_ = 0;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string& s, std::size_t from, std::size_t to) {
    // Short lines end before their later fields; those come out empty rather than out of range.
    if (from >= s.size()) return std::string();
    if (to > s.size()) to = s.size();
    while (from < to && is_blank(s[from])) ++from;
    while (to > from && is_blank(s[to - 1])) --to;
    return s.substr(from, to - from);
}

std::vector<std::string> split_blanks(const std::string& s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_blank(s[i])) ++i;
        if (i >= s.size()) break;
        std::size_t b = i;
        while (i < s.size() && !is_blank(s[i])) ++i;
        out.push_back(s.substr(b, i - b));
    }
    return out;
}

// An MPS number: sign, digits with one optional point, optional exponent.
// No hexadecimal, inf or nan.
bool decimal_form(const std::string& s) {
    // Digits before and after the point are counted together, so "5.", ".5" and "-1.e3" pass while
    // ".", "+" and "1e" do not.
    std::size_t i = 0, n = s.size(), digits = 0;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t ed = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++ed;
        if (ed == 0) return false;
    }
    return i == n;
}

// A number of the MPS form whose value a double holds.
bool parse_number(const std::string& t, double* v) {
    // The form is tested first because strtod alone would also take hexadecimal, "inf" and "nan",
    // and would stop quietly at trailing text.
    if (!decimal_form(t)) return false;
    *v = std::strtod(t.c_str(), nullptr);
    return std::isfinite(*v);
}

double number_or_throw(const std::string& t) {
    double v = 0.0;
    if (parse_number(t, &v)) return v;
    // Reached when the form is right but the value is not finite: "1e400" is reported as out of
    // range, "1x" as a bad number.
    if (decimal_form(t)) throw ReadError{"number \"" + t + "\" outside the range of a double"};
    throw ReadError{"bad number \"" + t + "\""};
}

// The six fields of a fixed-format line, or false when the line does not
// fit them: separator columns blank, nothing past column 61.
bool fixed_fields(const std::string& s, std::string f[6]) {
    // Positions count from 0, so the second field takes s[4] to s[11]. Cutting by position keeps
    // blanks inside a name, which splitting into words cannot; callers therefore try this layout
    // first and fall back to words when it does not fit.
    static const int kSeparators[] = {0, 3, 12, 13, 22, 23, 36, 37, 38, 47, 48};
    for (int c : kSeparators)
        if (c < static_cast<int>(s.size()) && !is_blank(s[c])) return false;
    for (std::size_t c = 61; c < s.size(); ++c)
        if (!is_blank(s[c])) return false;
    static const int kFrom[] = {1, 4, 14, 24, 39, 49};
    static const int kTo[] = {3, 12, 22, 36, 47, 61};
    for (int k = 0; k < 6; ++k) f[k] = trim(s, kFrom[k], kTo[k]);
    return true;
}

class Reader {
public:
    // Keeps a reference and appends to it, so p must start out empty and outlive the reader. Lines
    // go in file order, and finish() is called once after the last.
    Reader(Problem& p) : p_(p) {}

    void line(const std::string& s, long number);
    void finish();

private:
    void header(const std::string& s);
    void rowsLine(const std::string& s);
    void columnsLine(const std::string& s);
    void rhsLine(const std::string& s, bool ranges);
    void boundsLine(const std::string& s);
    void quadLine(const std::string& s);

    int rowIndex(const std::string& name) const {
        auto it = rows_.find(name);
        if (it == rows_.end()) throw ReadError{"unknown row \"" + name + "\""};
        return it->second;
    }
    int colIndex(const std::string& name) const {
        auto it = cols_.find(name);
        if (it == cols_.end()) throw ReadError{"unknown column \"" + name + "\""};
        return it->second;
    }
    void addCoefficient(int col, const std::string& rowName, double v);
    int startColumn(const std::string& name);
    void setRhs(const std::string& rowName, double v);
    void setRange(const std::string& rowName, double v);
    void addQ(int i, int j, double v);

    Problem& p_;
    Section section_ = Section::None;
    bool sawEnd_ = false;
    // True between the INTORG and INTEND markers; a column takes it over at its first appearance
    // only.
    bool integerRun_ = false;
    int objRow_ = -2;  // -2: no objective yet; rows are numbered without it
    std::unordered_map<std::string, int> rows_;  // objective: -1
    std::unordered_map<std::string, int> cols_;
    long lineNo_ = 0;
    // Per row: the column that last wrote it (an entry given twice is refused).
    std::vector<int> lastCol_;
    // The column of the COLUMNS lines now, where its entries start in A, and
    // per column its first run of entries in A. A column that comes back
    // after another one is checked against the rows of its earlier runs.
    int curCol_ = -1;
    std::int64_t runStart_ = 0;
    // firstEnd_ is -1 while the column's first run is still open.
    std::vector<std::int64_t> firstStart_, firstEnd_;
    std::unordered_map<int, std::vector<std::pair<std::int64_t, std::int64_t>>> laterRuns_;
    std::unordered_set<int> earlierRows_;  // rows of the returning column's earlier runs
    std::vector<char> costSet_;
    std::vector<double> rhs_, range_;
    std::vector<char> hasRange_;
    std::vector<long> rangeLine_;
    std::vector<long> rhsLine_;  // line of the row's RHS entry (0: none)
    long objRhsLine_ = 0;
    // Lets a negative upper bound tell the default lower bound of 0 from a 0 the file gave itself.
    std::vector<char> lowerSet_;  // lower bound given by a BOUNDS line
    // Per column the line of the BOUNDS entry that set each side (0: none).
    std::vector<long> lowerLine_, upperLine_;
    // The one vector name each of RHS, RANGES and BOUNDS may use ("": none
    // named yet; a line without a name belongs to the vector before it).
    std::string rhsSet_, rangeSet_, boundSet_;
    void vectorName(const std::string& name, std::string& set, const char* section);
    // QUADOBJ / QSECTION pairs of the current section: (min, max) key,
    // position in Q and whether it came as (max, min).
    struct QuadEntry {
        bool swapped;
        double value;
    };
    // Cleared at every header and at every row line of a HESSIAN section, so mirrored pairs are
    // matched only within one block.
    std::unordered_map<std::uint64_t, QuadEntry> quad_;
    // Lives for the whole file, unlike quad_: entries of one pair from different sections add up
    // in one place of Q.
    std::unordered_map<std::uint64_t, std::size_t> qpos_;  // pair -> position in Q
    // True for QMATRIX, where both triangles are listed and off-diagonal values are halved.
    bool fullMatrix_ = false;
    bool hessianBlock_ = false;
};

void Reader::line(const std::string& s, long number) {
    lineNo_ = number;
    if (s.empty() || s[0] == '*') return;
    bool onlyBlanks = true;
    for (char c : s)
        if (!is_blank(c)) onlyBlanks = false;
    if (onlyBlanks) return;
    // A character other than a blank in the first column makes the line a header, so data lines
    // must start with a blank, in word-separated files too.
    if (!is_blank(s[0])) {
        header(s);
        return;
    }
    switch (section_) {
    case Section::Rows: rowsLine(s); break;
    case Section::Columns: columnsLine(s); break;
    case Section::Rhs: rhsLine(s, false); break;
    case Section::Ranges: rhsLine(s, true); break;
    case Section::Bounds: boundsLine(s); break;
    case Section::QuadObj:
    case Section::QMatrix: quadLine(s); break;
    case Section::Hessian: {
        const std::vector<std::string> t = split_blanks(s);
        // A single word names the row whose entries follow. The row must be the objective, and
        // starting it forgets the pairs of the block before.
        if (t.size() == 1) {
            if (t[0] != p_.objName) throw ReadError{"HESSIAN block of a row other than the objective"};
            quad_.clear();
            hessianBlock_ = true;
        } else {
            if (!hessianBlock_) throw ReadError{"HESSIAN entry before its row"};
            quadLine(s);
        }
        break;
    }
    case Section::ObjSense: {
        const std::vector<std::string> t = split_blanks(s);
        if (t.size() != 1) throw ReadError{"bad OBJSENSE line"};
        if (t[0] == "MAX" || t[0] == "MAXIMIZE") p_.sense = -1;
        else if (t[0] == "MIN" || t[0] == "MINIMIZE") p_.sense = 1;
        else throw ReadError{"bad OBJSENSE \"" + t[0] + "\""};
        break;
    }
    case Section::Name:
    case Section::None: throw ReadError{"data line outside any section"};
    case Section::Ignored: break;
    }
}

void Reader::header(const std::string& s) {
    const std::vector<std::string> t = split_blanks(s);
    const std::string& w = t[0];
    // A new section starts with no remembered pairs, even when it has the same kind as the last
    // one.
    quad_.clear();
    if (w == "NAME") {
        // A second NAME line (a file that goes on after ENDATA) is ignored.
        if (p_.name.empty() && s.size() > 4) p_.name = trim(s, 4, s.size());
        section_ = Section::Name;
    } else if (w == "ROWS") {
        section_ = Section::Rows;
    } else if (w == "COLUMNS") {
        section_ = Section::Columns;
    } else if (w == "RHS") {
        section_ = Section::Rhs;
    } else if (w == "RANGES") {
        section_ = Section::Ranges;
    } else if (w == "BOUNDS") {
        section_ = Section::Bounds;
    } else if (w == "QUADOBJ") {
        section_ = Section::QuadObj;
        fullMatrix_ = false;
    } else if (w == "QSECTION" || w == "QMATRIX") {
        // QSECTION must name the objective, whereas QMATRIX may leave the row out. Both compare
        // with objName, which is set while ROWS is read.
        const std::string row = t.size() > 1 ? t[1] : std::string();
        if (w == "QSECTION" && row != p_.objName)
            throw ReadError{"QSECTION of a row other than the objective"};
        if (w == "QMATRIX" && !row.empty() && row != p_.objName)
            throw ReadError{"QMATRIX of a row other than the objective"};
        section_ = w == "QMATRIX" ? Section::QMatrix : Section::QuadObj;
        fullMatrix_ = w == "QMATRIX";
    } else if (w == "HESSIAN") {
        // The blocks of the program's own MPS writer: one row line, then
        // that row's Hessian entries, each pair once.
        section_ = Section::Hessian;
        fullMatrix_ = false;
        hessianBlock_ = false;
    } else if (w == "INITIAL") {
        section_ = Section::Ignored;  // start values: not part of the problem
    } else if (w == "OBJSENSE") {
        section_ = Section::ObjSense;
        // The sense may stand on the header line itself or on a data line below it; the second way
        // is handled in line().
        if (t.size() > 1) {
            if (t[1] == "MAX" || t[1] == "MAXIMIZE") p_.sense = -1;
            else if (t[1] == "MIN" || t[1] == "MINIMIZE") p_.sense = 1;
            else throw ReadError{"bad OBJSENSE \"" + t[1] + "\""};
        }
    } else if (w == "ENDATA") {
        // Reading does not stop here: a known section after ENDATA still adds to the problem.
        // finish() only asks that ENDATA was seen at all.
        sawEnd_ = true;
        section_ = Section::Ignored;
    } else if (sawEnd_) {
        // After ENDATA only known sections continue the problem; other
        // text (branching priorities, say) is passed over.
        section_ = Section::Ignored;
    } else {
        throw ReadError{"unknown section \"" + w + "\""};
    }
}

void Reader::rowsLine(const std::string& s) {
    std::string f[6];
    std::string type, name;
    // The fixed layout counts only when type and name are filled and the third field is empty;
    // other lines must be exactly two words.
    if (fixed_fields(s, f) && !f[0].empty() && !f[1].empty() && f[2].empty()) {
        type = f[0];
        name = f[1];
    } else {
        const std::vector<std::string> t = split_blanks(s);
        if (t.size() != 2) throw ReadError{"bad ROWS line"};
        type = t[0];
        name = t[1];
    }
    if (type.size() != 1 || std::strchr("NnEeLlGg", type[0]) == nullptr)
        throw ReadError{"unknown row type \"" + type + "\""};
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
    if (rows_.count(name)) throw ReadError{"row \"" + name + "\" given twice"};
    // The first N row becomes the objective: it gets index -1 and no place among the rows. A later
    // N row is an ordinary row without limits. With N COST, E R1, N X the indices are COST -1, R1
    // 0 and X 1.
    if (kind == 'N' && objRow_ == -2) {
        objRow_ = -1;
        rows_[name] = -1;
        p_.objName = name;
        return;
    }
    const int r = p_.rows();
    rows_[name] = r;
    p_.rowNames.push_back(name);
    p_.rowLines.push_back(lineNo_);
    p_.rowType.push_back(kind);
    // The vectors from here on are indexed by row and must grow together with rowNames, or later
    // lookups by r run past their end.
    lastCol_.push_back(-1);
    rhs_.push_back(0.0);
    range_.push_back(0.0);
    hasRange_.push_back(0);
    rangeLine_.push_back(0);
    rhsLine_.push_back(0);
}

// Entries go into A as given (zeros too, dropped at the end), so that an
// entry given twice is found wherever its first one was.
void Reader::addCoefficient(int col, const std::string& rowName, double v) {
    const int r = rowIndex(rowName);
    const auto twice = [&]() {
        return ReadError{"column \"" + p_.colNames[col] + "\" has a second entry in row \"" + rowName + "\""};
    };
    if (r < 0) {
        // A flag is needed because the cost itself starts at 0: a first entry of 0 could not be
        // told from no entry.
        if (costSet_[col]) throw twice();
        costSet_[col] = 1;
        p_.cost[col] = v;
        return;
    }
    // lastCol_ finds a repeat within the current run. If column x has an entry in r1, then y has
    // one, then x comes back to r1, lastCol_ holds y by then, and only earlierRows_ knows of the
    // first entry.
    if (lastCol_[r] == col || earlierRows_.count(r)) throw twice();
    lastCol_[r] = col;
    p_.A.push_back({r, col, v});
}

// The index of the column `name` of a COLUMNS line, made when new.
int Reader::startColumn(const std::string& name) {
    auto it = cols_.find(name);
    // The usual case, another line of the column already open: its run goes on and nothing is
    // closed.
    if (it != cols_.end() && it->second == curCol_) return curCol_;
    // Runs are half-open ranges of positions in A. If x fills 0 to 1 and y fills 2 to 4, the
    // return of x finds here = 5: y's first run closes as [2, 5), the rows in A[0, 2) go into
    // earlierRows_, and x's new run starts at 5. Nothing may be removed from A while columns are
    // read, or these positions go wrong.
    const std::int64_t here = static_cast<std::int64_t>(p_.A.size());
    if (curCol_ >= 0) {
        // The run of the column left now.
        if (firstEnd_[curCol_] < 0) firstEnd_[curCol_] = here;
        else laterRuns_[curCol_].push_back({runStart_, here});
    }
    earlierRows_.clear();
    runStart_ = here;
    if (it == cols_.end()) {
        const int j = p_.cols();
        cols_[name] = j;
        p_.colNames.push_back(name);
        p_.colLines.push_back(lineNo_);
        // Without a BOUNDS line a column, an integer one too, runs from 0 to infinity.
        p_.colLower.push_back(0.0);
        p_.colUpper.push_back(kInf);
        p_.cost.push_back(0.0);
        p_.isInteger.push_back(integerRun_ ? 1 : 0);
        lowerSet_.push_back(0);
        lowerLine_.push_back(0);
        upperLine_.push_back(0);
        costSet_.push_back(0);
        firstStart_.push_back(here);
        firstEnd_.push_back(-1);
        curCol_ = j;
        return j;
    }
    // A column that comes back: the rows it has already.
    const int j = it->second;
    // firstEnd_[j] is set by now: j is not the current column, so its first run was closed when
    // another column took over.
    for (std::int64_t k = firstStart_[j]; k < firstEnd_[j]; ++k) earlierRows_.insert(p_.A[k].row);
    auto later = laterRuns_.find(j);
    if (later != laterRuns_.end())
        for (const auto& run : later->second)
            for (std::int64_t k = run.first; k < run.second; ++k) earlierRows_.insert(p_.A[k].row);
    curCol_ = j;
    return j;
}

void Reader::columnsLine(const std::string& s) {
    if (s.find("'MARKER'") != std::string::npos) {
        const std::vector<std::string> t = split_blanks(s);
        bool known = false;
        for (const std::string& w : t) {
            // Markers only switch the state for columns made from here on; the marker line itself
            // makes no column. The loop looks at every word, so the name in front of the marker
            // does not matter.
            if (w == "'INTORG'") integerRun_ = known = true;
            if (w == "'INTEND'") {
                integerRun_ = false;
                known = true;
            }
        }
        if (!known) throw ReadError{"bad MARKER line"};
        return;
    }
    std::string f[6];
    std::string col;
    std::vector<std::pair<std::string, std::string>> pairs;
    double v = 0.0;
    // The number fields must parse and the second pair must be complete or absent, otherwise the
    // line is split into words. The values read into v are only a test; a number too large fails
    // it here and gets its proper message from number_or_throw below.
    if (fixed_fields(s, f) && f[0].empty() && !f[1].empty() && !f[2].empty() && parse_number(f[3], &v) &&
        (f[4].empty() == f[5].empty()) && (f[5].empty() || parse_number(f[5], &v))) {
        col = f[1];
        pairs.push_back({f[2], f[3]});
        if (!f[4].empty()) pairs.push_back({f[4], f[5]});
    } else {
        const std::vector<std::string> t = split_blanks(s);
        if (t.size() != 3 && t.size() != 5) throw ReadError{"bad COLUMNS line"};
        col = t[0];
        pairs.push_back({t[1], t[2]});
        if (t.size() == 5) pairs.push_back({t[3], t[4]});
    }
    // Comes before the coefficients: addCoefficient relies on the earlier rows that startColumn
    // gathers for this column.
    const int j = startColumn(col);
    for (const auto& pr : pairs) addCoefficient(j, pr.first, number_or_throw(pr.second));
}

// Only one vector per section is read: a second one would otherwise
// silently merge with the first or override it.
void Reader::vectorName(const std::string& name, std::string& set, const char* section) {
    // A line without a name is accepted at any point and does not fix the name; the first name
    // given does.
    if (name.empty()) return;
    if (set.empty()) set = name;
    else if (name != set)
        throw ReadError{std::string("second ") + section + " vector \"" + name + "\" (only \"" + set +
                        "\" is read)"};
}

void Reader::setRhs(const std::string& rowName, double v) {
    const int r = rowIndex(rowName);
    // Holds the line of the first entry, and lines start at 1, so 0 means unset. This also catches
    // a repeated entry whose first value was 0.
    long& seen = r < 0 ? objRhsLine_ : rhsLine_[r];
    if (seen > 0)
        throw ReadError{"row \"" + rowName + "\" has a second RHS entry (the first at line " +
                        std::to_string(seen) + ")"};
    seen = lineNo_;
    // An RHS entry of the objective is subtracted from it: 10 gives a constant of -10.
    if (r < 0)
        p_.objConstant = -v;
    else
        rhs_[r] = v;
}

void Reader::setRange(const std::string& rowName, double v) {
    const int r = rowIndex(rowName);
    if (r < 0) return;  // a range on the objective means nothing
    if (hasRange_[r])
        throw ReadError{"row \"" + rowName + "\" has a second RANGES entry (the first at line " +
                        std::to_string(rangeLine_[r]) + ")"};
    // Only stored here. The limits depend on the RHS as well, which may come later in the file, so
    // finish() combines the two.
    range_[r] = v;
    hasRange_[r] = 1;
    rangeLine_[r] = lineNo_;
}

void Reader::rhsLine(const std::string& s, bool ranges) {
    std::string f[6];
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string set;
    double v = 0.0;
    // The set name f[1] may be blank here, unlike the row name, because a vector without a name is
    // allowed.
    if (fixed_fields(s, f) && f[0].empty() && !f[2].empty() && parse_number(f[3], &v) &&
        (f[4].empty() == f[5].empty()) && (f[5].empty() || parse_number(f[5], &v))) {
        set = f[1];
        pairs.push_back({f[2], f[3]});
        if (!f[4].empty()) pairs.push_back({f[4], f[5]});
    } else {
        const std::vector<std::string> t = split_blanks(s);
        // With or without the set name: 2, 3, 4 or 5 words.
        std::size_t k = t.size() % 2 == 1 ? 1 : 0;
        if (t.size() < 2 || t.size() > 5) throw ReadError{ranges ? "bad RANGES line" : "bad RHS line"};
        // Entries come in pairs of row and value, so an odd number of words means that a set name
        // leads: "RHS R1 5" has one, "R1 5" does not.
        if (k == 1) set = t[0];
        for (; k + 1 < t.size(); k += 2) pairs.push_back({t[k], t[k + 1]});
    }
    // Checked before any entry is stored, so no value of a second vector gets in.
    if (ranges)
        vectorName(set, rangeSet_, "RANGES");
    else
        vectorName(set, rhsSet_, "RHS");
    for (const auto& pr : pairs) {
        const double value = number_or_throw(pr.second);
        if (ranges)
            setRange(pr.first, value);
        else
            setRhs(pr.first, value);
    }
}

void Reader::boundsLine(const std::string& s) {
    std::string f[6];
    std::string type, set, col, value;
    double v = 0.0;
    if (fixed_fields(s, f) && !f[0].empty() && !f[2].empty() && f[4].empty() && f[5].empty() &&
        (f[3].empty() || parse_number(f[3], &v))) {
        type = f[0];
        set = f[1];
        col = f[2];
        value = f[3];
    } else {
        const std::vector<std::string> t = split_blanks(s);
        if (t.size() < 2 || t.size() > 4) throw ReadError{"bad BOUNDS line"};
        type = t[0];
        // Decides how three words are read: "FR BND x" is set and column, while "UP x 4" is column
        // and value.
        const bool noValue = type == "FR" || type == "MI" || type == "PL" || type == "BV";
        // type [set] column [value]
        if (t.size() == 4) {
            set = t[1];
            col = t[2];
            value = t[3];
        } else if (t.size() == 3) {
            if (noValue) {
                set = t[1];
                col = t[2];
            } else {
                col = t[1];
                value = t[2];
            }
        } else {
            // Two words leave value empty. That is right for "FR x"; a type that needs a value is
            // refused further down.
            col = t[1];
        }
    }
    static const char* const kTypes[] = {"UP", "LO", "FX", "FR", "MI", "PL", "BV", "LI", "UI"};
    bool known = false;
    for (const char* k : kTypes)
        if (type == k) known = true;
    if (!known) throw ReadError{"unknown bound type \"" + type + "\""};
    const int j = colIndex(col);
    const bool needsValue = type == "UP" || type == "LO" || type == "FX" || type == "LI" || type == "UI";
    double x = 0.0;
    if (needsValue) {
        if (value.empty()) throw ReadError{"bound " + type + " without a value"};
        x = number_or_throw(value);
    } else if (!value.empty()) {
        number_or_throw(value);  // a value that does not parse is still an error
    }
    vectorName(set, boundSet_, "BOUNDS");
    // Each side of a column takes one bound: a second would override the
    // first unseen. LO with UP, or MI with UP, set the two sides.
    const bool setsLower = type == "LO" || type == "LI" || type == "FX" || type == "FR" || type == "MI" ||
                           type == "BV";
    const bool setsUpper = type == "UP" || type == "UI" || type == "FX" || type == "FR" || type == "PL" ||
                           type == "BV";
    if (setsLower && lowerLine_[j] > 0)
        throw ReadError{"column \"" + col + "\" has a second lower bound (the first at line " +
                        std::to_string(lowerLine_[j]) + ")"};
    if (setsUpper && upperLine_[j] > 0)
        throw ReadError{"column \"" + col + "\" has a second upper bound (the first at line " +
                        std::to_string(upperLine_[j]) + ")"};
    if (setsLower) lowerLine_[j] = lineNo_;
    if (setsUpper) upperLine_[j] = lineNo_;
    double& lo = p_.colLower[j];
    double& up = p_.colUpper[j];
    if (type == "UP" || type == "UI") {
        up = x;
        // A negative upper bound on a column with the default lower bound opens that side: UP -3
        // alone gives (-inf, -3]. After LO 0 the lower bound stays 0. lowerLine_ is left alone, so
        // a LO line that follows is accepted and replaces the infinity.
        if (x < 0.0 && lo == 0.0 && !lowerSet_[j]) lo = -kInf;
        if (type == "UI") p_.isInteger[j] = 1;
    } else if (type == "LO" || type == "LI") {
        lo = x;
        lowerSet_[j] = 1;
        if (type == "LI") p_.isInteger[j] = 1;
    } else if (type == "FX") {
        lo = up = x;
        lowerSet_[j] = 1;
    } else if (type == "FR") {
        lo = -kInf;
        up = kInf;
        lowerSet_[j] = 1;
    } else if (type == "MI") {
        lo = -kInf;
        lowerSet_[j] = 1;
    } else if (type == "PL") {
        up = kInf;
    } else if (type == "BV") {
        lo = 0.0;
        up = 1.0;
        lowerSet_[j] = 1;
        p_.isInteger[j] = 1;
    }
}

void Reader::addQ(int i, int j, double v) {
    // Packs both indices into one key, i in the upper half. Callers pass i <= j, so a pair has one
    // key whatever order the file gave it in.
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(i)) << 32) |
                              static_cast<std::uint32_t>(j);
    auto it = qpos_.find(key);
    if (it == qpos_.end()) {
        qpos_[key] = p_.Q.size();
        p_.Q.push_back({i, j, v});
    } else {
        double& sum = p_.Q[it->second].value;
        // Tested before the sum is stored, since two finite values can add up to infinity.
        if (!std::isfinite(sum + v))
            throw ReadError{"quadratic entry (\"" + p_.colNames[i] + "\", \"" + p_.colNames[j] +
                            "\") adds up past the range of a double"};
        sum += v;
    }
}

void Reader::quadLine(const std::string& s) {
    std::string f[6];
    std::string a, b, value;
    double v = 0.0;
    if (fixed_fields(s, f) && f[0].empty() && !f[1].empty() && !f[2].empty() && f[4].empty() &&
        f[5].empty() && parse_number(f[3], &v)) {
        a = f[1];
        b = f[2];
        value = f[3];
    } else {
        const std::vector<std::string> t = split_blanks(s);
        if (t.size() != 3) throw ReadError{"bad quadratic line"};
        a = t[0];
        b = t[1];
        value = t[2];
    }
    const int i = colIndex(a);
    const int j = colIndex(b);
    const double x = number_or_throw(value);
    // Entries are kept in the upper triangle, with the smaller column index as the row.
    const int lo = i < j ? i : j, hi = i < j ? j : i;
    if (fullMatrix_) {
        // Both triangles are listed, so each half brings in half the value: (a, b) 4 and (b, a) 4
        // add up to 4 in Q. A diagonal entry comes once and is taken whole.
        if (x != 0.0) addQ(lo, hi, i == j ? x : 0.5 * x);
        return;
    }
    // Upper-triangle sections: a pair repeated in the other order with the
    // same value is the same entry.
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(lo)) << 32) |
                              static_cast<std::uint32_t>(hi);
    const bool swapped = i > j;
    auto it = quad_.find(key);
    // "a b 2" then "b a 2" leaves 2, the second being the mirror of the first. "a b 2" then "b a
    // 3" gives 5, and "a b 2" twice gives 4, because other repeats are added up. A diagonal entry
    // has no mirror and is added each time.
    if (it != quad_.end() && i != j && it->second.swapped != swapped && it->second.value == x) return;
    quad_[key] = QuadEntry{swapped, x};
    if (x != 0.0) addQ(lo, hi, x);
}

void Reader::finish() {
    // Without this check a file cut off between two lines would pass as a smaller problem.
    if (!sawEnd_) throw ReadError{"missing ENDATA"};
    const int m = p_.rows();
    // Rows start without limits, and the switch below fills in those their type gives. Further N
    // rows fall to the default branch and stay free, with any RHS or range unused.
    p_.rowLower.assign(m, -kInf);
    p_.rowUpper.assign(m, kInf);
    for (int r = 0; r < m; ++r) {
        const double b = rhs_[r], R = range_[r];
        // The bound a range gives must be a double: b +- |R| past it would
        // silently drop the bound.
        const auto ranged = [&](double bound) {
            if (!std::isfinite(bound))
                throw ReadError{"range of row \"" + p_.rowNames[r] + "\" puts its bound past the range of a double",
                                rangeLine_[r]};
            return bound;
        };
        switch (p_.rowType[r]) {
        case 'E':
            p_.rowLower[r] = p_.rowUpper[r] = b;
            // For an equality the sign of the range picks the side: with b = 10, R = 3 gives [10,
            // 13] and R = -3 gives [7, 10]. For G and L only the size counts: G with b = 4 and R =
            // -2 gives [4, 6], L gives [2, 4].
            if (hasRange_[r]) {
                if (R > 0) p_.rowUpper[r] = ranged(b + R);
                else p_.rowLower[r] = ranged(b + R);
            }
            break;
        case 'G':
            p_.rowLower[r] = b;
            if (hasRange_[r]) p_.rowUpper[r] = ranged(b + std::fabs(R));
            break;
        case 'L':
            p_.rowUpper[r] = b;
            if (hasRange_[r]) p_.rowLower[r] = ranged(b - std::fabs(R));
            break;
        default:
            break;
        }
    }
    // Drop the Q entries that summed to zero.
    std::size_t w = 0;
    // Compacts in place: w never passes k, so no entry is overwritten before it is read. Positions
    // kept in qpos_ are stale afterwards.
    for (std::size_t k = 0; k < p_.Q.size(); ++k)
        if (p_.Q[k].value != 0.0) p_.Q[w++] = p_.Q[k];
    p_.Q.resize(w);
    std::size_t a = 0;
    // Zeros had to stay until now for the duplicate check. Dropping them shifts the positions that
    // the column runs hold, so no line may be read after finish().
    for (std::size_t k = 0; k < p_.A.size(); ++k)
        if (p_.A[k].value != 0.0) p_.A[a++] = p_.A[k];
    p_.A.resize(a);
}

}  // namespace

std::int64_t Problem::costNonzeros() const {
    std::int64_t n = 0;
    for (double c : cost)
        if (c != 0.0) ++n;
    return n;
}

bool read_mps(const std::string& path, Problem& out, std::string* error) {
    // Nothing of an earlier read stays in out, not even when the file cannot be opened.
    out = Problem();
    LineReader in(path);
    if (!in.opened()) {
        if (error) *error = path + ":0: cannot open (" + std::strerror(errno) + ")";
        return false;
    }
    Reader reader(out);
    std::string s;
    try {
        while (in.next(&s)) reader.line(s, in.number());
        reader.finish();
    } catch (const ReadError& e) {
        // A line set by the thrower wins; the others mean the line last read. The reason is
        // escaped because it can quote arbitrary bytes of the file.
        if (error) *error = path + ":" + std::to_string(e.line > 0 ? e.line : in.number()) + ": " + tools::escaped(e.reason);
        // The caller gets an empty problem rather than one filled up to the error. Only ReadError
        // is caught; std::bad_alloc goes on to the caller.
        out = Problem();
        return false;
    }
    return true;
}

}  // namespace mpsread

namespace mpsread {

namespace {

// The data reader's test for a number is the MPS number's form.
bool looks_numeric(const std::string& s) { return decimal_form(s); }

// Names go out quoted; a quote, a control character or a byte above 0x7E
// cannot be written, and the data reader keeps at most 99 bytes.
bool writable_name(const std::string& s, std::string* why) {
    if (s.empty()) {
        *why = "empty name";
        return false;
    }
    if (s.size() > 99) {
        *why = "name longer than 99 bytes: \"" + s + "\"";
        return false;
    }
    for (unsigned char c : s) {
        if (c == '"' || c < 0x20 || c > 0x7E) {
            *why = "name with a character the data file cannot hold: \"" + s + "\"";
            return false;
        }
    }
    return true;
}

// Prints one statement at a time: begin, any number of words, then end. width_ follows the length
// of the current output line, so text put into the file directly has to go between statements.
class DataWriter {
public:
    explicit DataWriter(tools::OutFile& f) : f_(f) {}
    void begin(const char* name) {
        f_.printf("%s =", name);
        width_ = static_cast<int>(std::strlen(name)) + 2;
    }
    void word(const std::string& w) {
        // Breaks before a word that would pass 100 columns: at width 80 a word of 20 would make
        // 101, so it starts a new line and leaves the width at 24. A word is never split, so a
        // very long one can still run over.
        if (width_ + 1 + static_cast<int>(w.size()) > 100) {
            f_.put("\n   ");
            width_ = 3;
        }
        f_.put(' ');
        f_.put(w);
        width_ += 1 + static_cast<int>(w.size());
    }
    void end() {
        f_.put(" ;\n");
        width_ = 0;
    }

private:
    tools::OutFile& f_;
    int width_ = 0;
};

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The shortest of 15 to 17 digits that reads back as the same double.
std::string number(double v) {
    char buf[40];
    // 17 significant digits always bring a double back, so the loop ends with an exact text. 0.1
    // is settled at 15 digits, while 0.1 + 0.2 needs all 17: 0.30000000000000004.
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

// A set statement over the names whose flag is set; nothing when none is.
void write_set(DataWriter& w, const char* name, const std::vector<std::string>& names,
               const std::vector<char>& flags) {
    bool any = false;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (!flags[k]) continue;
        // The statement is opened at the first member, so a set without members leaves no empty
        // statement. names and flags must have the same length.
        if (!any) w.begin(name);
        any = true;
        w.word(quoted(names[k]));
    }
    if (any) w.end();
}

// "[name] value" pairs where the value is not zero (an absent entry reads 0).
void write_vector(DataWriter& w, const char* name, const std::vector<std::string>& names,
                  const std::vector<double>& values, const std::vector<char>& flags) {
    bool any = false;
    for (std::size_t k = 0; k < names.size(); ++k) {
        // A limit of 0 is left out too, and the sets written by write_data keep it apart from no
        // limit: a row with lower limit 0 is in RG or RR but has no rlo entry.
        if (!flags[k] || values[k] == 0.0) continue;
        if (!any) w.begin(name);
        any = true;
        w.word("[" + quoted(names[k]) + "]");
        w.word(number(values[k]));
    }
    if (any) w.end();
}

}  // namespace

std::vector<std::string> data_names(const std::vector<std::string>& names) {
    // Starts with all the given names, so that a new name cannot hit one that comes later: for "1"
    // and "_1" the first becomes "__1".
    std::unordered_set<std::string> taken(names.begin(), names.end());
    std::vector<std::string> out(names);
    for (std::string& s : out) {
        // Only names that read as numbers change, such as "12" or "1e5". Order and length stay the
        // same, so the result is indexed like the input.
        if (!looks_numeric(s)) continue;
        std::string t = "_" + s;
        while (taken.count(t)) t = "_" + t;
        // Later renames in this call have to avoid this name as well.
        taken.insert(t);
        s = t;
    }
    return out;
}

namespace {
// Declared ahead because write_data_file calls it before its definition further down; both are in
// the unnamed namespace of the same source file and so are one function.
void write_data(const Problem& p, const std::vector<std::string>& rows, const std::vector<std::string>& cols,
                const std::string& source, tools::OutFile& f);
}  // namespace

bool write_data_file(const Problem& p, const std::string& path, const std::string& source, std::string* error) {
    // The checks below run on the renamed names, since the added underscores count towards the 99
    // bytes.
    const std::vector<std::string> rows = data_names(p.rowNames);
    const std::vector<std::string> cols = data_names(p.colNames);
    std::string why;
    // A name that cannot be written, at the line that gave it.
    const auto refuse = [&](const std::vector<long>& lines, std::size_t k) {
        if (error)
            *error = source + (k < lines.size() ? ":" + std::to_string(lines[k]) : std::string()) + ": " +
                     tools::escaped(why);
        return false;
    };
    // All names are checked before the output is opened, so a name that is refused leaves the
    // target path untouched.
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (!writable_name(rows[k], &why)) return refuse(p.rowLines, k);
    for (std::size_t k = 0; k < cols.size(); ++k)
        if (!writable_name(cols[k], &why)) return refuse(p.colLines, k);

    try {
        tools::OutFile f;
        f.open(path);
        write_data(p, rows, cols, source, f);
        // Reached only after the whole text went through; any failure before it skips the commit.
        f.commit();
    } catch (const tools::OutFile::Error& e) {
        if (error) *error = e.reason;
        return false;
    }
    return true;
}

}  // namespace mpsread

namespace mpsread {
namespace {

void write_data(const Problem& p, const std::vector<std::string>& rows, const std::vector<std::string>& cols,
                const std::string& source, tools::OutFile& f) {
    const int m = p.rows(), n = p.cols();
    DataWriter w(f);
    f.printf("// Data of the model genlp, converted from %s\n", source.c_str());
    f.printf("// %d rows, %d columns, %lld nonzeros, %lld quadratic entries.\n", m, n,
                 static_cast<long long>(p.A.size()), static_cast<long long>(p.Q.size()));

    // Each row falls into exactly one of the four kinds by which of its limits are finite: lower
    // only, upper only, both or none. An equality counts as having both, with equal values in rlo
    // and rup.
    std::vector<char> all(m, 1), rg(m, 0), rl(m, 0), rr(m, 0), rn(m, 0);
    std::vector<char> lower(m, 0), upper(m, 0);
    for (int r = 0; r < m; ++r) {
        const bool hasLo = std::isfinite(p.rowLower[r]), hasUp = std::isfinite(p.rowUpper[r]);
        rg[r] = hasLo && !hasUp;
        rl[r] = hasUp && !hasLo;
        rr[r] = hasLo && hasUp;
        rn[r] = !hasLo && !hasUp;
        lower[r] = hasLo;
        upper[r] = hasUp;
    }
    write_set(w, "Row", rows, all);
    write_set(w, "RG", rows, rg);
    write_set(w, "RL", rows, rl);
    write_set(w, "RR", rows, rr);
    write_set(w, "RN", rows, rn);

    // Continuous and integer columns get separate sets for their bounds: x for Cnt, y for Int. The
    // values themselves go into lo and up for both kinds.
    std::vector<char> allc(n, 1), cnt(n, 0), intc(n, 0), xl(n, 0), xu(n, 0), yl(n, 0), yu(n, 0);
    for (int j = 0; j < n; ++j) {
        const bool integer = p.isInteger[j] != 0;
        const bool hasLo = std::isfinite(p.colLower[j]), hasUp = std::isfinite(p.colUpper[j]);
        cnt[j] = !integer;
        intc[j] = integer;
        (integer ? yl : xl)[j] = hasLo;
        (integer ? yu : xu)[j] = hasUp;
    }
    write_set(w, "Col", cols, allc);
    write_set(w, "Cnt", cols, cnt);
    write_set(w, "Int", cols, intc);
    write_set(w, "XL", cols, xl);
    write_set(w, "XU", cols, xu);
    write_set(w, "YL", cols, yl);
    write_set(w, "YU", cols, yu);

    // Coefficients row by row: a counting sort of the column-wise triplets.
    if (!p.A.empty()) {
        // start[r] becomes the first position of row r in order. For entries in rows 1, 0, 1 the
        // counts give start = {0, 1, 3} and order = {1, 0, 2}. Entries of a row keep their order
        // from A.
        std::vector<std::int64_t> start(static_cast<std::size_t>(m) + 1, 0);
        for (const Triplet& t : p.A) ++start[t.row + 1];
        for (int r = 0; r < m; ++r) start[r + 1] += start[r];
        // A copy that moves on as entries are placed; start itself is still needed for the row
        // limits in the output loop.
        std::vector<std::int64_t> next(start.begin(), start.end() - 1);
        std::vector<std::size_t> order(p.A.size());
        for (std::size_t k = 0; k < p.A.size(); ++k) order[next[p.A[k].row]++] = k;
        w.begin("A");
        for (int r = 0; r < m; ++r) {
            // A row without coefficients gets no header, which would otherwise stand there with no
            // entries after it.
            if (start[r] == start[r + 1]) continue;
            // One header for the row, then its column and value pairs, so the row name is not
            // repeated for each coefficient. It goes out as a single word and is never broken
            // across lines.
            w.word("[" + quoted(rows[r]) + " *]");
            for (std::int64_t k = start[r]; k < start[r + 1]; ++k) {
                const Triplet& t = p.A[order[k]];
                w.word(quoted(cols[t.col]));
                w.word(number(t.value));
            }
        }
        w.end();
    }
    write_vector(w, "cost", cols, p.cost, allc);
    write_vector(w, "rlo", rows, p.rowLower, lower);
    write_vector(w, "rup", rows, p.rowUpper, upper);
    std::vector<char> finiteLo(n, 0), finiteUp(n, 0);
    for (int j = 0; j < n; ++j) {
        finiteLo[j] = std::isfinite(p.colLower[j]);
        finiteUp[j] = std::isfinite(p.colUpper[j]);
    }
    write_vector(w, "lo", cols, p.colLower, finiteLo);
    write_vector(w, "up", cols, p.colUpper, finiteUp);

    // Quadratic part: strict upper triangle in Q, the diagonal in Qd.
    std::vector<double> diag(n, 0.0);
    bool offDiagonal = false;
    for (const Triplet& t : p.Q) {
        // Q holds one entry per pair, so the diagonal is simply copied out. The flag keeps a
        // purely diagonal problem from printing an empty Q statement.
        if (t.row == t.col) diag[t.row] += t.value;
        else offDiagonal = true;
    }
    if (offDiagonal) {
        w.begin("Q");
        for (const Triplet& t : p.Q) {
            if (t.row == t.col) continue;
            w.word("[" + quoted(cols[t.row]) + " " + quoted(cols[t.col]) + "]");
            w.word(number(t.value));
        }
        w.end();
    }
    write_vector(w, "Qd", cols, diag, allc);

    // The constant is left out when it is 0, like the other zero values; the sense is always
    // written, 1 for minimise and -1 for maximise.
    if (p.objConstant != 0.0) f.printf("objconst = %s ;\n", number(p.objConstant).c_str());
    f.printf("sense = %d ;\n", p.sense);
}

}  // namespace
}  // namespace mpsread
