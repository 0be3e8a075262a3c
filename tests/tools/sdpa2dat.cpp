// sdpa2dat IN OUT: turns a semidefinite problem in the sparse SDPA layout
// (plain or gzip) into a data file of the semidefinite test model:
//   Var = 1 .. m ;  Blk = 1 .. nblocks ;  bsize = [b] size ... ; (negative:
//   a diagonal block);  c = [v] c_v ... ; (zeros left out);
//   F = [v b i j] value ... ;  entries of F_v (v = 0: F_0), i <= j, no zeros;
//   and the index sets that the model expands over: Idx = 1 .. largest
//   order ; V0 = 0 .. m ; Z0 = 0 (the index of F_0) ; PB (positive blocks) ; Pos = [b] i j ... ; (their
//   positions i <= j with an entry, and every diagonal position) ;
//   DB = b i i ... ; (the rows of the diagonal blocks) ;
//   VP = [b i j] v ... ; (the variables with an entry at a position).
// The input is
// read in one pass; entries are written as they come, into a temporary file
// beside OUT, which becomes OUT only when the whole file was read without
// fault. An entry given twice (also as (j, i)) is refused, as is a number
// that is not decimal or does not fit a double. Standalone: it links
// nothing of the program but zlib.
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "out_file.h"

namespace {

// The largest total order of the blocks: far above every library instance;
// the written index sets grow with it.
constexpr long long kMaxOrder = 1000000;
// The largest order of a dense (positive) block: the model holds such a block
// as dense matrices, order^2 doubles each, so far larger ones cannot run.
constexpr long long kMaxDenseOrder = 20000;

struct Failure {
    long line;
    std::string reason;
};

// The longest line read: the vector c may fill one line, and a file without
// line ends (a device, say) is not read on without bound.
constexpr std::size_t kMaxLineBytes = std::size_t(64) << 20;
// The most of one input read (after decompression): an endless stream, a
// pipe that never ends, stops here.
constexpr long long kMaxInputBytes = 1LL << 27;

// Lines of a plain or gzip file; a damaged stream throws.
class Lines {
public:
    explicit Lines(const char* path) : file_(gzopen(path, "rb")) {}
    ~Lines() {
        if (file_) gzclose(file_);
    }
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;
    bool opened() const { return file_ != nullptr; }
    long number() const { return number_; }

    bool next(std::string& line) {
        line.clear();
        for (;;) {
            if (pos_ == len_ && !fill()) {
                if (line.empty()) return false;
                break;
            }
            const char* start = buf_ + pos_;
            const void* nl = std::memchr(start, '\n', len_ - pos_);
            if (nl) {
                const std::size_t k = static_cast<const char*>(nl) - start;
                line.append(start, k);
                pos_ += k + 1;
                break;
            }
            line.append(start, len_ - pos_);
            pos_ = len_;
            if (line.size() > kMaxLineBytes) break;
        }
        ++number_;
        if (line.size() > kMaxLineBytes)
            throw Failure{number_, "line longer than " + std::to_string(kMaxLineBytes) + " bytes"};
        total_ += static_cast<long long>(line.size()) + 1;
        if (total_ > kMaxInputBytes)
            throw Failure{number_, "input longer than " + std::to_string(kMaxInputBytes) + " bytes"};
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('\0') != std::string::npos) throw Failure{number_, "NUL byte in the line"};
        return true;
    }

private:
    bool fill() {
        const int n = gzread(file_, buf_, sizeof buf_);
        int code = Z_OK;
        if (n < 0 || (n == 0 && (gzerror(file_, &code), code != Z_OK && code != Z_STREAM_END))) {
            const char* text = gzerror(file_, &code);
            throw Failure{number_ + 1, std::string("damaged or truncated file (") + (text ? text : "read error") + ")"};
        }
        if (n == 0) return false;
        len_ = static_cast<std::size_t>(n);
        pos_ = 0;
        return true;
    }

    gzFile file_;
    char buf_[1 << 16];
    std::size_t pos_ = 0, len_ = 0;
    long number_ = 0;
    long long total_ = 0;
};

// Punctuation of the size line and of c reads as blank.
void blank_punctuation(std::string& s) {
    for (char& ch : s)
        if (ch == ',' || ch == '(' || ch == ')' || ch == '{' || ch == '}') ch = ' ';
}

// Words separated by blanks and tabs.
std::vector<std::string> words_of(const std::string& s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

bool to_long(const std::string& w, long long& v) {
    std::size_t k = (!w.empty() && (w[0] == '+' || w[0] == '-')) ? 1 : 0;
    if (k == w.size()) return false;
    for (; k < w.size(); ++k)
        if (w[k] < '0' || w[k] > '9') return false;
    errno = 0;
    v = std::strtoll(w.c_str(), nullptr, 10);
    return errno == 0;
}

// A decimal number: sign, digits with one optional point, optional exponent
// (e, E, d or D); no hexadecimal, no inf or nan.
bool decimal_form(const std::string& s) {
    std::size_t i = 0, n = s.size(), digits = 0;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t ed = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++ed;
        if (ed == 0) return false;
    }
    return i == n;
}

// A number word; throws at line `no` when it is no decimal number or is
// outside the range of a double.
double number_or_throw(const std::string& w, long no) {
    if (!decimal_form(w)) throw Failure{no, "unparsable number '" + w + "'"};
    std::string t = w;
    for (char& ch : t)
        if (ch == 'd' || ch == 'D') ch = 'e';
    const double v = std::strtod(t.c_str(), nullptr);
    if (!std::isfinite(v)) throw Failure{no, "number '" + w + "' outside the range of a double"};
    return v;
}

// The leading integer of a count line ("2 =mdim"): text after it is ignored.
long long leading_count(const std::string& line, long no, const char* what) {
    std::string s = line;
    blank_punctuation(s);
    const std::vector<std::string> w = words_of(s);
    long long v = 0;
    std::string head = w.empty() ? std::string() : w[0];
    // "2=mdim": the number ends where the first non-digit starts.
    std::size_t k = 0;
    if (k < head.size() && (head[k] == '+' || head[k] == '-')) ++k;
    while (k < head.size() && head[k] >= '0' && head[k] <= '9') ++k;
    if (!to_long(head.substr(0, k), v)) throw Failure{no, std::string("missing or bad ") + what};
    return v;
}

// The shortest of 15 to 17 digits that reads back as the same double.
std::string number(double v) {
    char buf[40];
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

// Words into a data statement, lines of at most 100 characters.
class Writer {
public:
    explicit Writer(tools::OutFile& f) : f_(f) {}
    void begin(const char* name) {
        f_.printf("%s =", name);
        width_ = static_cast<int>(std::strlen(name)) + 2;
    }
    void word(const std::string& w) {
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

// The index sets of the model: Idx, V0 and Z0 (index values of F), the
// positive blocks PB, their positions Pos (i <= j with an entry, and every
// diagonal position), the diagonal-block rows DB and, per position, the
// variables with an entry there (VP). Entries come sorted and unique.
template <class Entry>
void write_structure(Writer& wr, tools::OutFile& out, long long m, const std::vector<long long>& size,
                     std::vector<Entry>& entries) {
    std::sort(entries.begin(), entries.end());
    for (std::size_t k = 1; k < entries.size(); ++k) {
        const Entry& a = entries[k - 1];
        const Entry& b = entries[k];
        if (a.blk == b.blk && a.i == b.i && a.j == b.j && a.mat == b.mat)
            throw Failure{b.line, "entry of matrix " + std::to_string(b.mat) + ", block " + std::to_string(b.blk) +
                                      " at (" + std::to_string(b.i) + ", " + std::to_string(b.j) +
                                      ") given again (first at line " + std::to_string(a.line) + ")"};
    }
    long long order = 1;
    for (long long b : size) order = std::max(order, b < 0 ? -b : b);
    out.printf("Idx = 1 .. %lld ;\nV0 = 0 .. %lld ;\nZ0 = 0 ;\n", order, m);
    const long long nb = static_cast<long long>(size.size());
    bool any = false;
    for (long long b = 1; b <= nb; ++b) {
        if (size[b - 1] < 0) continue;
        if (!any) wr.begin("PB");
        any = true;
        wr.word(std::to_string(b));
    }
    if (any) wr.end();
    // Positions of the positive blocks: diagonals merged into the entries.
    std::size_t e = 0;
    any = false;
    for (long long b = 1; b <= nb; ++b) {
        while (e < entries.size() && entries[e].blk < b) ++e;
        if (size[b - 1] < 0) continue;
        if (!any) wr.begin("Pos");
        any = true;
        wr.word("[" + std::to_string(b) + "]");
        long long lastI = 0, lastJ = 0;
        auto put = [&](long long i, long long j) {
            if (i == lastI && j == lastJ) return;
            wr.word(std::to_string(i) + " " + std::to_string(j));
            lastI = i;
            lastJ = j;
        };
        for (long long i = 1; i <= size[b - 1]; ++i) {
            put(i, i);
            for (; e < entries.size() && entries[e].blk == b && entries[e].i == i; ++e) put(i, entries[e].j);
        }
    }
    if (any) wr.end();
    any = false;
    for (long long b = 1; b <= nb; ++b) {
        if (size[b - 1] > 0) continue;
        if (!any) wr.begin("DB");
        any = true;
        for (long long i = 1; i <= -size[b - 1]; ++i)
            wr.word(std::to_string(b) + " " + std::to_string(i) + " " + std::to_string(i));
    }
    if (any) wr.end();
    any = false;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry& x = entries[k];
        if (x.mat == 0) continue;
        const bool first = k == 0 || entries[k - 1].blk != x.blk || entries[k - 1].i != x.i ||
                           entries[k - 1].j != x.j || entries[k - 1].mat == 0;
        if (k > 0 && entries[k - 1].blk == x.blk && entries[k - 1].i == x.i && entries[k - 1].j == x.j &&
            entries[k - 1].mat == x.mat)
            continue;
        if (!any) wr.begin("VP");
        any = true;
        if (first)
            wr.word("[" + std::to_string(x.blk) + " " + std::to_string(x.i) + " " + std::to_string(x.j) + "]");
        wr.word(std::to_string(x.mat));
    }
    if (any) wr.end();
}

// The model sees a variable only through its entries and its cost: one that
// appears in no block is left out of it. Such variables are named on
// standard error: free at no cost, any value of theirs is optimal (0 for
// one); with a cost the problem is unbounded. Where none is left the run
// has no variables to solve for.
template <class Entry>
void note_variables_in_no_block(const char* source, long long m, const std::vector<double>& c,
                                const std::vector<Entry>& entries) {
    std::vector<char> inBlock(static_cast<std::size_t>(m) + 1, 0);
    for (const Entry& e : entries) inBlock[static_cast<std::size_t>(e.mat)] = 1;
    std::vector<long long> free, costly;
    for (long long v = 1; v <= m; ++v)
        if (!inBlock[static_cast<std::size_t>(v)]) (c[v - 1] == 0.0 ? free : costly).push_back(v);
    auto names = [](const std::vector<long long>& list) {
        std::string text;
        const std::size_t shown = std::min<std::size_t>(list.size(), 10);
        for (std::size_t k = 0; k < shown; ++k) text += (k ? ", " : "") + std::to_string(list[k]);
        if (list.size() > shown) text += " and " + std::to_string(list.size() - shown) + " more";
        return text;
    };
    if (!free.empty())
        std::fprintf(stderr,
                     "sdpa2dat: %s: variable%s %s appear%s in no block and cost%s nothing: left out of the model "
                     "(free, any value is optimal, 0 for one)%s\n",
                     source, free.size() > 1 ? "s" : "", names(free).c_str(), free.size() > 1 ? "" : "s",
                     free.size() > 1 ? "" : "s",
                     static_cast<long long>(free.size()) == m ? "; no variable is left to solve for" : "");
    if (!costly.empty())
        std::fprintf(stderr, "sdpa2dat: %s: variable%s %s appear%s in no block but %s a cost: the problem, where feasible, is unbounded\n",
                     source, costly.size() > 1 ? "s" : "", names(costly).c_str(), costly.size() > 1 ? "" : "s",
                     costly.size() > 1 ? "have" : "has");
}

void convert(const char* in, tools::OutFile& out, const char* source) {
    Lines lines(in);
    if (!lines.opened()) throw Failure{0, std::string("cannot read (") + std::strerror(errno) + ")"};
    std::string line;
    // Comments, then the four header lines.
    std::vector<std::string> header;
    std::vector<long> headerLine;
    while (header.size() < 4) {
        if (!lines.next(line)) {
            static const char* missing[] = {"missing or bad m", "missing or bad nblocks", "missing or bad size",
                                            "c shorter than m"};
            throw Failure{lines.number(), missing[header.size()]};
        }
        if (header.empty() && !line.empty() && (line[0] == '"' || line[0] == '*')) continue;
        // A blank line before the first header line is skipped as well.
        if (header.empty() && words_of(line).empty()) continue;
        header.push_back(line);
        headerLine.push_back(lines.number());
    }
    const long long m = leading_count(header[0], headerLine[0], "m");
    if (m < 1 || m > INT32_MAX) throw Failure{headerLine[0], "missing or bad m"};
    const long long nb = leading_count(header[1], headerLine[1], "nblocks");
    if (nb < 1 || nb > INT32_MAX) throw Failure{headerLine[1], "missing or bad nblocks"};

    std::string s = header[2];
    blank_punctuation(s);
    std::vector<std::string> w = words_of(s);
    if (static_cast<long long>(w.size()) < nb) throw Failure{headerLine[2], "missing or bad size"};
    std::vector<long long> size(static_cast<std::size_t>(nb));
    for (long long b = 0; b < nb; ++b) {
        long long v = 0;
        if (!to_long(w[b], v) || v == 0 || v > INT32_MAX || v < -static_cast<long long>(INT32_MAX))
            throw Failure{headerLine[2], "missing or bad size"};
        size[b] = v;
    }

    s = header[3];
    blank_punctuation(s);
    w = words_of(s);
    if (static_cast<long long>(w.size()) < m) throw Failure{headerLine[3], "c shorter than m"};
    std::vector<double> c(static_cast<std::size_t>(m));
    for (long long v = 0; v < m; ++v) c[v] = number_or_throw(w[v], headerLine[3]);

    long long positive = 0, diagonalRows = 0;
    for (long long b : size) {
        if (b > 0) positive += b;
        else diagonalRows -= b;
    }
    if (positive + diagonalRows > kMaxOrder)
        throw Failure{headerLine[2], "total block order " + std::to_string(positive + diagonalRows) + " above " +
                                         std::to_string(kMaxOrder)};
    for (long long b = 0; b < nb; ++b)
        if (size[b] > kMaxDenseOrder)
            throw Failure{headerLine[2], "block " + std::to_string(b + 1) + " of order " + std::to_string(size[b]) +
                                             " above " + std::to_string(kMaxDenseOrder) +
                                             " (a dense block of that order cannot be held)"};
    out.printf("// Data of the model gensdp, converted from %s\n", source);
    out.printf("// %lld variables, %lld blocks, matrix order %lld.\n", m, nb, positive + diagonalRows);
    Writer wr(out);
    wr.begin("Var");
    for (long long v = 1; v <= m; ++v) wr.word(std::to_string(v));
    wr.end();
    wr.begin("Blk");
    for (long long b = 1; b <= nb; ++b) wr.word(std::to_string(b));
    wr.end();
    wr.begin("bsize");
    for (long long b = 0; b < nb; ++b) {
        wr.word("[" + std::to_string(b + 1) + "]");
        wr.word(std::to_string(size[b]));
    }
    wr.end();
    bool any = false;
    for (long long v = 0; v < m; ++v) {
        if (c[v] == 0.0) continue;
        if (!any) wr.begin("c");
        any = true;
        wr.word("[" + std::to_string(v + 1) + "]");
        wr.word(number(c[v]));
    }
    if (any) wr.end();

    // Nonzero entries as (block, i, j, matrix), for the position sets.
    struct Entry {
        long long blk, i, j, mat;
        long line;
        bool operator<(const Entry& o) const {
            return blk != o.blk ? blk < o.blk
                   : i != o.i   ? i < o.i
                   : j != o.j   ? j < o.j
                   : mat != o.mat ? mat < o.mat
                                  : line < o.line;
        }
    };
    std::vector<Entry> entries;
    // Each position of each matrix once: a repeat is refused at its own line
    // (an endless repeat ends there, not at the end of the input).
    struct KeyHash {
        std::size_t operator()(const Entry& e) const {
            std::uint64_t h = static_cast<std::uint64_t>(e.mat) * 0x9E3779B97F4A7C15ULL;
            h ^= static_cast<std::uint64_t>(e.blk) + 0x7F4A7C15ULL + (h << 6) + (h >> 2);
            h ^= static_cast<std::uint64_t>(e.i) + 0x7F4A7C15ULL + (h << 6) + (h >> 2);
            h ^= static_cast<std::uint64_t>(e.j) + 0x7F4A7C15ULL + (h << 6) + (h >> 2);
            return static_cast<std::size_t>(h);
        }
    };
    struct KeyEqual {
        bool operator()(const Entry& a, const Entry& b) const {
            return a.mat == b.mat && a.blk == b.blk && a.i == b.i && a.j == b.j;
        }
    };
    std::unordered_set<Entry, KeyHash, KeyEqual> seen;
    any = false;
    while (lines.next(line)) {
        s = line;
        blank_punctuation(s);
        w = words_of(s);
        if (w.empty()) continue;
        const long no = lines.number();
        if (w.size() < 5) throw Failure{no, "entry line needs <matno> <blkno> <i> <j> <entry>"};
        long long mat = 0, blk = 0, i = 0, j = 0;
        double value = 0.0;
        for (int k = 0; k < 4; ++k) {
            long long* dst = k == 0 ? &mat : k == 1 ? &blk : k == 2 ? &i : &j;
            if (!to_long(w[k], *dst)) throw Failure{no, "unparsable number '" + w[k] + "'"};
        }
        value = number_or_throw(w[4], no);
        if (mat < 0 || mat > m) throw Failure{no, "matno " + w[0] + " outside 0.." + std::to_string(m)};
        if (blk < 1 || blk > nb) throw Failure{no, "blkno " + w[1] + " outside 1.." + std::to_string(nb)};
        const long long order = size[blk - 1] < 0 ? -size[blk - 1] : size[blk - 1];
        if (i < 1 || i > order || j < 1 || j > order)
            throw Failure{no, "position (" + w[2] + ", " + w[3] + ") outside block " + w[1] + " of order " +
                                  std::to_string(order)};
        if (size[blk - 1] < 0 && i != j)
            throw Failure{no, "off-diagonal position (" + w[2] + ", " + w[3] + ") in diagonal block " + w[1]};
        if (value == 0.0) continue;
        if (i > j) std::swap(i, j);
        const auto put = seen.insert(Entry{blk, i, j, mat, no});
        if (!put.second)
            throw Failure{no, "entry of matrix " + std::to_string(mat) + ", block " + std::to_string(blk) + " at (" +
                                  std::to_string(i) + ", " + std::to_string(j) + ") given again (first at line " +
                                  std::to_string(put.first->line) + ")"};
        if (!any) wr.begin("F");
        any = true;
        wr.word("[" + std::to_string(mat) + " " + std::to_string(blk) + " " + std::to_string(i) + " " +
                std::to_string(j) + "]");
        wr.word(number(value));
        entries.push_back(Entry{blk, i, j, mat, no});
    }
    if (any) wr.end();
    write_structure(wr, out, m, size, entries);
    note_variables_in_no_block(source, m, c, entries);
}

}  // namespace

// The program without its main, so that the fuzzing harness runs it in
// process; answers the exit status.
int sdpa2dat_main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: sdpa2dat IN OUT\n\tIN: a sparse SDPA file (plain or .gz), OUT: the data file\n");
        return 1;
    }
    try {
        tools::OutFile::refuse_source(argv[1], argv[2]);
        tools::OutFile out;
        out.open(argv[2]);
        convert(argv[1], out, argv[1]);
        out.commit();
    } catch (const Failure& f) {
        std::fprintf(stderr, "sdpa2dat: %s:%ld: %s\n", argv[1], f.line, f.reason.c_str());
        return 1;
    } catch (const tools::OutFile::Error& e) {
        std::fprintf(stderr, "sdpa2dat: %s\n", e.reason.c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "sdpa2dat: %s: out of memory\n", argv[1]);
        return 1;
    }
    return 0;
}

#ifndef KELVO_TOOL_NO_MAIN
int main(int argc, char** argv) { return sdpa2dat_main(argc, argv); }
#endif
