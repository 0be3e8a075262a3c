/*
 * Writes an optimisation model as an MPS file, with second-order terms in HESSIAN blocks.
 * problem_fits refuses unsuitable models before a writer exists; MpsWriter::run then creates the
 * sparse matrices, orders the rows, moves the variables to a reference point, takes constants and
 * coefficients there and writes the sections in turn. File row numbers come from order_ and
 * rowOf_, which must be filled before coefficients are stored. The moved values belong to the live
 * model, so each return of run after the move passes through restore. The file becomes final only
 * with commit; a failure abandons it.
 */
#include "io/mps_writer.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "expr/ad.h"
#include "expr/pgvar.h"
#include "io/result_file.h"
#include "kelvo/gn_matrix.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "platform/safe_file.h"
#include "runtime/msg.h"

namespace {

constexpr int kMaxCount = 9999999;  // names are F/X with seven digits
constexpr const char* kVersion = "1.0";
// Bound kinds.
constexpr int kLower = 0, kUpper = 1, kBoth = 2, kEqual = 3, kFree = 4, kMinimise = 5, kMaximise = 6;
// Variable type codes.
constexpr int kInteger = 1, kBinary = 2, kFirstSemiContinuous = 3;

struct Limits {
    int kind;
    double lower;
    double upper;
};

// A null bound counts as free with infinite limits. The limits are set before the seam is called,
// so with no seam installed they stay infinite.
Limits limits_of(const Bound* b) {
    const ModelSeams& s = model_seams();
    Limits l{kFree, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    if (b && s.bound_kind) l.kind = s.bound_kind(b);
    if (b && s.bound_limits) s.bound_limits(b, &l.lower, &l.upper);
    return l;
}

int type_code(const System* sys, int j) {
    // The call needs places for the type and four bounds, but only its return value is used as the
    // code.
    int type = 0;
    double four[4];
    return sys->getVarTypeAndBounds(j, &type, four);
}

// The bounds a column gets: a 0-1 variable is cut to [0, 1].
Limits column_bounds(const System* sys, int j) {
    Limits l = limits_of(sys->getVarBoundRec(j));
    // A free 0-1 variable becomes [0, 1], and one bounded by [2, 5] becomes [2, 1], which
    // problem_fits then refuses. The kind turns into kBoth even for a fixed variable, so code that
    // looks for kEqual must ask limits_of instead.
    if (type_code(sys, j) == kBinary) {
        l.lower = std::max(l.lower, 0.0);
        l.upper = std::min(l.upper, 1.0);
        l.kind = kBoth;
    }
    return l;
}

const char* or_noname(const char* s) { return s && *s ? s : "NONAME"; }

// What makes the problem unfit for the file; reported before anything is
// opened or moved. A fixed variable without a fixed bound is an internal
// fault and ends the run.
bool problem_fits(const System* sys, int n, int m) {
    if (n > kMaxCount) {
        MsgStream << "<<MPSOUT 2>> too many variables to produce mps output\n";
        return false;
    }
    if (m > kMaxCount) {
        MsgStream << "<<MPSOUT 2>> too many functions to produce mps output\n";
        return false;
    }
    for (int j = 0; j < n; ++j) {
        if (type_code(sys, j) >= kFirstSemiContinuous) {
            MsgStream << "<<MPSOUT 3>> semi- or partially- continuous variables appeared\n";
            return false;
        }
    }
    // Rows of the combinatorial kinds (alldiff, value groups) have no MPS
    // row type: a file without their type field would not be readable.
    for (int f = 0; f < m; ++f) {
        const int kind = limits_of(sys->getFuncBound(f)).kind;
        if (kind < kLower || kind > kMaximise) {
            MsgStream << "<<MPSOUT 6>> alldiff or value-group constraints appeared\n";
            return false;
        }
    }
    if (n == 0) {
        MsgStream << "<<MPSOUT 5>> no variables in this model\n";
        return false;
    }
    for (int j = 0; j < n; ++j) {
        // moveToReference takes the lower limit of a flagged variable as its fixed value, which
        // holds only for kEqual. The uncut bound is tested because column_bounds would report a
        // fixed 0-1 variable as kBoth.
        if (sys->getVarFlags(j) != 0 && limits_of(sys->getVarBoundRec(j)).kind != kEqual) {
            char text[64];
            std::snprintf(text, sizeof text, "Impossible(Invalid bound type of %dth var.\n", j);
            MsgStream << text;
            fatal_exit();
        }
    }
    for (int j = 0; j < n; ++j) {
        const Limits l = column_bounds(sys, j);
        // Written as a negated comparison so that a NaN limit is refused as well as crossed
        // limits.
        if (l.kind == kBoth && !(l.lower <= l.upper)) {
            const char* name = sys->getVarName(j);
            if (name && *name)
                MsgStream << "<<MPSOUT 4>> X(" << name << ") has infeasible bound.\n";
            else
                MsgStream << "<<MPSOUT 4>> X(" << j << ") has infeasible bound.\n";
            return false;
        }
    }
    return true;
}

class MpsWriter {
public:
    MpsWriter(System* sys, const char* name)
        : sys_(sys), n_(sys->getNumVars()), m_(sys->NumFuncs()), name_(name), path_(std::string(name) + ".mps") {}
    // Covers the case where run is left by an exception; after a normal return the matrices are
    // already gone and release does nothing.
    ~MpsWriter() { release(); }
    MpsWriter(const MpsWriter&) = delete;
    MpsWriter& operator=(const MpsWriter&) = delete;

    int run();

private:
    bool makeMatrices();
    void orderRows();
    void moveToReference();
    void restore();
    bool fillColumns();
    void writeHeader();
    void writeRows();
    void writeColumns();
    void writeRhsAndRanges();
    void writeBounds();
    bool writeHessian();
    void writeInitial();
    int fail();
    void release();
    // Row i of a matrix in ascending column order, into idx_/val_.
    int sortedRow(int mat, int i, int cols);
    bool fixed(int j) const { return sys_->getVarFlags(j) != 0; }

    System* sys_;
    int n_;
    int m_;
    // Borrowed: the caller's string must outlive the writer.
    const char* name_;
    std::string path_;
    platform::SafeFile file_;
    FILE* out_ = nullptr;
    bool matrices_ = false;
    // At is held transposed: its row j is variable j and its column is a file row, both from 1, so
    // one matrix row gives one MPS column.
    int at_ = -1;
    // Holds the second-order terms of one function at a time and is emptied between functions.
    int qi_ = -1;
    std::vector<int> order_;  // file row r (from 1) at r - 1 -> function
    std::vector<int> rowOf_;  // function -> file row
    int maxRow_ = -1;         // the function whose signs turn, or -1
    bool secondOrder_ = false;
    // Indexed by function, not by file row.
    std::vector<double> constant_;
    // The values behind the system's pointers and those in the PGVar objects are saved apart,
    // since the two may differ before the move.
    std::vector<double> savedEngine_;
    std::vector<double> savedVariable_;
    bool moved_ = false;
    // Scratch output of sortedRow, overwritten by its next call.
    std::vector<int> idx_;
    std::vector<double> val_;
    std::vector<std::pair<int, double>> pairs_;
};

int MpsWriter::run() {
    if (!makeMatrices()) {
        MsgStream << "<<MPSOUT 1>> Memory error.\n";
        return fail();
    }
    orderRows();
    moveToReference();
    if (!fillColumns()) {
        MsgStream << "<<MPSOUT 1>> Memory error.\n";
        return fail();
    }
    // Opened only once the matrices and coefficients are ready, so a failure up to here leaves an
    // existing file alone.
    if (!file_.open(path_)) {
        MsgStream << "Cannot open file \"" << path_.c_str() << "\"\n            [" << file_.reason().c_str() << "]\n";
        return fail();
    }
    out_ = file_.stream();
    MsgStream << "<output mpsfile: " << path_.c_str() << ">\n";

    writeHeader();
    std::fprintf(out_, "NAME          %s\n", name_);
    writeRows();
    writeColumns();
    writeRhsAndRanges();
    writeBounds();
    if (secondOrder_ && !writeHessian()) {
        MsgStream << "<<MPSOUT 1>> Memory error.\n";
        return fail();
    }
    writeInitial();
    std::fputs("ENDATA\n", out_);

    // Comes after the last section because writeHessian still evaluates at the reference point.
    restore();
    out_ = nullptr;
    if (!file_.commit()) {
        MsgStream << "Cannot write file \"" << path_.c_str() << "\"\n            [" << file_.reason().c_str() << "]\n";
        return fail();
    }
    release();
    return 1;
}

// Puts the values back, drops an incomplete file and frees the matrices.
int MpsWriter::fail() {
    // Works from any stage of run: restore does nothing unless the values were moved, and release
    // nothing unless the matrices were set up.
    restore();
    out_ = nullptr;
    file_.abandon();
    release();
    return 0;
}

void MpsWriter::release() {
    if (matrices_) gn_Matrix_freeAll();
    matrices_ = false;
}

bool MpsWriter::makeMatrices() {
    if (gn_Matrix_init() != 0) return false;
    // Set before the first create, so that a failure in one of them still frees what was made.
    matrices_ = true;
    at_ = gn_Matrix_create("At", 0, 0, n_, m_);
    if (at_ < 0) return false;
    gn_Matrix_prepareRowIndex(at_, 1000, 5000, 0.6, 3);
    qi_ = gn_Matrix_create("Qi", 0, 0, n_, n_);
    if (qi_ < 0) return false;
    gn_Matrix_prepareRowIndex(qi_, 1000, 5000, 0.6, 3);
    // A row of At has up to m_ entries and a row of Qi up to n_, so the scratch arrays take the
    // larger of the two.
    const size_t room = static_cast<size_t>(std::max(n_, m_)) + 1;
    idx_.resize(room);
    val_.resize(room);
    return true;
}

// Every bounded row and the objectives in function order, then the free rows.
void MpsWriter::orderRows() {
    order_.clear();
    rowOf_.assign(static_cast<size_t>(m_), 0);
    std::vector<int> freeRows;
    for (int f = 0; f < m_; ++f) {
        const int kind = limits_of(sys_->getFuncBound(f)).kind;
        if (kind == kFree)
            freeRows.push_back(f);
        else
            order_.push_back(f);
        // Kept as a function index; writeColumns turns it into a file row.
        if (kind == kMaximise) maxRow_ = f;
        const int fk = sys_->getFuncKind(f);
        if (fk == 1 || fk == 2) secondOrder_ = true;
    }
    // Free rows are written as type N like the objective, and MPS readers commonly take the first
    // N row as the objective, so the free ones go last. With function 0 free, 1 bounded and 2
    // minimised, order_ is 1, 2, 0 and rowOf_ is 3, 1, 2.
    order_.insert(order_.end(), freeRows.begin(), freeRows.end());
    for (int r = 0; r < m_; ++r) rowOf_[static_cast<size_t>(order_[static_cast<size_t>(r)])] = r + 1;
}

// Every variable at 0, a fixed one at its fixed value. The values are
// written as they are: no domain mapping and no clamping.
void MpsWriter::moveToReference() {
    savedEngine_.resize(static_cast<size_t>(n_));
    savedVariable_.resize(static_cast<size_t>(n_));
    for (int j = 0; j < n_; ++j) {
        const double* p = sys_->getVarValue(j);
        const PGVar* v = sys_->getVarPGVar(j);
        savedEngine_[static_cast<size_t>(j)] = p ? *p : 0.0;
        savedVariable_[static_cast<size_t>(j)] = v ? v->getValue() : 0.0;
    }
    // Set before the first value changes, so restore would also undo a partial move.
    moved_ = true;
    // At zero a function's value is its constant and its gradient its linear coefficients: x*x +
    // 3x + 5 gives 5 and 3. A fixed variable folds into the others: with y fixed at 4, the term
    // 2xy adds 8 to the gradient of x.
    for (int j = 0; j < n_; ++j) {
        const double x = fixed(j) ? limits_of(sys_->getVarBoundRec(j)).lower : 0.0;
        if (double* p = sys_->getVarValue(j)) *p = x;
        if (PGVar* v = sys_->getVarPGVar(j)) v->setValue(x);
    }
    // The values were written directly through pointers, so the serial is bumped by hand to mark
    // them as changed; restore does the same.
    sys_->ad->bumpValueSerial();
}

void MpsWriter::restore() {
    if (!moved_) return;
    for (int j = 0; j < n_; ++j) {
        if (double* p = sys_->getVarValue(j)) *p = savedEngine_[static_cast<size_t>(j)];
        if (PGVar* v = sys_->getVarPGVar(j)) v->setValue(savedVariable_[static_cast<size_t>(j)]);
    }
    sys_->ad->bumpValueSerial();
    moved_ = false;
}

// The constant part of each row and the coefficients of `At`.
bool MpsWriter::fillColumns() {
    // Must follow moveToReference and precede the reads of function values and gradients below,
    // which are meant for the reference point.
    sys_->evalAllFuncs();
    constant_.resize(static_cast<size_t>(m_));
    for (int f = 0; f < m_; ++f) constant_[static_cast<size_t>(f)] = sys_->getFuncVal(f);

    const int ng = sys_->getNumGradElems();
    if (ng > 0) {
        std::vector<int> funcs(static_cast<size_t>(ng)), vars(static_cast<size_t>(ng));
        std::vector<double> vals(static_cast<size_t>(ng));
        sys_->getGradElems(funcs.data(), vars.data(), vals.data());
        for (int k = 0; k < ng; ++k) {
            const int f = funcs[static_cast<size_t>(k)];
            const int j = vars[static_cast<size_t>(k)];
            const double v = vals[static_cast<size_t>(k)];
            // A fixed variable's share is already in the function value taken above, so its
            // gradient entry would count it twice. With y fixed at 4, 2y + 5 gives the constant 13
            // and no entry for y.
            if (j < 0 || j >= n_ || f < 0 || f >= m_ || v == 0.0 || fixed(j)) continue;
            if (gn_Matrix_addElement(at_, j + 1, rowOf_[static_cast<size_t>(f)], v) < 0) return false;
        }
    }
    const int nl = sys_->getNumLinearElems();
    if (nl > 0) {
        std::vector<int> funcs(static_cast<size_t>(nl)), vars(static_cast<size_t>(nl));
        std::vector<double> vals(static_cast<size_t>(nl));
        sys_->getLinearElems(funcs.data(), vars.data(), vals.data());
        for (int k = 0; k < nl; ++k) {
            const int f = funcs[static_cast<size_t>(k)];
            const int j = vars[static_cast<size_t>(k)];
            const double v = vals[static_cast<size_t>(k)];
            if (f < 0 || f >= m_ || v == 0.0) continue;
            // Variable index -1 marks a constant term, which joins the value found by evaluation:
            // 5 with an element of 2 becomes 7. Unlike gradient entries, linear elements of fixed
            // variables are kept in their columns.
            if (j == -1) {
                constant_[static_cast<size_t>(f)] += v;
            } else if (j >= 0 && j < n_) {
                if (gn_Matrix_addElement(at_, j + 1, rowOf_[static_cast<size_t>(f)], v) < 0) return false;
            }
        }
    }
    return true;
}

int MpsWriter::sortedRow(int mat, int i, int cols) {
    int count = 0;
    getRowAsSparse(mat, i, cols, &count, idx_.data(), val_.data());
    // A row long enough for a hash index takes its new entries at the end.
    if (!std::is_sorted(idx_.begin(), idx_.begin() + count)) {
        // Sorts index and value together, so (5, 1.0), (2, 3.0) comes out as 2, 5 with 3.0, 1.0.
        // Equal indexes would be ordered by value.
        pairs_.clear();
        for (int k = 0; k < count; ++k) pairs_.emplace_back(idx_[static_cast<size_t>(k)], val_[static_cast<size_t>(k)]);
        std::sort(pairs_.begin(), pairs_.end());
        for (int k = 0; k < count; ++k) {
            idx_[static_cast<size_t>(k)] = pairs_[static_cast<size_t>(k)].first;
            val_[static_cast<size_t>(k)] = pairs_[static_cast<size_t>(k)].second;
        }
    }
    return count;
}

// Each line starts with an asterisk, which makes it a comment in MPS. The sections use only X and
// F numbers, so these two tables are the one link back to the model's names.
void MpsWriter::writeHeader() {
    std::fprintf(out_, "*   MPSOUT    %s\n", kVersion);
    std::fputs("*         \n", out_);
    std::fprintf(out_, "*   %s.mps produced by MPSOUT\n", name_);
    std::fputs("*         \n", out_);
    std::fputs("*   PROBLEM_TYPE MINIMIZATION\n", out_);
    if (maxRow_ >= 0) {
        std::fputs("*   \n", out_);
        std::fputs("*   NOTE      CONVERTED maximize to mininize\n", out_);
    }
    std::fputs("*   \n", out_);
    std::fputs("*   VARIABLE NAME TABLE (MPSFILE - original)\n", out_);
    std::fputs("*   \n", out_);
    for (int j = 0; j < n_; ++j) {
        std::fprintf(out_, "*   X%-7d  -  ", j + 1);
        std::fprintf(out_, "%s\n", or_noname(sys_->getVarName(j)));
    }
    std::fputs("*   \n", out_);
    std::fputs("*   FUNCTION NAME TABLE (MPSFILE - original)\n", out_);
    std::fputs("*   \n", out_);
    for (int r = 1; r <= m_; ++r) {
        std::fprintf(out_, "*   F%-7d  -  ", r);
        std::fprintf(out_, "%s \n", or_noname(sys_->getFuncName(order_[static_cast<size_t>(r - 1)])));
    }
    std::fputs("*   \n", out_);
    std::fprintf(out_, "*   MPSOUT    %s\n", kVersion);
    std::fputs("*   \n", out_);
}

void MpsWriter::writeRows() {
    std::fputs("ROWS\n", out_);
    for (int r = 1; r <= m_; ++r) {
        switch (limits_of(sys_->getFuncBound(order_[static_cast<size_t>(r - 1)])).kind) {
        // A two-sided row is written as G with its lower limit as right-hand side, and RANGES adds
        // the width: 2 <= f <= 5 becomes G, 2 and 3.
        case kLower:
        case kBoth:
            std::fputs(" G  ", out_);
            break;
        case kUpper:
            std::fputs(" L  ", out_);
            break;
        case kEqual:
            std::fputs(" E  ", out_);
            break;
        case kFree:
        case kMinimise:
        case kMaximise:
            std::fputs(" N  ", out_);
            break;
        default:
            break;
        }
        std::fprintf(out_, "F%-7d\n", r);
    }
}

void MpsWriter::writeColumns() {
    static const char* const kIntOrg = "    MARK0000  'MARKER'                 'INTORG'\n";
    static const char* const kIntEnd = "    MARK0001  'MARKER'                 'INTEND'\n";
    // File rows start at 1, so 0 matches no row and no sign is turned when nothing is maximised.
    const int maxFileRow = maxRow_ >= 0 ? rowOf_[static_cast<size_t>(maxRow_)] : 0;
    std::fputs("COLUMNS\n", out_);
    bool integerRun = false;
    for (int j = 1; j <= n_; ++j) {
        const int code = type_code(sys_, j - 1);
        // Neighbouring integer and 0-1 columns share one pair of markers, and a continuous column
        // closes the run. Codes 1, 2, 0, 1 put X1 and X2 in one run, X3 outside and X4 in a second
        // run, closed after the loop.
        if (!integerRun && (code == kInteger || code == kBinary)) {
            std::fputs(kIntOrg, out_);
            integerRun = true;
        }
        if (integerRun && code == 0) {
            std::fputs(kIntEnd, out_);
            integerRun = false;
        }
        const int count = sortedRow(at_, j, m_);
        for (int k = 0; k < count; ++k) {
            const int r = idx_[static_cast<size_t>(k)];
            const double v = val_[static_cast<size_t>(k)];
            std::fprintf(out_, "    X%-7d  F%-7d  %12.5e\n", j, r, r == maxFileRow ? -v : v);
        }
        // An MPS variable exists only by appearing in COLUMNS, so one without coefficients gets a
        // zero entry in the first row.
        if (count == 0) std::fprintf(out_, "    X%-7d  F%-7d  %12.5e\n", j, 1, 0.0);
    }
    if (integerRun) std::fputs(kIntEnd, out_);
}

void MpsWriter::writeRhsAndRanges() {
    std::fputs("RHS\n", out_);
    std::vector<std::pair<int, double>> ranges;
    for (int r = 1; r <= m_; ++r) {
        const int f = order_[static_cast<size_t>(r - 1)];
        const Limits l = limits_of(sys_->getFuncBound(f));
        const double c = constant_[static_cast<size_t>(f)];
        double value = 0.0;
        switch (l.kind) {
        case kLower:
        case kBoth:
        case kEqual:
            // The constant moves to the right-hand side: 3x + 5 >= 11 becomes 3x >= 6.
            value = l.lower - c;
            break;
        case kUpper:
            value = l.upper - c;
            break;
        case kMinimise:
            // On an objective row the right-hand side stands for the negated constant, so a
            // constant of 5 is written as -5. A maximised objective has its signs turned, its
            // constant becomes -5, and the entry is therefore 5.
            value = -c;
            break;
        case kMaximise:
            value = c;
            break;
        default:
            // Free rows have no limit to write, so their constant is left out.
            continue;
        }
        if (value != 0.0) {
            std::fputs("    B         ", out_);
            std::fprintf(out_, "F%-7d  ", r);
            std::fprintf(out_, "%12.5e\n", value);
        }
        // Collected for later because RANGES must follow the whole RHS section. The row's constant
        // cancels out of the width.
        if (l.kind == kBoth) ranges.emplace_back(r, l.upper - l.lower);
    }
    if (ranges.empty()) return;
    std::fputs("RANGES\n", out_);
    for (const auto& range : ranges) {
        std::fputs("    RNG       ", out_);
        std::fprintf(out_, "F%-7d  ", range.first);
        std::fprintf(out_, "%12.5e\n", range.second);
    }
}

void MpsWriter::writeBounds() {
    bool started = false;
    auto line = [&](const char* code, int j, const double* value) {
        // The title waits for the first bound, so a model that needs none gets no BOUNDS section.
        if (!started) {
            std::fputs("BOUNDS\n", out_);
            started = true;
        }
        std::fprintf(out_, " %2s BND       ", code);
        std::fprintf(out_, "X%-7d  ", j);
        if (value)
            std::fprintf(out_, "%12.5e\n", *value);
        else
            std::fputs("\n", out_);
    };
    for (int j = 1; j <= n_; ++j) {
        const Limits l = column_bounds(sys_, j - 1);
        switch (l.kind) {
        case kLower:
            // MPS variables default to a lower bound of 0 and no upper bound, so a lower limit of
            // 0 needs no line while 2 gives LO 2.
            if (l.lower != 0.0) line("LO", j, &l.lower);
            break;
        case kUpper:
            line("MI", j, nullptr);
            if (l.upper != 0.0) line("UP", j, &l.upper);
            break;
        case kBoth:  // infeasible ones were refused before the file was opened
            if (l.lower != 0.0) line("LO", j, &l.lower);
            line("UP", j, &l.upper);
            break;
        case kEqual:
            line("FX", j, &l.lower);
            break;
        case kFree:
            line("FR", j, nullptr);
            break;
        default:
            break;
        }
    }
}

// One block per row with second-order terms, listing the non-zero entries
// of that row alone (lower triangle, a pair once), signs turned for the
// maximised objective.
bool MpsWriter::writeHessian() {
    // The Hessians of all second-order rows at the reference point in one
    // pass, and the quadratic elements, both grouped by function.
    std::vector<int> mask(static_cast<size_t>(m_), 1);
    // A mask of 0 selects a function and 1 leaves it out; the writing loop below tests the same
    // mask.
    for (int f = 0; f < m_; ++f) {
        const int fk = sys_->getFuncKind(f);
        if (fk == 1 || fk == 2) mask[static_cast<size_t>(f)] = 0;
    }
    int nh = 0;
    // The first call passes no arrays and only obtains the count; the second fills arrays of that
    // size. The extra element keeps the arrays non-empty when the count is 0.
    sys_->getFuncHessElems(0, mask.data(), &nh, nullptr, nullptr, nullptr, nullptr);
    const size_t hroom = static_cast<size_t>(nh) + 1;
    std::vector<int> hf(hroom), hr(hroom), hc(hroom);
    std::vector<double> hv(hroom);
    nh = 0;
    sys_->getFuncHessElems(1, mask.data(), &nh, hf.data(), hr.data(), hc.data(), hv.data());

    const int nq = sys_->getNumQuadElems();
    const size_t qroom = static_cast<size_t>(nq > 0 ? nq : 0) + 1;
    std::vector<int> qf(qroom), q1(qroom), q2(qroom);
    std::vector<double> qv(qroom);
    if (nq > 0) sys_->getQuadElems(qf.data(), q1.data(), q2.data(), qv.data());

    // Element lists per function (counting sort).
    auto group = [this](const std::vector<int>& funcs, int count, std::vector<int>& start, std::vector<int>& items) {
        // Counts are stored one place up, so the running sum turns them into start positions.
        // Functions 1, 0, 1 with m_ = 2 give start 0, 1, 3 and items 1, 0, 2: function f owns the
        // items from start[f] up to start[f + 1]. Elements with a function out of range are
        // dropped.
        start.assign(static_cast<size_t>(m_) + 1, 0);
        for (int k = 0; k < count; ++k) {
            const int f = funcs[static_cast<size_t>(k)];
            if (f >= 0 && f < m_) ++start[static_cast<size_t>(f) + 1];
        }
        for (int f = 0; f < m_; ++f) start[static_cast<size_t>(f) + 1] += start[static_cast<size_t>(f)];
        items.assign(static_cast<size_t>(start[static_cast<size_t>(m_)]), 0);
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (int k = 0; k < count; ++k) {
            const int f = funcs[static_cast<size_t>(k)];
            if (f >= 0 && f < m_) items[static_cast<size_t>(fill[static_cast<size_t>(f)]++)] = k;
        }
    };
    std::vector<int> hStart, hItems, qStart, qItems;
    group(hf, nh, hStart, hItems);
    group(qf, nq > 0 ? nq : 0, qStart, qItems);

    // Together with `rows` this records which Qi rows the current function uses, so that only
    // those are sorted, written and reset, not all n_ for each function.
    std::vector<char> touched(static_cast<size_t>(n_) + 1, 0);
    std::vector<int> rows;
    auto add = [&](int a, int b, double v) {
        // The larger index becomes the row, so (2, 5) and (5, 2) both land at (5, 2).
        if (a < b) std::swap(a, b);
        if (gn_Matrix_addElement(qi_, a + 1, b + 1, v) < 0) return false;
        if (!touched[static_cast<size_t>(a) + 1]) {
            touched[static_cast<size_t>(a) + 1] = 1;
            rows.push_back(a + 1);
        }
        return true;
    };

    bool started = false;
    for (int r = 1; r <= m_; ++r) {
        const int f = order_[static_cast<size_t>(r - 1)];
        if (mask[static_cast<size_t>(f)] != 0) continue;
        const double scale = f == maxRow_ ? -1.0 : 1.0;
        rows.clear();
        for (int p = hStart[static_cast<size_t>(f)]; p < hStart[static_cast<size_t>(f) + 1]; ++p) {
            const size_t k = static_cast<size_t>(hItems[static_cast<size_t>(p)]);
            const int a = hr[k], b = hc[k];
            // Terms with a fixed variable are already linear in At: with y fixed at 4, 2xy stands
            // there as 8 for x, and listing it here would count it again.
            if (hv[k] == 0.0 || fixed(a) || fixed(b)) continue;
            if (!add(a, b, hv[k] * scale)) return false;
        }
        for (int p = qStart[static_cast<size_t>(f)]; p < qStart[static_cast<size_t>(f) + 1]; ++p) {
            const size_t k = static_cast<size_t>(qItems[static_cast<size_t>(p)]);
            const int a = q1[k], b = q2[k];
            // Kept for fixed variables too, as the linear elements are in fillColumns.
            if (qv[k] == 0.0 || a < 0 || b < 0 || a >= n_ || b >= n_) continue;
            if (!add(a, b, qv[k] * scale)) return false;
        }
        std::sort(rows.begin(), rows.end());
        // The F line waits for the first non-zero entry, so a function whose terms cancel out
        // leaves no empty block.
        bool block = false;
        for (int j : rows) {
            const int count = sortedRow(qi_, j, n_);
            for (int k = 0; k < count; ++k) {
                const double v = val_[static_cast<size_t>(k)];
                if (v == 0.0) continue;
                if (!started) {
                    std::fputs("HESSIAN\n", out_);
                    started = true;
                }
                if (!block) {
                    std::fprintf(out_, "    F%-7d\n", r);
                    block = true;
                }
                std::fprintf(out_, "    X%-7d  X%-7d  %12.5e\n", idx_[static_cast<size_t>(k)], j, v);
            }
            // Cleared for the next function, which would otherwise not list this row again.
            touched[static_cast<size_t>(j)] = 0;
        }
        Clear_Matrix(0, qi_);  // frees the elements: the next row starts empty
    }
    return true;
}

void MpsWriter::writeInitial() {
    bool started = false;
    for (int j = 0; j < n_; ++j) {
        const double* p = sys_->getVarValuePtr(j);
        const double v = p ? *p : 0.0;
        // Zero values and fixed variables are left out, and the title is written only with the
        // first entry.
        if (v == 0.0 || fixed(j)) continue;
        if (!started) {
            std::fputs("INITIAL\n", out_);
            started = true;
        }
        std::fprintf(out_, "    X%-7d            %12.5e\n", j + 1, v);
    }
}

}  // namespace

int writeMps(System* sys, const char* problemName) {
    const std::string name = problemName ? problemName : current_problem_name();
    const int n = sys->getNumVars();
    const int m = sys->NumFuncs();
    if (!problem_fits(sys, n, m)) return 0;
    // The writer keeps only a pointer to the name, so the local string has to stay alive until run
    // returns.
    MpsWriter writer(sys, name.c_str());
    return writer.run();
}
