// Tree save ("mip.out"), replay ("mip.in") and the replay check.
#include "bb/tree_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "simplex/mip_dat.h"
#include "front/numeric_utils.h"
#include "front/settings_file.h"
#include "kelvo/result_hooks.h"
#include "platform/safe_file.h"
#include "runtime/msg.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

namespace {

BbRootSolve g_root_solve = nullptr;

template <class T>
constexpr char tag() {
    return std::is_same<T, int>::value ? 'i' : 'd';
}

template <class T>
void write_any(std::FILE* f, const SxVec<T>& v) {
    std::fprintf(f, "V%c( %d, %d )\n", tag<T>(), v.capacity, v.count);
    for (int i = 0; i < v.count; ++i) {
        if constexpr (std::is_same<T, int>::value)
            std::fprintf(f, "%d\n", v.data[i]);
        else
            std::fprintf(f, "%e\n", v.data[i]);
    }
}

template <class T>
int save_any(const char* name, const SxVec<T>& v, std::string* reason) {
    platform::SafeFile out;
    bool ok = out.open(name);
    if (ok) {
        write_any(out.stream(), v);
        ok = out.commit();
    }
    if (!ok && reason) *reason = out.reason();
    return ok ? 1 : 0;
}

void print_no_tree_file(const char* name, const std::string& reason) {
    std::fflush(stdout);
    std::printf("<<KELVO 25>> Can't open file in current directory [no %s made].\n", name);
    std::printf("            [%s: %s]\n", name, reason.c_str());
    std::fflush(stdout);
}

// A vector file read character by character, counting its lines.
struct VectorReader {
    std::FILE* f;
    int line = 1;
    int lastLine = 1;  // the line of the last character that is no space
    int get() {
        const int c = std::fgetc(f);
        if (c == '\n') ++line;
        else if (c != EOF && !std::isspace(c)) lastLine = line;
        return c;
    }
    // Skips white space; answers the first other character (or EOF).
    int skip_space() {
        int c;
        while ((c = get()) != EOF && std::isspace(c)) {
        }
        return c;
    }
};

// Reads one whitespace-delimited token (at most 64 characters); `line` is
// the line it starts on.
bool token(VectorReader& r, std::string& t, int& line) {
    t.clear();
    int c = r.skip_space();
    line = r.line;
    while (c != EOF && !std::isspace(c)) {
        if (t.size() > 64) return false;
        t.push_back(static_cast<char>(c));
        c = r.get();
    }
    return !t.empty();
}

bool parse_int(const std::string& s, long long lo, long long hi, int& out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

// An optional sign and decimal digits only.
bool whole_number(const std::string& s) {
    if (s.empty()) return false;
    size_t k = s[0] == '-' || s[0] == '+' ? 1 : 0;
    if (k == s.size()) return false;
    for (; k < s.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
    return true;
}

bool parse_double(const std::string& s, double& out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (*end != '\0' || (errno == ERANGE && std::fabs(v) > 1.0)) return false;
    out = v;
    return true;
}

// Header "V?( cap, count )" with any white space between the parts; the
// reason of a refusal goes to `why`.
bool read_header(VectorReader& r, char want, int& cap, int& count, std::string& why) {
    why = std::string("not a vector header \"V") + want + "( capacity, count )\"";
    int c = r.skip_space();
    if (c != 'V' || r.get() != want || r.get() != '(') return false;
    std::string text;
    while ((c = r.get()) != EOF && c != ')') {
        if (text.size() > 64) return false;
        text.push_back(static_cast<char>(c));
    }
    if (c != ')') return false;
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    auto trim = [](std::string s) {
        size_t a = 0, b = s.size();
        while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
        while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
        return s.substr(a, b - a);
    };
    if (!parse_int(trim(text.substr(0, comma)), 0, kMaxFileVector, cap) ||
        !parse_int(trim(text.substr(comma + 1)), 0, kMaxFileVector, count)) {
        why = "capacity and count must be whole numbers from 0 to " + std::to_string(kMaxFileVector);
        return false;
    }
    if (count > cap) {
        why = "count " + std::to_string(count) + " is above the capacity " + std::to_string(cap);
        return false;
    }
    return true;
}

// The entries are gathered as they are read, so memory follows what the
// file holds, not what its header announces; the vector then reserves
// room for them alone.
// Reads a vector; on a fault the vector is empty and `line` and `why` say
// where and what.
template <class T>
bool parse_any(std::FILE* f, SxVec<T>& v, int& line, std::string& why, std::vector<int>* lines = nullptr) {
    VectorReader r{f};
    int cap = 0, count = 0;
    line = 1;
    bool ok = read_header(r, tag<T>(), cap, count, why);
    line = r.line;
    std::vector<T> entries;
    std::string t;
    for (int i = 0; i < count && ok; ++i) {
        T x{};
        if (!token(r, t, line)) {
            ok = false;
            if (t.empty()) line = r.lastLine;
            why = t.empty() ? "the file ends after " + std::to_string(i) + " of the " + std::to_string(count) +
                                  " entries its header announces"
                            : "entry " + std::to_string(i + 1) + " is longer than 64 characters";
        } else if constexpr (std::is_same<T, int>::value) {
            ok = parse_int(t, INT_MIN, INT_MAX, x);
            if (!ok) why = "entry " + std::to_string(i + 1) + " \"" + t + "\" is not a 32-bit integer";
            // A whole number past the 32-bit entries: the file cannot hold
            // a general integer's value beyond 2^31.
            if (!ok && whole_number(t))
                why += " (entries are 32-bit: a value beyond 2^31 cannot be replayed)";
        } else {
            ok = parse_double(t, x);
            if (!ok) why = "entry " + std::to_string(i + 1) + " \"" + t + "\" is not a number of a double";
        }
        if (ok) entries.push_back(x);
        if (ok && lines) lines->push_back(line);
    }
    if (!ok) {
        v.clear();
        return false;
    }
    v.reallocate(count, 0);
    for (const T& x : entries) v.data[v.count++] = x;
    return true;
}

template <class T>
bool read_any(std::FILE* f, SxVec<T>& v, const char* name) {
    int line = 1;
    std::string why;
    if (parse_any(f, v, line, why)) return true;
    std::printf("\n%s:%d: %s; nothing read\n", name, line, why.c_str());
    std::fflush(stdout);
    return false;
}

// The replay file is the run's input: a file that is missing, unreadable,
// malformed or empty stops the run with its place.
template <class T>
void load_replay_any(const char* name, SxVec<T>& v, std::vector<int>* lines = nullptr) {
    const std::string purpose = "; trLoad_ = 1 of ip_param.cc replays it";
    std::FILE* f = std::fopen(name, "r");
    if (!f) parameter_file_stop(name, 0, ("cannot open (" + std::string(std::strerror(errno)) + ")" + purpose).c_str());
    struct stat st;
    if (::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        parameter_file_stop(name, 0, ("is a directory" + purpose).c_str());
    }
    int line = 1;
    std::string why;
    const bool ok = parse_any(f, v, line, why, lines);
    std::fclose(f);
    if (!ok) parameter_file_stop(name, line, (why + purpose).c_str());
    if (v.count == 0) parameter_file_stop(name, 1, ("no entries" + purpose).c_str());
}

template <class T>
int load_any(const char* name, SxVec<T>& v) {
    std::FILE* f = std::fopen(name, "r");
    if (!f) return 0;
    read_any(f, v, name);
    std::fclose(f);
    return v.count > 0 ? 1 : 0;
}

}  // namespace

void write_vector(std::FILE* f, const SxVec<int>& v) { write_any(f, v); }
void write_vector(std::FILE* f, const SxVec<double>& v) { write_any(f, v); }
int save_vector(const char* name, const SxVec<int>& v, std::string* reason) { return save_any(name, v, reason); }
int save_vector(const char* name, const SxVec<double>& v, std::string* reason) {
    return save_any(name, v, reason);
}

void check_tree_save_target(const char* name) {
    std::string reason;
    if (platform::target_writable(name, &reason)) return;
    print_no_tree_file(name, reason);
    fatal_exit();
}

void report_tree_save_failure(const char* name, const std::string& reason) {
    print_no_tree_file(name, reason);
    result_mark_run_failed();
}
bool read_vector(std::FILE* f, SxVec<int>& v, const char* name) { return read_any(f, v, name); }
bool read_vector(std::FILE* f, SxVec<double>& v, const char* name) {
    return read_any(f, v, name);
}
int load_vector(const char* name, SxVec<int>& v) { return load_any(name, v); }
int load_vector(const char* name, SxVec<double>& v) { return load_any(name, v); }
void load_replay_vector(const char* name, SxVec<int>& v) { load_replay_any(name, v); }
void load_replay_vector(const char* name, SxVec<int>& v, std::vector<int>& lines) {
    lines.clear();
    load_replay_any(name, v, &lines);
}
void load_replay_vector(const char* name, SxVec<double>& v) { load_replay_any(name, v); }

void set_bb_root_solve(BbRootSolve f) { g_root_solve = f; }

// ---------------------------------------------------------------------------

int MipDat::trSave() {
    // Once a save failed the run has failed on it: a later incumbent writes
    // no mip.out that the failure notice would contradict.
    if (treeSaveFailed_) return 0;
    std::string reason;
    int saved;
    if (bb_engine_flag() == 1) {
        saved = save_vector("mip.out", incumbentPoint_, &reason);
    } else if (incumbentNode_) {
        saved = save_vector("mip.out", incumbentNode_->codes, &reason);
    } else {
        saved = saveIncumbentCodes(&reason);
        if (saved < 0) return 0;  // no point to save yet
    }
    if (!saved) {
        treeSaveFailed_ = true;
        report_tree_save_failure("mip.out", reason.empty() ? std::strerror(EIO) : reason);
    }
    return saved;
}

int MipDat::saveIncumbentCodes(std::string* reason) {
    // An incumbent without a node of its own (the pump's): the codes an
    // integral node at its point carries.
    SxVec<int> codes;
    codes.setCount(nDiscrete_);
    for (int p = 0; p < nDiscrete_; ++p) {
        const int j = order_[p];
        if (j >= incumbentPoint_.count) return -1;
        codes[p] = fixed_int_code(to_int_bound(std::round(incumbentPoint_[j])));
    }
    return save_vector("mip.out", codes, reason);
}

void check_replay_entries(MipDat& m) {
    std::vector<int> lines;
    load_replay_vector("mip.in", m.loadedTree_, lines);
    if (m.loadedTree_.count != m.nDiscrete_) {
        const std::string why = std::to_string(m.loadedTree_.count) + " values for " + std::to_string(m.nDiscrete_) +
                                " discrete columns";
        parameter_file_stop("mip.in", 1, why.c_str());
    }
    // An entry outside its column's range (a binary's 0 and 1) or the
    // root's bounds is no state of this problem: named with its line.
    const int p = m.root_ ? m.loadedStateOutside(m.root_) : -1;
    if (p >= 0) {
        const std::string why = "entry " + std::to_string(p + 1) + " (" + std::to_string(m.loadedTree_[p]) +
                                ") lies outside the range of its discrete column; trLoad_ = 1 of ip_param.cc "
                                "replays it";
        parameter_file_stop("mip.in", p < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(p)] : 1,
                            why.c_str());
    }
}

int MipDat::trLoad() {
    check_replay_entries(*this);
    branchTree_ = &loadedTree_;
    const int s = g_root_solve ? g_root_solve(*this) : solveLoadedRoot();
    // Values outside the root's LP are a fault of the file, not of the solve.
    if (s != 3 && s != -2)
    {
        const std::string why = "the loaded values are no point of the problem's LP (the root solve with them "
                                "ends with status " + std::to_string(s) + "); trLoad_ = 1 of ip_param.cc replays it";
        parameter_file_stop("mip.in", 1, why.c_str());
    }
    return 1;
}

// The root LP with every catalogued column fixed at its loaded value: the
// loaded state must be a point of the root's LP. The next node solve puts
// the node's own bounds back in place.
int MipDat::solveLoadedRoot() {
    if (!sx_ || !root_) return -9;
    branchVar_ = -1;
    changeRecord_ = nullptr;
    const int nfix = fixIndex_.count;
    fixIndex_.count = 0;
    fixAllValues_.assign(loadedTree_);
    fixAll_ = 1;
    sx_->solveNode(-9, root_);
    fixAll_ = 0;
    fixIndex_.count = nfix;
    return sx_->status_;
}

int MipDat::loadedStateOutside(const BranchAndBoundNode* node) const {
    const int* v = loadedTree_.data;
    const int* code = node->codes.data;
    for (int k = 0; k < nBinary_; ++k) {
        const int p = colPosition_[binaryList_[k]];
        const int c = code[p];
        if (c == 5 ? v[p] != 0 : c == 6 ? v[p] != 1 : (v[p] != 0 && v[p] != 1)) return p;
    }
    for (int k = 0; k < nGeneral_; ++k) {
        const int p = colPosition_[generalList_[k]];
        const int ci = classIndex_[p];
        const int c = code[p];
        if (bound_class.hasLower[c] && v[p] < node->intLower[ci]) return p;
        if (bound_class.hasUpper[c] && v[p] > node->intUpper[ci]) return p;
    }
    for (int k = 0; k < nSemi_; ++k) {
        const int p = semiPosition_[k];
        const int c = code[p];
        const bool hl = bound_class.hasLower[c] != 0, hu = bound_class.hasUpper[c] != 0;
        const double x = v[p];
        if (c >= 5 && c <= 13) {
            if (hl && v[p] < node->semiIntLower[k]) return p;
            if (hu && v[p] > node->semiIntUpper[k]) return p;
        } else if (c < 5) {
            if (hl && x < node->semiLower[k]) return p;
            if (hu && x > node->semiUpper[k]) return p;
        } else {
            if (hl && v[p] < node->semiIntLower[k]) return p;
            if (hu && x > node->semiUpper[k]) return p;
        }
    }
    return -1;
}

void MipDat::trCheck() {
    if (loadedTree_.count == 0) fatal_stop("MipDat::trCheck/nodat");
    auto contains = [this](const BranchAndBoundNode* n) {
        return n && (n->status == 3 || n->status == -2) && loadedStateOutside(n) == -1;
    };
    if (!replayNode_) {
        if (contains(current_)) replayNode_ = current_;
    } else if (replayNode_ != current_) {
        return;
    }
    int count = 0;
    for (int i = 0; i < children_.count; ++i)
        if (contains(children_[i])) {
            ++count;
            replayNode_ = children_[i];
        }
    if (count == 1) return;
    if (count > 1) {
        std::printf("%e|trDiv-%d : %d /", bb_clock(), count, current_ ? current_->id : -1);
        for (int i = 0; i < children_.count; ++i)
            if (contains(children_[i])) std::printf(" [%d] %d", i, children_[i]->id);
        std::printf("\n");
        std::fflush(stdout);
        return;
    }
    if (incumbentId_ < 0) return;
    if (contains(incumbentNode_)) return;
    // The pump's incumbent has no node: its point holds the state when its
    // discrete values are the loaded ones.
    if (!incumbentNode_ && incumbentPoint_.count > 0) {
        bool same = true;
        for (int p = 0; p < nDiscrete_ && same; ++p) {
            const int j = order_[p];
            same = j < incumbentPoint_.count &&
                   std::fabs(incumbentPoint_[j] - loadedTree_[p]) <= intTol_;
        }
        if (same) return;
    }
    fatal_stop("trLost");
}
