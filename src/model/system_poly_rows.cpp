// Rows of definitions whose parts are all polynomial tables, entered in
// bulk: uniform single-variable rows become bound rows, rows that reduce to
// a constant are checked and reported, every other row is a function.
#include <cstdio>
#include <string>

#include "expr/ad.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "graph/elem_names.h"
#include "graph/elem_value.h"
#include "graph/index_area.h"
#include "model/bound.h"
#include "model/system.h"
#include "model/system_rows.h"
#include "model/system_seams.h"
#include "runtime/cpresult.h"
#include "runtime/msg.h"
#include "runtime/names.h"
#include "runtime/progress.h"

namespace {

// An absent table counts as 0, for a limit as well as for a part.
double table_sum(CPResult* t) { return t ? t->constantSum() : 0.0; }

// The tables hold their rows in tuple order, so all of a definition's tables must move together,
// once per tuple.
void advance(CPResult* a, CPResult* b, CPResult* c, CPResult* d) {
    for (CPResult* t : {a, b, c, d})
        if (t) t->nextRow();
}

// The row's display name from the equation's name, the tuple and the part.
void part_name(const char* eqName, const ElemValue& tuple, int parts, int index, char* out) {
    char base[kRowNameSize];
    format_element_tuple(eqName ? eqName : "", 0, tuple, kRowNameSize, base);
    format_node_name(base, parts, index, kRowNameSize, out);
}

// Six significant digits, for messages only: 1234567 prints as 1.23457e+06. Two numbers that print
// alike may still differ in the comparison.
std::string number_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Calls body once per tuple of the area (once with the empty tuple when
// the area has no dimension).
template <class F>
void for_each_tuple(IndexArea* area, F body) {
    ElemValue tuple;
    // The iterator signals its end with a tuple of no dimensions, so an area without dimensions
    // would never enter the loop below and is handled here.
    if (!area || area->getDim() == 0) {
        body(tuple);
        return;
    }
    IndexAreaIterator it(area);
    for (it.first(tuple); tuple.nDim > 0; it.next(tuple)) body(tuple);
}

}  // namespace

// Kinds 0, 1, 3 and 2 are the relations spelled out in check_constant_row; 5 and 6 are objectives.
// The area must yield its tuples in the order of the tables' rows.
void System::enterPolynomialRows(const char* eqName, double c1, CPResult* t1, double c2, CPResult* t2, int index1,
                                 int index2, int parts, int kind, CPResult* lowerTable, CPResult* upperTable,
                                 IndexArea* area) {
    // The row methods read whichever row a table stands on, so every table has to start at its
    // first.
    for (CPResult* t : {t1, t2, lowerTable, upperTable})
        if (t) t->rewind();
    double c = 0.0;
    // Only a hard constraint with a single part can become bounds on variables. A soft one stays a
    // function row, because a bound merged into the variable's record could not be violated at a
    // price.
    if (!t2 && t1 && t1->isUniformSingleTerm(c) && c == 1.0 && current_weight_is_hard() && kind != 5 && kind != 6) {
        enterUniformBoundRows(eqName, t1, index1, parts, kind, lowerTable, upperTable, area);
        return;
    }
    for_each_tuple(area, [&](const ElemValue& tuple) {
        enterPolynomialRow(eqName, c1, t1, c2, t2, index1, index2, parts, kind, lowerTable, upperTable, tuple);
    });
}

void System::enterUniformBoundRows(const char* eqName, CPResult* t1, int index1, int parts, int kind,
                                   CPResult* lowerTable, CPResult* upperTable, IndexArea* area) {
    for_each_tuple(area, [&](const ElemValue& tuple) {
        enterUniformBoundRow(eqName, t1, index1, parts, kind, lowerTable, upperTable, tuple);
    });
}

void System::enterUniformBoundRow(const char* eqName, CPResult* t1, int index1, int parts, int kind,
                                  CPResult* lowerTable, CPResult* upperTable, const ElemValue& tuple) {
    Block<Arg*> pair(2);
    double c = 0.0;
    PGVar* x = nullptr;
    const int n = t1->termCount();
    // Stops at the first term with a nonzero coefficient and a variable, leaving that coefficient
    // in c for the division below.
    for (int k = 0; k < n && !x; ++k) {
        t1->term(k, pair, c);
        if (c != 0.0 && pair[0]) x = pair[0]->asVariable();
    }
    if (x) {
        char name[kRowNameSize];
        part_name(eqName, tuple, parts, index1, name);
        const char* text = nullptr;
        Bound* bound = new Bound(kind, table_sum(lowerTable), table_sum(upperTable), &text);
        if (text) {
            if (message3(1, x->name, text)) MsgStream << "Bound conflict\n";
            fatal_exit();
        }
        // The limits were given for c*x; dividing by c turns them into limits on x itself.
        bound->divide(c);
        // The module takes the bound over, and expand() deletes it when a full expansion starts
        // again.
        const int b = addBoundRow(x, bound, c);
        x->boundWeight = current_weight();
        record_row(nullptr, b, name, 0, &tuple);
    }
    // Also needed when no variable was found and nothing was entered; otherwise the next tuple
    // would read this row again.
    advance(t1, nullptr, lowerTable, upperTable);
}

void System::enterPolynomialRow(const char* eqName, double c1, CPResult* t1, double c2, CPResult* t2, int index1,
                                int index2, int parts, int kind, CPResult* lowerTable, CPResult* upperTable,
                                const ElemValue& tuple) {
    const int d1 = t1 ? t1->rowDegree() : 0;
    // -1 for a missing second part never wins the maximum, while a missing first part counts as
    // degree 0, so a row without parts is constant.
    const int d2 = t2 ? t2->rowDegree() : -1;
    const int degree = d1 > d2 ? d1 : d2;
    const bool objective = kind == 5 || kind == 6;
    const double lower = table_sum(lowerTable);
    const double upper = table_sum(upperTable);

    // A constant objective only warns and carries on below, so it still gets a function number and
    // a recorded row.
    if (degree == 0 && objective) {
        if (message1(196)) MsgStream << "talvik:Warning objective function is constant.\n";
    } else if (degree == 0) {
        // With c1 = 1, c2 = 2 and constant sums 3 and 4, the value is 1*3 + 2*4 = 11.
        double value = c1 * table_sum(t1) + c2 * table_sum(t2);
        double up = upper;
        // Two constant parts: the right one is the value, the left the limit.
        if (!t1 && !t2 && (kind == 0 || kind == 1 || kind == 3)) value = upper, up = 0.0;
        // For a bare 5 <= 7 of kind 0, lower is 5 and the value has become 7, so the row holds.
        check_constant_row(eqName, tuple, kind, value, lower, up);
        advance(t1, t2, lowerTable, upperTable);
        return;
    }

    char name[kRowNameSize];
    part_name(eqName, tuple, parts, index1, name);
    if (t2 && parts > 2) {
        char second[kRowNameSize];
        char first[kRowNameSize];
        part_name(eqName, tuple, parts, index2, second);
        // The range name is written into name, which also supplies its first half, so that half is
        // copied out beforehand.
        std::snprintf(first, sizeof first, "%s", name);
        format_range_name(first, second, kRowNameSize, name);
    }
    auto* root = new PGExprName(name);
    const int f = ad->entryFunction(root);
    const char* text = nullptr;
    Bound* bound = new Bound(kind, lower, upper, &text);
    if (text) {
        if (message3(3, name, text)) MsgStream << "Bound conflict\n";
        fatal_exit();
    }
    // The table now owns the bound. Degree 0 or 1 is stored as class 0, degree 2 as 1, and degree
    // 3 or more as 2.
    store_function_row(f, bound, degree < 2 ? 0 : degree == 2 ? 1 : 2);
    double k1 = 0.0, k2 = 0.0;
    if (t1) ad->entryLinearExpr(f, c1, t1, k1);
    if (t2) ad->entryLinearExpr(f, c2, t2, k2);
    // Each table hands back its constant separately, and the function receives their sum once. A
    // missing part leaves its 0.
    ad->entryConstPart(f, k1 + k2);
    record_row(root, -1, name, f, &tuple);
    advance(t1, t2, lowerTable, upperTable);
}

// ------------------------------------------------------------ shared helpers

double current_weight() {
    // -1 stands for no weight: it comes back when the seam is unbound and when no equation is
    // being expanded. Both -1 and 0 count as hard.
    ModelSeams& s = model_seams();
    return s.constraint_weight ? s.constraint_weight() : -1.0;
}

bool current_weight_is_hard() {
    const double w = current_weight();
    return w == -1.0 || w == 0.0;
}

// Exactly one of node and boundRow identifies the row: a function row passes its root with -1, a
// bound row passes null with its index.
void record_row(PGExpr* node, int boundRow, const char* rowName, int funcNo, const ElemValue* tuple) {
    ModelSeams& s = model_seams();
    if (s.equation_entry_row) s.equation_entry_row(node, boundRow, rowName, funcNo, tuple);
}

// Takes ownership of bound and deletes the one stored before, so the same pointer must not be
// passed twice for one f.
void System::store_function_row(int f, Bound* bound, int degreeClass) {
    if (f >= funcTableCount) {
        funcBounds.grow(f + 1);
        funcKinds.grow(f + 1);
        // Numbers skipped on the way to f get empty entries: with a count of 3 and f = 5, entries
        // 3 to 5 are cleared and the count becomes 6. funcBoundKind answers 4 for a null bound.
        for (int i = funcTableCount; i <= f; ++i) {
            funcBounds[i] = nullptr;
            funcKinds[i] = 0;
        }
        funcTableCount = f + 1;
    }
    delete funcBounds[f];
    funcBounds[f] = bound;
    funcKinds[f] = degreeClass;
}

void System::check_constant_row(const char* eqName, const ElemValue& tuple, int kind, double value, double lower,
                                double upper) {
    ProgressIndicator* p = progress_indicator();
    // A: the equation's number, its name and the tuple.
    std::string a = std::to_string((p ? p->item.currentItem : -1) + 1);
    const bool named = eqName && *eqName;
    if (named) a += std::string("(") + eqName;
    if (tuple.nDim > 0) {
        char buf[kRowNameSize * 4];
        format_element_tuple(nullptr, 0, tuple, static_cast<int>(sizeof buf), buf);
        a += buf;
    }
    if (named) a += ")";
    // B: the relation with its numbers, and whether it holds.
    std::string b = number_text(lower);
    bool holds = false;
    // Comparisons are exact, with no tolerance, so 0.1 + 0.2 == 0.3 does not hold. Kinds 0, 1 and
    // 3 use lower alone; any other kind than these and 2 counts as not holding.
    switch (kind) {
    case 0:
        b += " <= " + number_text(value);
        holds = value >= lower;
        break;
    case 1:
        b += " >= " + number_text(value);
        holds = value <= lower;
        break;
    case 3:
        b += " == " + number_text(value);
        holds = value == lower;
        break;
    case 2:
        b += " <= " + number_text(value) + " <= " + number_text(upper);
        holds = lower <= value && value <= upper;
        break;
    default:
        b += " @ ";
        break;
    }
    const int flag = p ? p->constantRowFlag : 0;
    // The counter rises only for rows that hold. The first one goes on to be reported in full;
    // later ones are left to report_constant_rows.
    if (holds && constantRowsHeld++ > 0) {
        // Counted only: an equation over a large set may hold thousands.
        if (p && p->constantRowFlag < 2) p->constantRowFlag = 1;
        return;
    }
    // The flag was read before this row changed it, so the blank line comes only ahead of the
    // first report since the last reset.
    if (flag == 0) MsgStream << "\n";
    if (holds) {
        // Kept without the tuple, because the later summary speaks for all rows of the equation.
        constantRowsEquation = std::to_string((p ? p->item.currentItem : -1) + 1);
        if (named) constantRowsEquation += std::string("(") + eqName + ")";
        message3(214, a.c_str(), b.c_str());
        // A 2 left by an earlier violated row must survive, since expand_one acts on it after the
        // equation is done.
        if (p && p->constantRowFlag < 2) p->constantRowFlag = 1;
        return;
    }
    if (current_weight_is_hard()) {
        message3(215, a.c_str(), b.c_str());
        // expand_one sees the 2 after the whole equation is entered, then stops the run or, with
        // deferInfeasibleRows, keeps the message text. A soft row only prints and leaves the flag
        // alone.
        if (p) p->constantRowFlag = 2;
        return;
    }
    std::printf("softConstraint %s(weight=%f) cannot be satisfied(equiv as %s) ", a.c_str(), current_weight(),
                b.c_str());
    std::fflush(stdout);
}

void System::report_constant_rows() {
    // The first row was already reported in full, so five held rows print as 4 more. The counter
    // is cleared before the early return so that the next equation starts from zero.
    const int more = constantRowsHeld - 1;
    constantRowsHeld = 0;
    if (more <= 0) return;
    if (message_language() == MessageLanguage::English)
        MsgStream << "        and " << more << " more rows of constraint#" << constantRowsEquation.c_str()
                  << " reduce to constants (always satisfied).\n";
    else
        MsgStream << "        制約式" << constantRowsEquation.c_str() << " の他の " << more
                  << " 行も定数に等価です (常に満たされる).\n";
}
