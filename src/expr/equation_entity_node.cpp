/*
 * Turns a chain of operand expressions into rows for the engine, with senses[i] standing between
 * operands i and i + 1. Two paths lead out: enterRows evaluates the operands for one index tuple
 * and hands them over as named expressions, while enterPlannedRows enters a whole definition at
 * once when each operand has a row table. Both go through hooks of equation_system_ops, and an
 * unset hook means that nothing is handed over. Constraints also announce themselves as pending
 * when built, until an equation claims them. The function at the end stands apart and passes a
 * data value's text to the parameter reader.
 */
#include "expr/equation_entity_node.h"
#include "graph/index_area.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "expr/ad.h"
#include "expr/equation_name_node.h"
#include "expr/expr_graph_ops.h"
#include "expr/expr_name_eval.h"
#include "expr/expr_node.h"
#include "expr/pg.h"
#include "graph/area_cond.h"
#include "graph/elem_entity_node.h"
#include "kelvo/param_arrays.h"
#include "model/system.h"
#include "runtime/cpresult.h"
#include "runtime/msg.h"
#include "runtime/names.h"

TALVIK_POOLED_TRACKED_IMPL(EquationEntityNode)

namespace {

const char* sense_text(int s) { return s == 1 ? " >= " : s == 2 ? " == " : " <= "; }

// Copies at most size - 1 bytes of src, never splitting a UTF-8 character.
void copy_cut(char* dst, int size, const char* src) {
    if (size <= 0) return;
    int n = static_cast<int>(std::strlen(src));
    // With size 4 and the four bytes of "abé", n becomes 3; src[3] is the second byte of é, so n
    // drops to 2 and "ab" is stored.
    if (n > size - 1) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

void EquationEntityNode::takeDefaults() {
    // Without a current system the initial weights stay: 0, 0 and 1.
    if (System* m = current_system()) m->getEntityDefaults(&weight, &weightA, &weightB);
}

void EquationEntityNode::addArc(ExprNode* expr, ElemNode* position) {
    arcs.grow(nArcs + 1);
    arcs[nArcs++] = new ExprArc(expr, position);
}

EquationEntityNode::EquationEntityNode(int k, ExprNode* expr, ElemNode* position) : kind(k) {
    addArc(expr, position);
    takeDefaults();
}

EquationEntityNode::EquationEntityNode(int sense, ExprNode* left, ElemNode* leftPos, ExprNode* right,
                                       ElemNode* rightPos) {
    // kind keeps its initial value kConstraint. The push comes last, so the pending list receives
    // a body whose operands, sense and weights are already in place.
    addArc(left, leftPos);
    addArc(right, rightPos);
    senses.grow(1);
    senses[0] = sense;
    takeDefaults();
    if (auto push = equation_system_ops().pushPending) push(this);
}

EquationEntityNode::~EquationEntityNode() {
    delete[] fileName;
    // The area lives in its pool, which the run releases as a whole.
}

IndexArea* EquationEntityNode::indexArea() {
    // The flag, not the pointer, records the attempt: a body without free elements gives null and
    // is not searched again. Operands added after the first call do not change the area.
    if (!areaGuessed_) {
        areaGuessed_ = true;
        if (ElemNode* e = guessDefArea()) ownArea_ = new IndexArea(e);
    }
    return ownArea_;
}

void EquationEntityNode::printNode(int mode) {
    MsgStream << "{";
    for (int i = 0; i < nArcs; ++i) {
        arcs[i]->print(mode);
        if (i + 1 < nArcs) MsgStream << sense_text(senses[i]);
    }
    MsgStream << "}\n";
}

int EquationEntityNode::addBound(int sense, ExprNode* expr, ElemNode* position) {
    // The new sense belongs between the present last operand and the one about to be added, so it
    // is stored before addArc raises nArcs. With two operands it goes to senses[1], the expression
    // becomes operand 2, and 2 is returned.
    senses.grow(nArcs);
    senses[nArcs - 1] = sense;
    addArc(expr, position);
    return nArcs - 1;
}

void EquationEntityNode::expand(int, int, const char* rowName) { enterRows(rowName, nullptr); }

ElemNode* EquationEntityNode::guessDefArea() {
    ExprCollectLists lists;
    for (int i = 0; i < nArcs; ++i) arcs[i]->collectElemNameNodes(lists);
    if (lists.elems.count == 0) return nullptr;
    return makeIndexProductElem(lists.elems, nullptr);
}

// A null condition leaves the held one alone. The first real condition is combined with a null
// cond, so andWith has to accept that.
void EquationEntityNode::addCond(AreaCond* c) { cond = c ? c->andWith(cond) : cond; }

int EquationEntityNode::setdpc(ElemRefList& a, ElemRefList&, ElemRefList&, ElemRefList&) {
    int total = 0;
    // Only the first list is matched; the other three are ignored here.
    for (int i = 0; i < nArcs; ++i) total += arcs[i]->matchElements(a);
    return total;
}

void EquationEntityNode::enSuperOperands() {
    for (int i = 0; i < nArcs; ++i) arcs[i]->enSuper(1);
}

void EquationEntityNode::setFileName(const char* file) {
    // The body owns a copy of the name, and passing null clears it.
    delete[] fileName;
    fileName = nullptr;
    if (!file) return;
    fileName = new char[std::strlen(file) + 1];
    std::strcpy(fileName, file);
}

char* EquationEntityNode::sourcePosition(int size, char* buf) const {
    if (size <= 0) return buf;
    buf[0] = '\0';
    if (line < 0) return buf;
    char text[1100];
    // At most 1000 bytes of name, the colon and the number fit in the 1100 bytes, so the only cut
    // to the caller's size is made by copy_cut.
    std::snprintf(text, sizeof text, "%.1000s:%d", fileName ? fileName : "", line);
    copy_cut(buf, size, text);
    return buf;
}

void EquationEntityNode::enterRows(const char* rowName, CPResult** tables) {
    ExprNameEval::openEvalRowThread();
    // Per part its expression, its name (a 1024-byte slot) and a null table:
    // on the stack for a few parts, on the heap beyond.
    constexpr int kLocalParts = 4;
    PGExprName* localExprs[kLocalParts];
    char* localNames[kLocalParts];
    CPResult* localNone[kLocalParts];
    char localText[kLocalParts * 1024];
    Block<PGExprName*> heapExprs;
    Block<char*> heapNames;
    Block<CPResult*> heapNone;
    std::unique_ptr<char[]> heapText;
    PGExprName** exprs = localExprs;
    char** names = localNames;
    CPResult** none = localNone;
    char* nameText = localText;
    if (nArcs > kLocalParts) {
        heapExprs.grow(nArcs);
        heapNames.grow(nArcs);
        heapNone.grow(nArcs);
        heapText.reset(new char[static_cast<std::size_t>(nArcs) * 1024]);
        exprs = heapExprs.data;
        names = heapNames.data;
        none = heapNone.data;
        nameText = heapText.get();
    }
    for (int i = 0; i < nArcs; ++i) {
        names[i] = nameText + static_cast<std::size_t>(i) * 1024;
        format_node_name(rowName ? rowName : "", nArcs, i, 1024, names[i]);
        exprs[i] = nullptr;
        none[i] = nullptr;
        // An operand with a row table is not evaluated: its expression slot stays null and the
        // engine gets the table instead. Its name is still formatted, since names are passed for
        // all operands.
        if (tables && tables[i]) continue;
        auto* e = new PGExprName(names[i]);
        e->ref_count = 1;
        e->setDefinition(arcs[i]->eval(0));
        exprs[i] = e;
    }
    ExprNameEval::closeEvalRowThread();
    System* m = current_system();
    // Taken before the hook runs, so that the functions numbered from here on are the ones this
    // call entered.
    const int firstFunc = m && m->ad ? m->ad->nFunc : 0;
    if (auto enter = equation_system_ops().expandEquation)
        enter(m, kind, nArcs, exprs, tables ? tables : none, senses.data, names);
    // The rows' trees are in the tape now and only the engine holds them:
    // freed here, the next rows reuse their memory. A semidefinite model
    // keeps them (its matrices are found through the roots' definitions).
    if (m && m->ad && !m->sdpData) release_rows_entered_since(m->ad, firstFunc);
}

void EquationEntityNode::enterPlannedRows(CPResult** tables, const char* rowName, IndexArea* area) {
    auto enter = equation_system_ops().enterPolynomialRows;
    System* m = current_system();
    auto hand = [&](double c1, CPResult* t1, double c2, CPResult* t2, int i1, int i2, int code, CPResult* lo,
                    CPResult* up) {
        if (enter) enter(m, rowName, c1, t1, c2, t2, i1, i2, nArcs, code, lo, up, area);
    };
    if (kind == kMinimize || kind == kMaximize) {
        // An objective has one operand and no partner, hence the second index -1; the direction
        // travels in the bound code.
        hand(1.0, tables[0], 0.0, nullptr, 0, -1, kind == kMinimize ? kBoundMinimize : kBoundMaximize, nullptr,
             nullptr);
        return;
    }
    // The code says how the left operand bounds the right one: in 5 <= x the 5 is a lower bound,
    // so kLe gives kBoundLower. reversed serves pairs whose constant stands on the right.
    auto code = [&](int i) { return senses[i] == kGe ? kBoundUpper : senses[i] == kEq ? kBoundEqual : kBoundLower; };
    auto reversed = [&](int i) {
        int c = code(i);
        return c == kBoundLower ? kBoundUpper : c == kBoundUpper ? kBoundLower : c;
    };
    auto constant = [&](int i) { return tables[i]->degree() == 0; };
    for (int i = 0; i + 1 < nArcs; ++i) {
        const bool ci = constant(i), cn = constant(i + 1);
        if (!ci && !cn) {
            // With no constant side the row is right minus left: x <= y is entered as -x + y with
            // a lower bound, and the bound tables stay null.
            hand(-1.0, tables[i], 1.0, tables[i + 1], i, i + 1, code(i), nullptr, nullptr);
        } else if (!ci && cn) {
            hand(1.0, tables[i], 0.0, nullptr, i, i + 1, reversed(i), tables[i + 1], nullptr);
        } else if (ci && !cn && i + 2 < nArcs && constant(i + 2) && senses[i] == senses[i + 1] &&
                   senses[i] != kEq) {
            // Both 2 <= x <= 8 and 8 >= x >= 2 end as one range row with lo from the 2 and up from
            // the 8. Mixed senses, or ==, fall through to separate rows.
            CPResult* lo = senses[i] == kLe ? tables[i] : tables[i + 2];
            CPResult* up = senses[i] == kLe ? tables[i + 2] : tables[i];
            hand(1.0, tables[i + 1], 0.0, nullptr, i, i + 2, kBoundRange, lo, up);
            ++i;  // the pair after it is part of the range
        } else if (ci && !cn) {
            hand(1.0, tables[i + 1], 0.0, nullptr, i, i + 1, code(i), tables[i], nullptr);
        } else {
            // Two constants leave no function, so only the two values and the sense between them
            // are handed over.
            hand(0.0, nullptr, 0.0, nullptr, i, i + 1, code(i), tables[i], tables[i + 1]);
        }
    }
}

// ---------------------------------------------------------------- parameter text

void set_parameter_text_from_data(const char* text) {
    // Null places nothing. A lone quote character is shorter than two and is kept, as is text
    // whose first and last quotes differ.
    if (!text) return;
    std::string t(text);
    // A value still in its quotes loses exactly those two characters.
    if (t.size() >= 2 && (t[0] == '"' || t[0] == '\'') && t.back() == t[0]) t = t.substr(1, t.size() - 2);
    read_parameter_text(t.c_str());
}
