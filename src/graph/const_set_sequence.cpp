// Sequence and interval sets: the terms and bounds, counting, lookup by
// arithmetic, printing and the stops of the interval's element operations.
#include "graph/const_set_sequence.h"

#include <climits>
#include <cmath>
#include <sstream>
#include <string>

#include "graph/ef_operators.h"
#include "graph/graph_seams.h"
#include "runtime/msg.h"

TALVIK_POOLED_TRACKED_IMPL(ConstSetNodeSequence)
TALVIK_POOLED_TRACKED_IMPL(ConstSetNodeInterval)

namespace {

// A double as the stream writes it by default, whatever format flags
// earlier output left on the stream.
std::string plain_double(double d) {
    // A fresh stream writes six significant digits, so 1234567 comes out as 1.23457e+06, and the
    // flags of MsgStream stay untouched.
    std::ostringstream out;
    out << d;
    return out.str();
}

double first_double(const ConstElemNode* e) { return static_cast<double>(e->getValue(0)); }

[[noreturn]] void sequence_format_error() {
    if (message1(39)) MsgStream << "Invalid Data: format is first .. last, step\n";
    fatal_exit();
}

}  // namespace

// ================================================================= sequence

ConstSetNodeSequence::ConstSetNodeSequence(ConstElemNode& e) : ConstSetNode() {
    // The element holds first, last and optionally step: (1, 9, 2) describes 1, 3, 5, 7, 9. Both
    // ends are stored before direction() is asked, and computeCount comes last because it needs
    // all three terms.
    const int nd = e.getDim();
    if (nd != 2 && nd != 3) sequence_format_error();
    firstTerm = e.getComponent(0);
    lastTerm = e.getComponent(1);
    stepTerm = nd == 3 ? e.getComponent(2) : new ConstElemNodeValue(direction());
    computeCount();
}

// The term nodes are shared with s. Its last term was settled when s was built, so nothing is
// recounted and no warning is repeated.
ConstSetNodeSequence::ConstSetNodeSequence(const ConstSetNodeSequence& s)
    : ConstSetNode(s), nElem(s.nElem), firstTerm(s.firstTerm), lastTerm(s.lastTerm), stepTerm(s.stepTerm) {}

// Equal ends, or an end that is NaN, fail both comparisons and give 0, which computeCount treats
// as a sequence of one term.
double ConstSetNodeSequence::direction() const {
    const double f = first_double(firstTerm), l = first_double(lastTerm);
    if (f < l) return 1.0;
    if (f > l) return -1.0;
    return 0.0;
}

// One multiplication per term keeps rounding errors from adding up along the sequence.
// computeCount uses the same expression; keep the two alike, or the stored last term could differ
// from termValue(nElem - 1).
double ConstSetNodeSequence::termValue(int i) const {
    return first_double(firstTerm) + static_cast<double>(i) * first_double(stepTerm);
}

// Sets nElem and replaces lastTerm by the last term really reached. For 1 .. 9 with step 3, q is
// 2.67 and n becomes 3; x is 7, which is not 9, so the warning applies and lastTerm becomes 7.
void ConstSetNodeSequence::computeCount() {
    const double F = first_double(firstTerm), L = first_double(lastTerm), S = first_double(stepTerm);
    // The number of k >= 0 with F + k*S on F's side of L, counted by
    // division and settled with the term test itself at both ends.
    long long n;
    if (S > 0 || S < 0) {
        auto inside = [&](long long k) {
            const double x = F + static_cast<double>(k) * S;
            return S > 0 ? x <= L : x >= L;
        };
        const double q = (L - F) / S;
        // A start already beyond the end, such as 5 .. 1 with step 1, has no terms. The negated
        // second test sends a NaN quotient here as well.
        if (!inside(0) || !(q >= 0)) {
            n = 0;
        } else {
            // This must come before the cast, since converting a double too large for the integer
            // type is undefined.
            if (!(q < static_cast<double>(INT_MAX))) {
                MsgStream << "ConstSetNodeSequence: the sequence (" << plain_double(F).c_str() << " .. "
                          << plain_double(L).c_str() << ") has too many terms.\n";
                fatal_exit();
            }
            // Rounding can put the truncated quotient off, so the term test decides. For 0 .. 0.3
            // with step 0.1 the count stays 3: in doubles 3 * 0.1 lies just above 0.3, and the
            // last term is 0.2.
            n = static_cast<long long>(q) + 1;
            while (n > 1 && !inside(n - 1)) --n;
            while (n < INT_MAX && inside(n)) ++n;
            // A count of INT_MAX is refused too, so that nElem + 1, as setOrder needs it, still
            // fits an int.
            if (n >= INT_MAX) {
                MsgStream << "ConstSetNodeSequence: the sequence (" << plain_double(F).c_str() << " .. "
                          << plain_double(L).c_str() << ") has too many terms.\n";
                fatal_exit();
            }
        }
    } else {
        n = 1;  // step 0, or a step that cannot be ordered
    }
    // An empty sequence ends the run, so after this call nElem is at least 1.
    if (n <= 0) {
        if (message1(36)) MsgStream << "Invalid Data: empty sequence.\n";
        fatal_exit();
    }
    nElem = static_cast<int>(n);
    const double x = F + static_cast<double>(nElem - 1) * S;
    if (x != L) {
        if (message1(35))
            MsgStream << "Warning: The last term " << plain_double(L).c_str() << " of sequence " << "("
                      << plain_double(F).c_str() << " .. " << plain_double(L).c_str() << ")"
                      << " may not be included.\n";
    }
    lastTerm = new ConstElemNodeValue(x);
}

void ConstSetNodeSequence::autoAssign(ElemNode* index, int position, AutoAssignList& list) {
    if (message1(47)) MsgStream << "Warning: No auto assign performed for Constant Set.\n";
    SetNode::autoAssign(index, position, list);
}

int ConstSetNodeSequence::getDim() const { return firstTerm ? firstTerm->getDim() : -1; }

ConstElemNode* ConstSetNodeSequence::first(ElemNode*) { return getElem(0); }
ConstElemNode* ConstSetNodeSequence::last(ElemNode*) { return getElem(nElem - 1); }
ConstElemNode* ConstSetNodeSequence::next(ElemNode*, const ElemValue& v) { return getElem(getElemPos(v) + 1); }
ConstElemNode* ConstSetNodeSequence::prev(ElemNode*, const ElemValue& v) {
    int pos = getElemPos(v);
    return pos < 0 ? nullptr : getElem(pos - 1);
}
// Positions count from 1 here, with 0 for a value that is no term: in 1, 3, 5 the value 5 has
// position 3, and elementAt(3) gives it back.
int ConstSetNodeSequence::position(ElemNode*, const ElemValue& v) { return getElemPos(v) + 1; }
ConstElemNode* ConstSetNodeSequence::elementAt(ElemNode*, int k) { return getElem(k - 1); }

void ConstSetNodeSequence::describe(int flag, int) const {
    MsgStream << "{ " << "1st = {";
    firstTerm->print(1, -1);
    MsgStream << "}, " << "last = {";
    lastTerm->print(1, -1);
    MsgStream << "}, " << "step = {";
    stepTerm->print(1, -1);
    MsgStream << "}; " << "}";
    if (flag <= 0) MsgStream << "\n";
}

ConstSetNode* ConstSetNodeSequence::eval(EFSet* op, const ConstSetNodeGeneral& other) {
    // The operation runs on a general copy holding every term, so its cost grows with nElem and
    // this sequence stays unchanged.
    ConstSetNodeGeneral copy(*this);
    return copy.eval(op, other);
}

ConstSetNode* ConstSetNodeSequence::eval(EFSet* op) {
    ConstSetNodeGeneral copy(*this);
    return copy.eval(op);
}

ConstElemNode* ConstSetNodeSequence::getMaxElem() {
    if (nElem == 0) {
        if (message1(46)) MsgStream << "ConstSetNodeSequence::getMaxElem set is empty.\n";
        fatal_exit();
    }
    // With a positive step the greatest term is the last, otherwise the first. This relies on
    // computeCount having made lastTerm a real term.
    return first_double(stepTerm) > 0 ? lastTerm : firstTerm;
}

ConstElemNode* ConstSetNodeSequence::getElem(int i) const {
    if (i < 0 || i >= nElem) return nullptr;
    // The ends are stored nodes, but each call for a term between them makes a new node, so
    // compare such terms by value and not by address.
    if (i == 0) return firstTerm;
    if (i == nElem - 1) return lastTerm;
    return new ConstElemNodeValue(termValue(i));
}

ElemValue ConstSetNodeSequence::getElemValue(int i) const {
    if (i < 0 || i >= nElem) return ElemValue();
    return ElemValue(termValue(i));
}

// The position is worked out from the value, without a table or scan. In 1, 4, 7 the value 7 gives
// q = 2 and termValue(2) is 7, so the answer is 2. The value 5 gives k = 1, but termValue(1) is 4,
// so the answer is -1.
int ConstSetNodeSequence::positionOf(const ElemValue& v) const {
    if (v.nDim != 1) return -1;
    const ValueType kind = v.getType(0);
    if (kind != VT_INT && kind != VT_DOUBLE) return -1;  // texts are never terms
    const double x = static_cast<double>(v[0]);
    const double S = first_double(stepTerm);
    const double d = x - first_double(firstTerm);
    if (!(S > 0 || S < 0)) return d == 0 ? 0 : -1;
    // Compared as a double first: huge or NaN quotients are no position.
    const double q = d / S;
    if (!(q >= 0) || q >= static_cast<double>(nElem)) return -1;
    const int k = static_cast<int>(q);
    return x == termValue(k) ? k : -1;
}

int ConstSetNodeSequence::getElemPos(const ElemValue& v) { return positionOf(v); }
int ConstSetNodeSequence::getElemPos(const ElemValue& v) const { return positionOf(v); }

void ConstSetNodeSequence::setOrder(Block<int>& o) {
    // The extra slot holds the closing -1: three terms give 0, 1, 2, -1.
    o.resize(nElem + 1);
    for (int i = 0; i < nElem; ++i) o[i] = i;
    o[nElem] = -1;
}

// The cast needs other to be a sequence, which holds for calls from Equal, as that passes itself.
// Last terms are those actually reached, so 1 .. 9 and 1 .. 7, both with step 3, are equal.
int ConstSetNodeSequence::equalsSequence(const ConstSetNode* other, int) const {
    const auto* s = static_cast<const ConstSetNodeSequence*>(other);
    if (s->nElem != nElem) return 0;
    return ElemValueEqual(firstTerm->getElemValue(), s->firstTerm->getElemValue()) &&
           ElemValueEqual(lastTerm->getElemValue(), s->lastTerm->getElemValue()) &&
           ElemValueEqual(stepTerm->getElemValue(), s->stepTerm->getElemValue());
}

int ConstSetNodeSequence::Equal(const ConstSetNode* other, int flag) const {
    // The question is turned round so that other's type picks the comparison; a set type without
    // its own equalsSequence answers 0 from the base class.
    if (flag != 0) return 0;
    return other->equalsSequence(this, 1);
}

void ConstSetNodeSequence::showData(int row, int& p, ShowDataCells& rec) const {
    p = nElem;
    if (nElem > 0) rec.setRowLength(row, nElem);
    for (int i = 0; i < nElem; ++i) {
        // Terms between the ends are written as plain values, because getElem would make a new
        // node for each of them.
        if (i == 0 || i == nElem - 1)
            rec.setValueCell(i, getElem(i)->getValue(0));
        else
            rec.setValueCell(i, Value(termValue(i)));
    }
}

// ================================================================= interval

namespace {

// Since this never returns, the interval members that call it need no return statement although
// they declare a result.
[[noreturn]] void interval_wrong_operation(const char* name) {
    if (message2(33, name))
        MsgStream << "<< Interval : Wrong operation >>\n" << "This is ConstSetNodeInterval::" << name << ".\n";
    fatal_exit();
}

}  // namespace

// The element holds the lower bound, its open flag, the upper bound and its open flag. (5, 1, 2,
// 0) is lower 5 open and upper 2 closed, which orderBounds turns into [2, 5).
ConstSetNodeInterval::ConstSetNodeInterval(ConstElemNode& e) : ConstSetNode() {
    if (e.getDim() != 4) {
        if (message1(30)) MsgStream << "Invalid Data: need only lower&upper bound.\n";
        fatal_exit();
    }
    lowerBound = e.getComponent(0);
    lowerOpen = e.getComponent(1)->asInt();
    upperBound = e.getComponent(2);
    upperOpen = e.getComponent(3)->asInt();
    orderBounds();
}

ConstSetNodeInterval::ConstSetNodeInterval(const ConstSetNodeInterval& s)
    : ConstSetNode(s),
      lowerBound(s.lowerBound),
      upperBound(s.upperBound),
      lowerOpen(s.lowerOpen),
      upperOpen(s.upperOpen) {}

// Each open flag moves with its bound. Bounds that are equal, or cannot be ordered because of NaN,
// are left as they are.
void ConstSetNodeInterval::orderBounds() {
    const double lo = first_double(lowerBound), up = first_double(upperBound);
    if (!(up < lo)) return;
    lowerBound = new ConstElemNodeValue(up);
    upperBound = new ConstElemNodeValue(lo);
    const int t = lowerOpen;
    lowerOpen = upperOpen;
    upperOpen = t;
}

void ConstSetNodeInterval::autoAssign(ElemNode* index, int position, AutoAssignList& list) {
    if (message1(34)) MsgStream << "Warning: No auto assign performed for Constant Set.\n";
    SetNode::autoAssign(index, position, list);
}

int ConstSetNodeInterval::getDim() const { return lowerBound ? lowerBound->getDim() : -1; }

void ConstSetNodeInterval::describe(int flag, int) const {
    MsgStream << (lowerOpen ? "(" : "[");
    lowerBound->print(1, -1);
    MsgStream << ", ";
    upperBound->print(1, -1);
    MsgStream << (upperOpen ? ")" : "]");
    if (flag <= 0) MsgStream << "\n";
}

ConstSetNode* ConstSetNodeInterval::eval(EFSet* op, const ConstSetNodeGeneral& other) {
    ConstSetNodeGeneral copy(*this);  // asks getnElem: stops the run
    return copy.eval(op, other);
}

ConstSetNode* ConstSetNodeInterval::eval(EFSet* op) {
    ConstSetNodeGeneral copy(*this);
    return copy.eval(op);
}

bool ConstSetNodeInterval::includes(const ElemValue& v) {
    if (v.nDim == 0) return false;
    const double x = static_cast<double>(v[0]);
    const double lo = first_double(lowerBound), up = first_double(upperBound);
    return (lowerOpen ? lo < x : lo <= x) && (upperOpen ? x < up : x <= up);
}

int ConstSetNodeInterval::getnElem() const { interval_wrong_operation("getnElem()"); }
ConstElemNode* ConstSetNodeInterval::getMaxElem() { interval_wrong_operation("getMaxElem()"); }
ConstElemNode* ConstSetNodeInterval::getElem(int) const { interval_wrong_operation("getElem(int) const"); }
ElemValue ConstSetNodeInterval::getElemValue(int) const {
    interval_wrong_operation("getElemValue(const ConstElemNode&)");
}
int ConstSetNodeInterval::getElemPos(const ElemValue&) {
    interval_wrong_operation("getElemPos(const ConstElemNode&)");
}
int ConstSetNodeInterval::getElemPos(const ElemValue&) const {
    interval_wrong_operation("getElemPos(const ConstElemNode&) const");
}

bool ConstSetNodeInterval::isEmpty() const {
    const double lo = first_double(lowerBound), up = first_double(upperBound);
    // With equal bounds [3, 3] still holds 3, while one open side, as in (3, 3], leaves nothing.
    return up <= lo && (lowerOpen || upperOpen);
}

int ConstSetNodeInterval::equalsInterval(const ConstSetNode* other, int) const {
    // As with sequences, the cast is valid because Equal passes an interval.
    const auto* t = static_cast<const ConstSetNodeInterval*>(other);
    return ElemValueEqual(lowerBound->getElemValue(), t->lowerBound->getElemValue()) &&
           ElemValueEqual(upperBound->getElemValue(), t->upperBound->getElemValue()) &&
           lowerOpen == t->lowerOpen && upperOpen == t->upperOpen;
}

int ConstSetNodeInterval::Equal(const ConstSetNode* other, int flag) const {
    if (flag != 0) return 0;
    return other->equalsInterval(this, 1);
}
