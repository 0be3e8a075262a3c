/*
 * Turns the state of a constraint into a whole penalty amount and tells the host how
 * single-variable moves would change it. A linear row is set up once by preprocess, which builds a
 * dense coefficient table; violation and evaluate then share a running activity that
 * refreshActivity brings up to date with the given assignment. An all-different group keeps no
 * running state and recounts its duplicates on each call. Both kinds pass their results through
 * wcsp_amount, and the variable lists store short rows inline.
 */
#include "wcsp/wcsp_constraints.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "runtime/msg.h"
#include "wcsp/wcsp_tables.h"

// Truncates after a small upward nudge, so 2.9999999999 becomes 3 while 0.4 becomes 0. NaN gives
// 0, and values beyond the 64-bit range saturate because casting them would be undefined.
int64_t wcsp_amount(double x) {
    if (std::isnan(x)) return 0;
    // 1e-9 absorbs the rounding of small sums; the relative part stays at
    // the scale of double rounding so that large whole amounts keep their value.
    const double nudged = x + 1e-9 + 64.0 * DBL_EPSILON * std::fabs(x);
    if (nudged >= 9.2233720368547758e18) return INT64_MAX;
    if (nudged <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(std::trunc(nudged));
}

// The sign of the true difference picks the limit: INT64_MAX minus -1 overflows upwards and stays
// INT64_MAX.
int64_t wcsp_saturating_sub(int64_t b, int64_t a) {
    int64_t r = 0;
    if (__builtin_sub_overflow(b, a, &r)) return b > a ? INT64_MAX : INT64_MIN;
    return r;
}

namespace {

int clamp_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(std::trunc(v));
}

}  // namespace

// ------------------------------------------------------------ WcspVarList

// One list per row: the inline room and the heap address share their bytes.
static_assert(sizeof(WcspVarList) == 16, "a row's variable list takes 16 bytes");

void WcspVarList::grow(size_t n) {
    int* heap = new int[n];
    // The elements must be copied before heap_ is set: it shares its bytes with the inline room,
    // so storing the address first would destroy them.
    std::copy(begin(), end(), heap);
    release();
    heap_ = heap;
    cap_ = static_cast<int>(n);
}

void WcspVarList::assign(const int* first, const int* last) {
    // Emptied first, so that growing has no old elements to carry over.
    size_ = 0;
    reserve(static_cast<size_t>(last - first));
    std::copy(first, last, data());
    size_ = static_cast<int>(last - first);
}

void WcspVarList::erase(int* first, int* last) {
    int* tail = std::copy(last, end(), first);
    size_ = static_cast<int>(tail - data());
}

void WcspVarList::shrink_to_fit() {
    if (isInline() || size_ == cap_) return;
    if (size_ <= kInline) {
        // The inline room overwrites the heap address: read through a copy of it.
        int* heap = heap_;
        std::copy(heap, heap + size_, inline_);
        cap_ = kInline;
        delete[] heap;
        return;
    }
    int* exact = new int[static_cast<size_t>(size_)];
    std::copy(begin(), end(), exact);
    release();
    heap_ = exact;
    cap_ = size_;
}

// ------------------------------------------------------------ WcspSimpleFunc

WcspSimpleFunc::WcspSimpleFunc(Wcsp* h, int w, double wa, double wb, int t) : WcspConstraint(h, w, wa, wb, t) {}

void WcspSimpleFunc::setBounds(int type, double up, double lo) {
    boundType = type;
    upper = up;
    lower = lo;
}

double WcspSimpleFunc::boundValue() const {
    switch (boundType) {
    case 0:
    case 1:
    case 4: return upper;
    case 2:
    case 5: return lower;
    default: return DBL_MAX;
    }
}

// For a range of 2 to 8, value 1 gives bound 2 and side -2, value 5 gives bound 2 and side 10
// (inside), and value 9 gives bound 8 and side 2. An equality reads lower here but upper in
// boundValue, so its two bounds have to agree.
void WcspSimpleFunc::boundSide(int value, int& bound, int& side) const {
    switch (boundType) {
    case 0:
        bound = clamp_int(lower);
        side = 0;
        break;
    case 1:
    case 4:
        bound = clamp_int(upper);
        side = 1;
        break;
    case 2:
    case 5:
        bound = clamp_int(lower);
        side = -1;
        break;
    default:
        if (value < lower) {
            bound = clamp_int(lower);
            side = -2;
        } else if (value <= upper) {
            bound = clamp_int(lower);
            side = 10;
        } else {
            bound = clamp_int(upper);
            side = 2;
        }
        break;
    }
}

// For a range d is the raw value, otherwise the distance from the bound: an at-least row with d =
// -3 is violated by 3, and so is a range of 2 to 8 with d = 11.
double wcsp_row_violation(int boundType, double lower, double upper, double d) {
    switch (boundType) {
    case 0: return std::fabs(d);
    case 1:
    case 4: return d > 0 ? d : 0.0;
    case 2:
    case 5: return d < 0 ? -d : 0.0;
    default:
        if (d < lower) return lower - d;
        if (d > upper) return d - upper;
        return 0.0;
    }
}

double WcspSimpleFunc::violationOf(double d) const { return wcsp_row_violation(boundType, lower, upper, d); }

double WcspSimpleFunc::shape(double d) const { return wcsp_row_shape(violationOf(d), weight_a, weight_b, plainShape); }

// ------------------------------------------------------- WcspSimpleFuncLinear

WcspSimpleFuncLinear::WcspSimpleFuncLinear(Wcsp* h, int w, double wa, double wb, int t)
    : WcspSimpleFunc(h, w, wa, wb, t) {}

WcspSimpleFuncLinear::~WcspSimpleFuncLinear() = default;

void WcspSimpleFuncLinear::preprocess() {
    plainShape = weight_a == 0.0 && weight_b == 0.0;
    // The merge below and the ascending order in which evaluate reports its moves both rest on
    // this sort.
    std::sort(variables.begin(), variables.end());
    const WcspBuild* b = wcsp_build();
    const size_t n = variables.size();
    slotStart.assign(n + 1, 0);
    // Each variable gets domainMax + 1 slots: maxima 2 and 1 give starts 0, 3, 5.
    for (size_t k = 0; k < n; ++k) slotStart[k + 1] = slotStart[k] + b->domainMax[variables[k]] + 1;
    numSlots = slotStart[n];
    coefficients.assign(static_cast<size_t>(numSlots), 0.0);

    // Row entries and the listed variables' slot runs are both ascending.
    const int c = functionIndex;
    size_t k = 0;
    for (int p = b->slotCoefStart[c]; p < b->slotCoefStart[c + 1]; ++p) {
        const int slot = b->slotCoefSlot[p];
        while (k < n && slot > b->valueBase[variables[k]] + b->domainMax[variables[k]]) ++k;
        // The slot lies before the current variable's run or after the last one, so it belongs to
        // no listed variable.
        if (k == n || slot < b->valueBase[variables[k]]) {
            MsgStream << "Impossible, jploc = " << slot << "\n";
            fatal_exit();
        }
        coefficients[static_cast<size_t>(slotStart[k] + slot - b->valueBase[variables[k]])] = b->slotCoefValue[p];
    }
    constantTerm = b->constantTerm[c];

    for (size_t j = 0; j < n; ++j)
        for (int t = 0; t < slotStart[j + 1] - slotStart[j]; ++t)
            if (coefficients[static_cast<size_t>(slotStart[j] + t)] != 0.0)
                host->addValueToConstraint(index, variables[j], t);
}

void WcspSimpleFuncLinear::refreshActivity(const WcspSolution& s) {
    const size_t n = variables.size();
    if (firstEvaluation) {
        currentValues.assign(n, 0);
        double a = constantTerm;
        for (size_t k = 0; k < n; ++k) {
            const int t = s.values[static_cast<size_t>(variables[k])];
            a += coefficients[static_cast<size_t>(slotStart[k] + t)];
            currentValues[k] = t;
        }
        // Except for a range, activity is the distance from the bound. With constant 1, a chosen
        // coefficient of 4 and bound 10 it is -5; a move to coefficient 7 later adds only the
        // difference, giving -2.
        if (boundType != 3) a -= boundValue();
        activity = a;
        firstEvaluation = 0;
        return;
    }
    for (size_t k = 0; k < n; ++k) {
        const int t = s.values[static_cast<size_t>(variables[k])];
        const int old = currentValues[k];
        if (t == old) continue;
        activity += coefficients[static_cast<size_t>(slotStart[k] + t)] -
                    coefficients[static_cast<size_t>(slotStart[k] + old)];
        currentValues[k] = t;
    }
}

int64_t WcspSimpleFuncLinear::violation(const WcspSolution& s, int& value, int& bound, int& side) {
    refreshActivity(s);
    const double truncated = std::trunc(activity);
    // The bound is added back because activity has it subtracted.
    value = boundType == 3 ? clamp_int(truncated) : clamp_int(std::trunc(boundValue() + truncated));
    boundSide(value, bound, side);
    return wcsp_amount(shape(activity));
}

int64_t WcspSimpleFuncLinear::evaluate(const WcspSolution& s) {
    refreshActivity(s);
    const int64_t A = wcsp_amount(shape(activity));
    const size_t n = variables.size();
    for (size_t k = 0; k < n; ++k) {
        const int v = variables[k];
        const int c = currentValues[k];
        const double* coef = coefficients.data() + slotStart[k];
        // With the current coefficient taken out, each candidate value costs one addition instead
        // of a new sum over the row.
        const double base = activity - coef[c];
        // The cap keeps t inside this variable's run of the coefficient table.
        const int size = std::min(host->domainSize(v), slotStart[k + 1] - slotStart[k]);
        for (int t = 0; t < size; ++t) {
            if (t == c) continue;
            const int64_t B = wcsp_amount(shape(base + coef[t]));
            if (B != A) host->addCoefficient(index, v, t, wcsp_saturating_sub(B, A));
        }
    }
    return A;
}

// ---------------------------------------------------------------- WcspAlldiff

WcspAlldiff::WcspAlldiff(Wcsp* h, int w, double wa, double wb, int t) : WcspConstraint(h, w, wa, wb, t) {}

void WcspAlldiff::preprocess() {
    std::sort(variables.begin(), variables.end());
    for (int v : variables) host->addVariableToConstraint(index, v);
}

int64_t WcspAlldiff::amountOf(int64_t k) const {
    const double x = static_cast<double>(k);
    return wcsp_amount(x * (weight_a * x + weight_b));
}

// Leaves the tally in counts_, which evaluate reads afterwards. Values outside 0 to maxValue are
// not counted.
int64_t WcspAlldiff::count(const WcspSolution& s) {
    counts_.assign(static_cast<size_t>(maxValue) + 1, 0);
    for (int v : variables) {
        const int x = s.values[static_cast<size_t>(v)];
        if (x >= 0 && x <= maxValue) ++counts_[static_cast<size_t>(x)];
    }
    int64_t duplicates = 0;
    for (int c : counts_)
        if (c > 1) duplicates += c - 1;
    return duplicates;
}

int64_t WcspAlldiff::violation(const WcspSolution& s, int& value, int& bound, int& side) {
    const int64_t D = count(s);
    value = D > INT_MAX ? INT_MAX : static_cast<int>(D);
    bound = 0;
    side = 1;
    return amountOf(D);
}

int64_t WcspAlldiff::evaluate(const WcspSolution& s) {
    const int64_t D = count(s);
    const int64_t A = amountOf(D);
    // One move changes the duplicate count by at most one, so two differences cover all moves.
    // With weight_a 1, weight_b 0 and D = 2, the amount is 4, up is 5 and down is -3.
    const int64_t up = wcsp_saturating_sub(amountOf(D + 1), A);
    const int64_t down = D > 0 ? wcsp_saturating_sub(amountOf(D - 1), A) : 0;
    std::vector<int> used, freeValues;
    // Both lists come out ascending, which lets the loops below stop at the first value outside a
    // variable's domain.
    for (int y = 0; y <= maxValue; ++y) (counts_[static_cast<size_t>(y)] ? used : freeValues).push_back(y);
    for (int v : variables) {
        const int x = s.values[static_cast<size_t>(v)];
        if (x < 0 || x > maxValue) continue;
        const int size = host->domainSize(v);
        // A variable alone on its value adds a duplicate only by joining a used value. One that
        // shares its value removes a duplicate only by going to a free one; moving to another used
        // value cancels out and is not reported.
        if (counts_[static_cast<size_t>(x)] == 1) {
            if (up == 0) continue;
            for (int y : used) {
                if (y >= size) break;
                if (y != x) host->addCoefficient(index, v, y, up);
            }
        } else if (down != 0) {
            for (int y : freeValues) {
                if (y >= size) break;
                host->addCoefficient(index, v, y, down);
            }
        }
    }
    return A;
}
