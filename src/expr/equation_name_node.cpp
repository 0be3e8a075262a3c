/*
 * Keeps named equations and expands their definitions into rows, recording for each row its
 * function, name, line, definition number and index tuple. assign checks a definition against the
 * declared area and appends it; expand takes the definitions added since the last expansion
 * through expandDefinition, which builds row tables for operands where it can and lets the body
 * hand over the rows. entryRow then appends each reported row to parallel arrays that share one
 * index. The steps communicate through a single equation context holding the current name, line,
 * area and tuple. It has to be filled before rows are entered, because entryRow reads it and
 * current_expansion_text builds the position text for messages from it.
 */
#include "expr/equation_name_node.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <string>

#include "expr/equation_entity_node.h"
#include "expr/expr_name_eval.h"
#include "expr/expr_name_node.h"
#include "expr/expr_node.h"
#include "expr/pg.h"
#include "graph/area_cond.h"
#include "graph/const_elem_node.h"
#include "graph/const_index_area.h"
#include "graph/const_set_node.h"
#include "graph/cp_equation_area.h"
#include "graph/cp_plan.h"
#include "graph/elem_arc.h"
#include "graph/elem_names.h"
#include "graph/elem_value.h"
#include "graph/index_area.h"
#include "graph/index_def_list.h"
#include "model/interning.h"
#include "model/system.h"
#include "runtime/cpresult.h"
#include "runtime/msg.h"
#include "runtime/names.h"
#include "runtime/progress.h"
#include "runtime/run_control.h"

TALVIK_POOLED_TRACKED_IMPL(EquationNameNode)

EquationSystemOps default_equation_system_ops();

// ---------------------------------------------------------------- module services and context

EquationSystemOps& equation_system_ops() {
    // Created on first use, so the hooks are available whatever the order in which other static
    // objects are initialised.
    static EquationSystemOps ops = default_equation_system_ops();
    return ops;
}

void reset_equation_system_ops() { equation_system_ops() = default_equation_system_ops(); }

EquationExpansionContext& equation_context() {
    static EquationExpansionContext ctx;
    return ctx;
}

void reset_equation_context() {
    // The context owns both tuples through plain pointers, so they are deleted before the
    // assignment overwrites them.
    EquationExpansionContext& c = equation_context();
    delete c.tupleCopy;
    delete c.spareTuple;
    c = EquationExpansionContext();
}

void hold_context_tuple(const ElemValue& t) {
    EquationExpansionContext& c = equation_context();
    // Copies t, so the context does not depend on the caller's tuple. The object parked by
    // drop_context_tuple is taken first, which spares an allocation for each tuple of a walk.
    if (!c.tupleCopy) {
        c.tupleCopy = c.spareTuple;
        c.spareTuple = nullptr;
    }
    if (c.tupleCopy) *c.tupleCopy = t;
    else c.tupleCopy = new ElemValue(t);
}

void drop_context_tuple() {
    EquationExpansionContext& c = equation_context();
    if (!c.tupleCopy) return;
    // At most one spare is kept: the copy is parked if that place is free and deleted otherwise.
    // Calling this with no tuple held does nothing.
    if (c.spareTuple) delete c.tupleCopy;
    else c.spareTuple = c.tupleCopy;
    c.tupleCopy = nullptr;
}

namespace {

// Appends text to buf (capacity size) without splitting a UTF-8 character.
void append_cut(char* buf, int size, int& len, const char* text) {
    int n = static_cast<int>(std::strlen(text));
    // One byte is reserved for the terminator. When the buffer is already full n becomes 0 and the
    // text is left as it was.
    if (len + n > size - 1) {
        n = size - 1 - len;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    if (n <= 0) return;
    std::memcpy(buf + len, text, n);
    len += n;
    buf[len] = '\0';
}

bool context_source(const char** text) {
    // When no equation is being expanded, *text is not touched and the result is false.
    const char* t = current_expansion_text();
    if (!t) return false;
    *text = t;
    return true;
}

IndexArea* intern(IndexArea* area) {
    if (!area) return nullptr;
    // An installed hook replaces the general interning and also gets the current system.
    if (auto f = equation_system_ops().internArea) return f(current_system(), area);
    return intern_index_area(area);
}

char* copy_text(const char* s) {
    if (!s) return nullptr;
    char* r = new char[std::strlen(s) + 1];
    std::strcpy(r, s);
    return r;
}

void stop_if_open(IndexArea* area, const char* name) {
    // An area counts as open when it has members and a dependent group. Both the constructor and
    // addDefinition check this before they store anything.
    if (area && area->member && area->hasDependentGroup()) {
        if (message1(74)) {
            MsgStream << "talvik:<<Invalid Declaration>>" << "IndexArea";
            area->print(1);
            MsgStream << " (used as index of " << (name ? name : "") << ") is open. \n";
        }
        fatal_exit();
    }
}

}  // namespace

const char* current_expansion_text() {
    const EquationExpansionContext& c = equation_context();
    // A negative number means that no expansion is running. The result otherwise lies in a static
    // buffer that the next call overwrites, so it must be used or copied before then.
    if (c.equationNo < 0) return nullptr;
    static char buf[1024];
    buf[0] = '\0';
    int len = 0;
    append_cut(buf, sizeof buf, len, c.name && c.name[0] ? c.name : "NONAME");
    if (c.line > 0) {
        char t[40];
        std::snprintf(t, sizeof t, "(in line %d)", c.line);
        append_cut(buf, sizeof buf, len, t);
    }
    if (c.area) {
        if (c.tupleCopy && c.tupleCopy->nDim > 0) {
            char t[1024];
            format_element_tuple(nullptr, 0, *c.tupleCopy, sizeof t, t);
            append_cut(buf, sizeof buf, len, t);
        } else {
            append_cut(buf, sizeof buf, len, "[*]");
        }
    }
    return buf;
}

void register_equation_context_source() {
    // The present sources are read first and only one field is replaced, so those registered by
    // others survive.
    ErrorContextSources s = error_context_sources();
    s.current_expansion_text = context_source;
    set_error_context_sources(s);
}

namespace {
struct RegisterSource {
    // Registration happens as a side effect of constructing the static object below, before any
    // explicit call is needed.
    RegisterSource() { register_equation_context_source(); }
} g_registerSource;
}  // namespace

// ---------------------------------------------------------------- construction

EquationNameNode::EquationNameNode(const char* nm, const char* second, IndexArea* area) {
    stop_if_open(area, nm);
    nameCopy = copy_text(nm);
    secondText = copy_text(second ? second : "");
    declaredArea = intern(area);
    // name and nameCopy share one buffer from here on, and name is never null, even for a null nm.
    // The destructor and setName compare the two pointers so that the shared text is freed once.
    name = nameCopy ? nameCopy : copy_text("");
    if (!nameCopy) nameCopy = name;
    // Registered last, when the name and the declared area are already set for the module to read.
    if (auto add = equation_system_ops().addEquation) add(current_system(), this);
}

EquationNameNode::~EquationNameNode() {
    if (nameCopy != name) delete[] nameCopy;
    delete[] name;
    delete[] secondText;
    for (int d = 0; d < nDefs; ++d) delete defs[d];
    for (int c = 0; c < nRowNameChunks; ++c) delete[] rowNameChunks[c];
    delete rowTupleSet;
}

void EquationNameNode::setName(const char* n) {
    if (nameCopy != name) delete[] nameCopy;
    delete[] name;
    name = copy_text(n ? n : "");
    nameCopy = name;
}

void EquationNameNode::addDefinition(IndexArea* area, EquationNode* body) {
    stop_if_open(area, name);
    // The area is stored as given, not copied; assign passes a clone for that reason. The record
    // also notes the declared area of this moment, which checkIndex may replace later.
    auto* r = new EquationDefRecord();
    r->arc = new EquationArc(body);
    r->area = area;
    r->declaredArea = declaredArea;
    defs.grow(nDefs + 1);
    defs[nDefs++] = r;
}

void EquationNameNode::assign(IndexArea* area, EquationNode* body) {
    // The definition's area must fit the declared one.
    if (!area && declaredArea && !declaredArea->isGlobal()) {
        if (message3(77, name, declaredArea))
            MsgStream << "talvik:<< INDEX ERROR >> \n" << "INDEX of " << name << " missing.\n";
        fatal_exit();
    }
    if (area && !declaredArea) {
        if (message2(75, name)) MsgStream << "talvik:<< INDEX ERROR >> \n" << name << " is scalar. \n";
        fatal_exit();
    }
    // A global declared area accepts a definition of any dimension, and the first check also lets
    // it go without an area. In other cases the dimensions must agree: a definition over two
    // indices does not fit a declaration over one.
    if (area && !declaredArea->isGlobal() && declaredArea->getDim() != area->getDim()) {
        if (message4(76, name, declaredArea, area))
            MsgStream << "talvik:<< INDEX ERROR >> \n"
                      << "dimension of defined set " << name << ":" << declaredArea->getDim() << "\n"
                      << "da's dimension:" << area->getDim() << "\n";
        fatal_exit();
    }
    // The clone keeps conditions added later through addCondTo away from the caller's area. The
    // body is then taken off the pending list, since it now belongs to a named equation.
    addDefinition(area ? area->clone() : nullptr, body);
    if (EquationEntityNode* e = body->asEquationEntityNode())
        if (auto remove = equation_system_ops().removePending) remove(e);
    // The weights belong to the equation as a whole, so those of the latest assigned body replace
    // the earlier ones.
    body->getWeights(weight, weightA, weightB);
}

// -10 marks an equation never expanded, which counts as new even without definitions. After
// expanding definitions 0 to 2 the mark is 2, and a fourth definition makes 3 > 2 true.
int EquationNameNode::hasNewDefinitions() const { return lastExpandedDef == -10 || nDefs - 1 > lastExpandedDef; }

void EquationNameNode::printNode(int mode) {
    MsgStream << name << "( cn_last = " << (nDefs - 1) << ")" << "{\n";
    for (int d = 0; d < nDefs; ++d) {
        MsgStream << "C(" << d << ")";
        if (defs[d]->area) {
            MsgStream << "[";
            defs[d]->area->print(1);
            MsgStream << "]";
        }
        MsgStream << "{";
        if (EquationNode* b = defs[d]->arc->target) b->printNode(mode);
        MsgStream << "}";
    }
    MsgStream << "}\n";
}

void EquationNameNode::addCondTo(AreaCond* cond, int d) {
    if (nDefs == 0) return;
    // A negative d picks the latest definition; any other value must be a valid definition number,
    // as it is not checked.
    EquationDefRecord* r = defs[d < 0 ? nDefs - 1 : d];
    if (!r->area) {
        if (message1(78)) MsgStream << "addCond: Try to addCond when defarea is null.\n";
        return;
    }
    r->area->addCond(cond);
    ElemRefList names;
    r->area->collectElemNameNodesLatest(names);
    // The check runs after the condition has been added, against the element names the area then
    // yields; a nonzero count is reported under the equation's name.
    if (cond->countElementMatches(names.count, names.nodes.data, names.cns.data) != 0)
        elem_report_fail(name ? name : "");
}

void EquationNameNode::enSuperOperands() {
    for (int d = 0; d < nDefs; ++d)
        if (EquationNode* b = defs[d]->arc->target) b->enSuperOperands();
}

IndexArea* EquationNameNode::checkIndex(ElemArc* subscript) {
    // An outdated area is replaced by an interned clone, so the caller gets a current one.
    if (declaredArea && !declaredArea->isUpToDate()) declaredArea = intern(declaredArea->clone());
    auto conflict = [](int no) {
        if (message1(no) || no == 65)
            MsgStream << "talvik:<< INDEX ERROR >> \n" << "Invalid Index Definition: Dimension conflicts.\n";
        fatal_exit();
    };
    // No subscript is accepted only for a scalar or zero-dimensional equation. The lines below
    // dereference subscript and declaredArea, so they rely on conflict not returning.
    if (!subscript) {
        if (!declaredArea || declaredArea->getDim() == 0) return declaredArea;
        conflict(64);
    }
    if (!declaredArea) conflict(64);
    const int dim = subscript->target ? subscript->target->getDim() : -1;
    // A dimension of -1, also used for a subscript without target, passes unchecked.
    if (dim == -1 || dim == declaredArea->getDim()) return declaredArea;
    conflict(65);
    return nullptr;
}

// ---------------------------------------------------------------- rows

void EquationNameNode::entryRow(PGExpr* func, int boundIndex, const char* rn, int funcNo, int defNo,
                                const ElemValue* tuple) {
    const int n = nRows + 1;
    // Every slot of the row arrays is written as its row is entered.
    rowFunc.growUninit(n);
    rowName.growUninit(n);
    rowState.growUninit(n);
    rowFuncNo.growUninit(n);
    rowDefNo.growUninit(n);
    rowTupleAt.growUninit(n);
    rowLine.growUninit(n);
    nextSameTuple.growUninit(n);
    lastSameTuple.growUninit(n);
    // Each row starts as a chain of its own: no successor, and itself as the last one.
    nextSameTuple[nRows] = -1;
    lastSameTuple[nRows] = nRows;
    rowFunc[nRows] = func;
    rowName[nRows] = rowNameText(func, rn ? rn : "");
    rowState[nRows] = boundIndex;
    rowFuncNo[nRows] = funcNo;
    rowDefNo[nRows] = defNo;
    rowTupleAt[nRows] = -1;
    // The line comes from the context, which expandDefinition sets before the body enters its
    // rows.
    rowLine[nRows] = equation_context().line;
    const EquationSystemOps& ops = equation_system_ops();
    if (func) {
        if (ops.wcspSetWeight) ops.wcspSetWeight(funcNo, weight, weightA, weightB);
        // 1e50 stands for no target. Rows without a function, such as those between two constants,
        // get neither weight nor target.
        if (target < 1e50 && ops.wcspAddTarget) ops.wcspAddTarget(funcNo, target);
    }
    ++nRows;
    if (!rowTupleSet) rowTupleSet = new ConstSetNodeGeneral();
    // A row without an index tuple is complete here and keeps -1 in rowTupleAt.
    if (!tuple || tuple->nDim == 0) return;
    const int row = nRows - 1;
    ConstElemNode* node = nullptr;
    const EquationExpansionContext& ctx = equation_context();
    // During a walk the area's set already has a node for this tuple, so that node is reused
    // instead of making another. ctx.areaRow is trusted only when tuple is the walk's own object,
    // and even then the element is compared first; otherwise the position is searched.
    if (ConstSetNodeGeneral* area = ctx.areaTuples; area && tuple->nDim > 1) {
        // The walk's own tuple sits at its row of the area: checked, not looked up.
        const int k = tuple == ctx.tuple ? ctx.areaRow : -1;
        const int ap = k >= 0 && k < area->getnElem() && area->getElem(k)->matchesValue(*tuple, -1)
                           ? k
                           : area->getElemPos(*tuple);
        // Taken when it is a general tuple node (that class has no subclasses:
        // the exact type says it without a cast search).
        if (ap >= 0) {
            ConstElemNode* e = area->getElem(ap);
            if (e && typeid(*e) == typeid(ConstElemNodeGeneral)) node = e;
        }
    }
    int pos = -1;
    const int at = rowTupleSet->addElemAfterLookup(node ? node : tuple->newConstElemNode(), *tuple, &pos);
    if (pos >= 0) {
        // The tuple was there before, so the row is hooked behind the last one of its chain. If
        // first is 3 and the new row 7, nextSameTuple[3] and lastSameTuple[3] become 7. If row 9
        // also finds first 3, nextSameTuple[7] becomes 9. dupInDef compares only with the
        // definition of the first row.
        const int first = tupleRow[pos];
        if (rowDefNo[first] == defNo) dupInDef = 1;
        dupTuple = 1;
        nextSameTuple[lastSameTuple[first]] = row;
        lastSameTuple[first] = row;
    }
    tupleRow.growUninit(at + 1);
    tupleRow[at] = row;
    rowTupleAt[row] = at;
}

// A function row's root carries the same name, in the name pool (texts there
// stay until the pools are deleted, after every row has been read): the row
// points to that text instead of holding a second copy.
const char* EquationNameNode::rowNameText(PGExpr* func, const char* text) {
    if (PGExprName* root = func ? func->asName() : nullptr) {
        // An empty root name never matches here, so an empty text always goes through keepRowName.
        const char* own = root->getName();
        if (own[0] && std::strcmp(own, text) == 0) return own;
    }
    return keepRowName(text);
}

char* EquationNameNode::keepRowName(const char* text) {
    const std::size_t n = std::strlen(text) + 1;
    // When the text does not fit, the rest of the current chunk is given up, never resized:
    // rowName holds pointers into the chunks. The first chunk has 256 bytes, the second 512, and
    // from the ninth on 65536. A name needing 100000 bytes gets exactly that, leaving no room
    // behind it.
    if (n > rowNameRoom) {
        // Chunks double from 256 bytes up to 64 KB; a longer name gets its own.
        constexpr std::size_t kFirst = 256, kLast = std::size_t(1) << 16;
        std::size_t size = nRowNameChunks == 0 ? kFirst : std::min(kLast, kFirst << std::min(nRowNameChunks, 8));
        if (size < n) size = n;
        rowNameChunks.grow(nRowNameChunks + 1);
        rowNameNext = rowNameChunks[nRowNameChunks++] = new char[size];
        rowNameRoom = size;
    }
    char* r = rowNameNext;
    std::memcpy(r, text, n);
    rowNameNext += n;
    rowNameRoom -= n;
    return r;
}

void EquationNameNode::reserveRows(int more) {
    if (more <= 0) return;
    // Added in 64 bits, as the sum of two ints may exceed the range of int.
    const std::int64_t n = static_cast<std::int64_t>(nRows) + more;
    // Slots are written as rows are entered (tupleRow's as tuples are
    // added), so the room is not zero-filled ahead of them.
    auto room = [n](auto& b) { b.reserveUninit(n); };
    room(rowFunc);
    room(rowName);
    room(rowState);
    room(rowFuncNo);
    room(rowDefNo);
    room(rowTupleAt);
    room(rowLine);
    room(nextSameTuple);
    room(lastSameTuple);
    room(tupleRow);
    if (!rowTupleSet) rowTupleSet = new ConstSetNodeGeneral();
    // A fresh tuple index sized for all of them at once (an existing one
    // grows as it goes).
    rowTupleSet->ensureHashTable(static_cast<int>(n), -1);
}

void EquationNameNode::expandDefinition(int d, int total, int ordinal) {
    EquationExpansionContext& ctx = equation_context();
    check_user_interrupt("User Termination(at Model Expansion)\n", "ユーザによるモデル展開停止中",
                         "モデル展開を再開します");
    EquationDefRecord* def = defs[d];
    IndexArea* area = def->area;
    ctx.area = area;
    ctx.defNo = d;
    EquationEntityNode* body = def->arc->target ? def->arc->target->asEquationEntityNode() : nullptr;
    // A definition without an entity body enters no rows; area and defNo in the context are
    // already set by then.
    if (!body) return;
    const int n = body->nArcs;
    report_expansion_progress(total, ordinal, name, body->line, body->isObjective(), body->fileName);
    ctx.line = body->line;

    Block<CPForStmt*> plans;
    Block<CPResult*> tables;
    plans.grow(n + 1);
    tables.grow(n + 1);
    for (int i = 0; i < n; ++i) {
        plans[i] = nullptr;
        tables[i] = nullptr;
        ExprArc* arc = body->operand(i);
        const int degree = arc->getDegree();
        // Only operands of degree 0 to 2 get a plan. The others keep null entries in plans and
        // tables, and enterRows evaluates them tuple by tuple.
        if (degree < 0 || degree > 2) continue;
        ElemRefList names, out;
        if (area) area->collectElemNameNodesLatest(names);
        plans[i] = arc->makeExpandPlan(names, out);
    }
    ExprNameEval::openEvalRowThread();
    CPEquationIndexArea* eqArea = area ? new CPEquationIndexArea(area) : nullptr;
    // Lets entryRow reuse the tuple nodes of this area; it stays null for a scalar definition.
    ctx.areaTuples = eqArea ? eqArea->tuples() : nullptr;
    for (int i = 0; i < n; ++i)
        if (plans[i]) tables[i] = plans[i]->buildPlan(eqArea);
    ExprNameEval::closeEvalRowThread();
    bool all = true;
    for (int i = 0; i < n; ++i) {
        // A single operand without a table clears all and sends the whole definition down the
        // tuple-by-tuple path.
        if (tables[i]) tables[i]->rewind();
        else all = false;
    }

    char rowNameBuf[1024];
    if (!all) {
        // The indicator counts the tuples of every definition of the equation.
        int count = 0;
        for (int k = 0; k < nDefs; ++k) {
            // Only the count is needed: no walking order is built for it.
            if (IndexArea* a = defs[k]->area) {
                if (ConstIndexArea* cia = a->getEquivConstIndexArea()) count += cia->getnElem();
            }
            else if (defs[k]->arc->target) ++count;
        }
        // A definition without an area counts as one row: areas of 12 and 5 tuples plus one scalar
        // definition give 18.
        if (ProgressIndicator* p = progress_indicator()) p->setTotal(count, name);
    }
    if (!all && area) {
        if (ConstIndexArea* cia = area->getEquivConstIndexArea()) reserveRows(cia->getnElem());
    }
    if (all) {
        // With a table for each operand no walk is needed here: one call enters the rows of all
        // tuples.
        body->enterPlannedRows(tables.data, name, area);
    } else if (!area) {
        // A scalar definition is a walk of one step with an empty tuple, so entryRow records no
        // index for its row.
        ElemValue empty;
        ctx.tuple = &empty;
        format_element_tuple(name, 0, empty, sizeof rowNameBuf, rowNameBuf);
        body->enterRows(rowNameBuf, tables.data);
        for (int i = 0; i < n; ++i)
            if (tables[i]) tables[i]->nextRow();
        ctx.tuple = nullptr;
    } else {
        IndexAreaIterator it(area);
        ElemValue v;
        int k = 0;
        // A tuple of dimension 0 ends the walk. v is one object refilled at each step, so its
        // address stays the same and entryRow can recognise it through ctx.tuple.
        for (it.first(v); v.nDim > 0; it.next(v), ++k) {
            ctx.tuple = &v;
            // The equation area lists the same walk's tuples in this order.
            ctx.areaRow = k;
            format_element_tuple(name, 0, v, sizeof rowNameBuf, rowNameBuf);
            hold_context_tuple(v);
            body->enterRows(rowNameBuf, tables.data);
            // Each table moves on exactly once per tuple, whether or not its operand was used.
            // Skipping a step would pair later tuples with the values of earlier ones.
            for (int i = 0; i < n; ++i)
                if (tables[i]) tables[i]->nextRow();
            drop_context_tuple();
        }
        ctx.tuple = nullptr;
        ctx.areaRow = -1;
    }
    for (int i = 0; i < n; ++i) {
        // Freed in the reverse order of their making: tables, plans, then the equation area.
        // ctx.areaTuples points into that area and is cleared before it goes.
        delete tables[i];
        delete plans[i];
    }
    ctx.areaTuples = nullptr;
    delete eqArea;
}

void EquationNameNode::expand(int total, int ordinal, const char*) {
    EquationExpansionContext& ctx = equation_context();
    // Counted on each call, even when there is nothing new to expand, so an equation's number
    // follows the order of calls and not the number of expansions.
    ++ctx.counter;
    if (lastExpandedDef != -10 && getlastContNum() <= lastExpandedDef) return;
    ctx.equationNo = ctx.counter;
    ctx.name = getName();
    // A tuple left in the context would otherwise show up in messages about this equation.
    drop_context_tuple();
    ctx.tuple = nullptr;
    ctx.area = nullptr;
    ctx.line = -1;
    ctx.weight = weight;
    if (weightA < 0.0 || weightB < 0.0) {
        if (message(373, name, &weightA, &weightB, nullptr)) MsgStream << "Invalid weight coefficient.\n";
        fatal_exit();
    }
    // Continues after the last expanded definition: -10 and -1 both give 0, while 2 gives 3. Rows
    // of earlier definitions stay as they are.
    const int first = lastExpandedDef < 0 ? 0 : lastExpandedDef + 1;
    ctx.current = this;
    for (int d = first; d < nDefs; ++d) expandDefinition(d, total, ordinal);
    lastExpandedDef = getlastContNum();
    if (auto mark = equation_system_ops().markLastFunction) mark(current_system());
    std::fflush(stdout);
    // The negative number ends the expansion for current_expansion_text, which returns null again.
    ctx.equationNo = -1;
    ctx.name = nullptr;
    ctx.area = nullptr;
    ctx.line = -1;
}

// ---------------------------------------------------------------- making equations

EquationNameNode* create_equation_for_expr(int kind, ExprNode* expr, ElemNode* position, const char* nm) {
    auto* body = new EquationEntityNode(kind, expr, position);
    // Elements used freely in the expression decide whether the new equation is indexed or scalar.
    ElemNode* guessed = body->guessDefArea();
    if (!nm || !nm[0]) {
        // Without a given name the expression's own name is taken, and "OBJECTIVE" if it has none.
        // operand(0) exists, since the constructor just added it.
        ExprNameNode* named = body->operand(0)->asExprNameNode();
        nm = named && named->name && named->name[0] ? named->name : "OBJECTIVE";
    }
    auto* eq = new EquationNameNode(nm, nullptr, guessed ? empty_index_area() : nullptr);
    eq->setName(nm);
    // An objective body was never pending: no pending step.
    eq->addDefinition(guessed ? new IndexArea(guessed) : nullptr, body);
    // addDefinition leaves the weights alone, so they are copied here as assign would do.
    body->getWeights(eq->weight, eq->weightA, eq->weightB);
    return eq;
}

EquationNameNode* name_anonymous_equation(EquationEntityNode* body) {
    char buf[1024];
    body->sourcePosition(sizeof buf, buf);
    // Without a declared area and a definition area the equation is scalar, so its body is entered
    // once.
    auto* eq = new EquationNameNode(buf, "equation with no name created in processEEqs", nullptr);
    // The pass over pending bodies has taken the body off the stack already.
    eq->addDefinition(nullptr, body);
    body->getWeights(eq->weight, eq->weightA, eq->weightB);
    return eq;
}
