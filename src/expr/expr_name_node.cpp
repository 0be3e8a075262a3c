/*
 * Keeps the list of definitions behind one named expression and decides which of them applies to a
 * given tuple. Data found by name, constants and symbolic definitions all end in addDefinition,
 * which checks their index against the declared area, enlarges the sets behind that area where
 * needed, and appends a record. findDef later searches those records from newest to oldest, with
 * the constant in slot 0 as the last resort. Evaluation is handed to a table of callbacks that all
 * nodes share. An invalid declaration or subscript prints a message and ends the program, so
 * callers get no error code to test.
 */
#include "expr/expr_name_node.h"

#include "expr/const_expr_node.h"
#include "expr/expr_name_eval.h"
#include "expr/pgvar.h"
#include "graph/area_cond.h"
#include "graph/assign_table.h"
#include "graph/const_set_node.h"
#include "graph/elem_arc.h"
#include "graph/elem_name_node.h"
#include "graph/elem_names.h"
#include "graph/index_area.h"
#include "graph/index_def_list.h"
#include "graph/pg_set.h"
#include "graph/plain_area_cond.h"
#include "graph/set_arc.h"
#include "io/show_data_record.h"
#include "io/value_stream.h"
#include "model/data_front.h"
#include "model/interning.h"
#include "model/registers.h"
#include "model/system.h"
#include "runtime/msg.h"
#include "runtime/names.h"
#include "runtime/pool_registry.h"
#include "runtime/value.h"

TALVIK_POOLED_TRACKED_IMPL(ExprNameNode)

namespace {

// Shared by all nodes: it is raised when one name matches several data objects and stays up until
// set_duplicate_data_found changes it.
int g_duplicate_data = 0;
// One table serves every node, so replacing a callback through expr_name_runtime() changes
// evaluation for all of them at once.
ExprNameRuntime g_runtime = default_expr_name_runtime();

// Used by the evaluation calls that cannot go on without a callback. directTable and tableValueAt
// do not come here; they report that no shortcut is available.
[[noreturn]] void no_runtime(const char* op) {
    MsgStream << "ExprNameNode::" << op << " Impossible. declared expressions cannot be evaluated here.\n";
    fatal_exit();
}

// Where a data object came from, in the catalogue's language.
std::string source_text(const ValueStream* s, const char* label) {
    int isTable = 0;
    const int where = data_object_position_in_source(s, label, &isTable);
    const std::string file = s->sourceName;
    const bool ja = message_language() == MessageLanguage::Japanese;
    // A CSV position counts from zero and is shown plus one, so 2 becomes field 3. A data file
    // position is printed as it comes.
    if (isTable) {
        const std::string field = std::to_string(where + 1);
        return ja ? "CSV ファイル " + file + " の " + field + "フィールド目" : "field " + field + " of CSV File " + file;
    }
    const std::string line = std::to_string(where);
    return ja ? "データファイル " + file + " の " + line + "行目" : "line " + line + " of Data File " + file;
}

// The result -1 means no declared area, that is a scalar, and is kept apart from an area of
// dimension 0.
int dim_of(IndexArea* a) { return a ? a->getDim() : -1; }

}  // namespace

ExprNameRuntime& expr_name_runtime() { return g_runtime; }
int duplicate_data_found() { return g_duplicate_data; }
void set_duplicate_data_found(int on) { g_duplicate_data = on; }

// ---------------------------------------------------------------- entry holders

ExprEntryTable* ExprEntryHolder::table(int cn) const {
    // maxCn is the highest definition number that has a slot, not a count of tables. A slot
    // holding -1 gives null just as a number out of range does.
    if (cn < 0 || cn > maxCn) return nullptr;
    const int t = tableOf[cn];
    return t >= 0 ? tables[t] : nullptr;
}

// An existing table is returned as it is, even if another set is passed this time. Tables are
// stored densely and tableOf maps definition numbers to them: with maxCn 0 and cn 3, slots 1 to 3
// become -1, then slot 3 receives the next table number, while 1 and 2 still have no table. The -1
// is needed because 0 is a valid table number.
ExprEntryTable* ExprEntryHolder::makeTable(int cn, ConstSetNodeGeneral* set) {
    if (ExprEntryTable* t = table(cn)) return t;
    if (cn > maxCn) {
        tableOf.grow(cn + 1);
        for (int i = maxCn + 1; i <= cn; ++i) tableOf[i] = -1;
        maxCn = cn;
    }
    auto* t = new ExprEntryTable();
    t->set = set;
    // Without a set the entry is scalar and takes a single cell; otherwise cell i belongs to
    // element i of the set.
    const int n = set ? set->getnElem() : 1;
    t->cells.grow(n > 0 ? n : 1);
    for (int i = 0; i < n; ++i) t->cells[i] = nullptr;
    tables.grow(nTables + 1);
    tables[nTables] = t;
    tableOf[cn] = nTables++;
    return t;
}

// A set is deleted only if its table is marked as owning it; other sets must be released
// elsewhere.
ExprEntryHolder::~ExprEntryHolder() {
    for (int i = 0; i < nTables; ++i) {
        if (tables[i]->ownsSet) delete tables[i]->set;
        delete tables[i];
    }
}

// ---------------------------------------------------------------- domain index

void DomainIndex::clear() { positions_.clear(); }

// Maps a domain value to its position. For the domain 2, 5, 9 the value 5 gives 1, and 4 gives -1
// because it is not in the domain.
int DomainIndex::lookup(int value) const {
    auto it = positions_.find(value);
    return it == positions_.end() ? -1 : it->second;
}

// ---------------------------------------------------------------- construction

ExprNameNode::~ExprNameNode() {
    // Only the records and their assign tables are deleted. Arcs and areas are left alone; slot 0,
    // for one, points to a shared constant.
    for (int d = 0; d < nDefs; ++d) {
        delete defs[d]->table;
        delete defs[d];
    }
}

ExprNameNode::ExprNameNode(int kind, const char* nm, const char* second, IndexArea* area, ExprNode* initial,
                           int noData) {
    if (area && area->member && area->hasDependentGroup()) {
        if (message1(74)) {
            MsgStream << "talvik:<<Invalid Declaration>>" << "IndexArea";
            area->print(1);
            MsgStream << " (used as index of " << (nm ? nm : "") << ") is open. \n";
        }
        fatal_exit();
    }
    name = copy_name(nm);
    secondText = copy_name(second ? second : "");
    declaredArea = area ? intern_index_area(area) : nullptr;
    // Definition 0: the constant 0.0 everywhere.
    defs.grow(1);
    // findDef falls back on this slot for a tuple that lies in the checked area but has no
    // definition of its own. Loops over real definitions therefore start at 1.
    defs[0] = new ExprDefRecord();
    defs[0]->arc = shared_constant<ExprArc>(SharedConstant::zeroExprArc);
    defs[0]->declaredArea = declaredArea;
    nDefs = 1;
    growDefArrays();
    exprEntries.name = name;
    varEntries.name = name;
    exprType = kind;
    // A discrete variable becomes an ordinary variable plus a flag, so later tests for
    // kindVariable cover both. This has to come before readData and the registration, which both
    // go by exprType.
    if (kind == kindDiscrete) {
        exprType = kindVariable;
        discrete = 1;
    }
    readData(initial, noData);
    if (exprType == kindVariable) {
        register_variable_declaration(this);
        if (declaredArea && declaredArea->member) declaredArea->prepareGroups();
    }
}

// An initial expression takes precedence over data, and noData or a missing name prevents the
// lookup. Kinds 5 to 8 take nothing here, not even the initial expression.
void ExprNameNode::readData(ExprNode* initial, int noData) {
    const int k = exprType;
    if (k >= 5 && k <= 8) return;
    const bool lookUp = name && !initial && !noData;
    if (k == kindRandom) {
        if (initial) {
            addConstant(initial);
            return;
        }
        int found = 0;
        int p = 0;
        // The position p is carried from one lookup to the next; the search ends when it turns
        // negative or no object is returned.
        while (lookUp && p >= 0) {
            ValueStream* s = find_data_object(name, &p);
            if (!s) break;
            s->checkWildcards(1);
            addConstant(new ConstExprNodeRandom(*s));
            ++found;
        }
        // A random object with no data still gets a default constant, so it does not fall back on
        // the 0.0 of slot 0.
        if (!found) addConstant(new ConstExprNodeRandom());
        return;
    }
    if (!lookUp) {
        if (initial) addConstant(initial);
        return;
    }
    const ValueStream* first = nullptr;
    int p = 0;
    while (p >= 0) {
        ValueStream* s = find_data_object(name, &p);
        if (!s) break;
        if (!first) {
            // Each further object is reported against the first one, so three matches give two
            // messages. They are all still assigned, and since findDef prefers newer definitions,
            // a later object wins where two overlap.
            first = s;
        } else {
            const std::string a = source_text(first, name);
            const std::string b = source_text(s, name);
            message4(227, name, a.c_str(), b.c_str());
            g_duplicate_data = 1;
        }
        assign(*s);
    }
}

// A constant that carries its own index set is defined over exactly that set: a new element name
// runs through the set and also serves as the constant's subscript, so each tuple finds its own
// value. Without such a set the constant becomes a scalar definition.
void ExprNameNode::addConstant(ExprNode* c) {
    ConstExprNode* k = c->asConstExprNode();
    ConstSetNodeGeneral* indexSet = k ? k->getIndexSet() : nullptr;
    if (!indexSet) {
        addDefinition(new ExprArc(c, nullptr), nullptr);
        return;
    }
    IndexArea* area = intern_index_area(new IndexArea(new ElemNameNode(indexSet, nullptr)));
    // The subscript is taken from the area that interning returned, so the arc and the stored area
    // refer to the same element name.
    addDefinition(new ExprArc(c, area->member->target), area);
}

void ExprNameNode::assign(ValueStream& s) {
    s.checkWildcards(1);
    // A table source is read with the declared dimension, -1 for a scalar; other sources are built
    // from the stream alone.
    ConstExprNode* c = s.table ? new ConstExprNode(name, dim_of(getDeclaredArea()), *s.table) : new ConstExprNode(s);
    addConstant(c);
}

void ExprNameNode::assign(const char* dataText) {
    ValueStream s(dataText ? dataText : "");
    assign(s);
}

void ExprNameNode::assign(ElemNode* index, ExprNode* definition, ElemNode* definitionIndex) {
    // A null index leads to the scalar branch of addDefinition, which refuses it if the name was
    // declared with an index.
    IndexArea* area = index ? new IndexArea(index) : nullptr;
    addDefinition(new ExprArc(definition, definitionIndex), area);
}

void ExprNameNode::growDefArrays() {
    // Call this once per definition, after nDefs has been raised, because only the last slot is
    // cleared. With nDefs at 3 the arrays grow to 3 and slot 2 becomes null.
    valueTable.grow(nDefs);
    constArea.grow(nDefs);
    constValue.grow(nDefs);
    valueTable[nDefs - 1] = nullptr;
    constArea[nDefs - 1] = nullptr;
    constValue[nDefs - 1] = nullptr;
}

IndexArea* ExprNameNode::getDeclaredArea() { return declaredArea; }

// ---------------------------------------------------------------- definitions

void ExprNameNode::checkElements(ExprArc* arc, IndexArea* area) {
    // For a scalar definition the list stays empty, so the arc is matched against no element names
    // at all.
    ElemRefList names;
    if (area) {
        area->collectElemNameNodesLatest(names);
        if (area->member && area->hasDependentGroup()) {
            MsgStream << "talvik:<<Invalid Declaration>>" << "IndexArea";
            area->print(1);
            MsgStream << " used as index is open. \n";
            fatal_exit();
        }
    }
    if (arc->matchElements(names) != 0) elem_report_fail(name ? name : "");
}

// Appends a definition after checking that scalar meets scalar and indexed meets indexed. The
// newest record hides older ones for the tuples it covers; nothing already stored is overwritten.
void ExprNameNode::addDefinition(ExprArc* arc, IndexArea* area) {
    checkElements(arc, area);
    AssignTable* table = nullptr;
    if (!area) {
        if (declaredArea) {
            if (message3(77, name, declaredArea))
                MsgStream << "talvik:<< INDEX ERROR >> \n" << "INDEX of " << name << " missing.\n";
            fatal_exit();
        }
    } else {
        if (!declaredArea) {
            if (message2(75, name)) MsgStream << "talvik:<< INDEX ERROR >> \n" << name << " is scalar. \n";
            fatal_exit();
        }
        Block<AreaCond*> conds;
        const int n = conds_in_force(conds);
        // The conditions in force must be attached before the inclusion test and the expansion
        // below, so that the declared sets receive only tuples that satisfy them. They also alter
        // the area, which is why the elements are checked a second time further down.
        if (n > 0) area->addRelevantConds(n, conds.data);
        // A global declared area skips the dimension and inclusion checks altogether.
        if (!declaredArea->isGlobal()) {
            // A stale declared area is replaced by a fresh clone first; otherwise the comparisons
            // below would work on outdated contents.
            if (!declaredArea->isUpToDate()) declaredArea = intern_index_area(declaredArea->clone());
            if (declaredArea->getDim() != area->getDim()) {
                if (message4(76, name, declaredArea, area)) {
                    MsgStream << "talvik:<< INDEX ERROR >> \n"
                              << "dimension of defined set " << name << ":" << declaredArea->getDim() << "\n"
                              << "da's dimension:" << area->getDim() << "\n";
                }
                fatal_exit();
            }
            if (!declaredArea->includes(area)) {
                // The sets behind the declared area receive the tuples they lack.
                table = new AssignTable(declaredArea);
                table->rebuild(name, area->expand());
                // The sets have just changed, so the area is cloned again and the record keeps the
                // enlarged one. With 1 and 2 declared and a definition over 2 and 3, the element 3
                // has been added by now.
                declaredArea = intern_index_area(declaredArea->clone());
            }
        }
        checkElements(arc, area);
    }
    auto* r = new ExprDefRecord();
    r->arc = arc;
    r->area = area;
    r->declaredArea = declaredArea;
    // Non-null only if this definition had to enlarge the declared sets; addCond depends on that
    // to know whether to redo the work.
    r->table = table;
    defs.grow(nDefs + 1);
    defs[nDefs++] = r;
    growDefArrays();
}

// Narrows the newest definition after it has been added. If that definition enlarged the declared
// sets, the earlier assignment is cancelled first and rebuilt from the narrowed area: for a
// definition over 2, 3 and 4 and a condition that drops 4, rebuild receives only 2 and 3.
void ExprNameNode::addCond(AreaCond* cond) {
    ExprDefRecord* d = defs[nDefs - 1];
    if (d->table) {
        d->table->cancelAll();
        cond->update();
    }
    // A scalar definition has no area to narrow, so the condition is reported and dropped without
    // ending the program.
    if (!d->area) {
        message1(78);
        return;
    }
    d->area->addCond(cond);
    ElemRefList names;
    d->area->collectElemNameNodesLatest(names);
    if (cond->countElementMatches(names.count, names.nodes.data, names.cns.data) != 0)
        elem_report_fail(name ? name : "");
    if (d->table) d->table->rebuild(name, d->area->expand());
}

IndexArea* ExprNameNode::getIndexArea(int i) {
    // A negative number asks for the newest definition. Null comes back for a scalar definition as
    // well as for a number past the end.
    if (i < 0) i = nDefs - 1;
    return i < nDefs ? defs[i]->area : nullptr;
}

// Treats cn as an upper limit, so definitions made after it stay invisible; a negative or too
// large cn means the newest. Suppose definition 1 covers 1, 2 and 3, definition 2 covers 2, and
// definition 3 covers 3. Tuple 3 with cn 2 fails on definition 2 and finds definition 1, while
// with cn -1 it finds definition 3.
ExprArc* ExprNameNode::findDef(int cn, const ElemValue& tuple, ConstSetNode* set, int position, IndexArea* check,
                               int* defNo) {
    if (cn < 0 || cn >= nDefs) cn = nDefs - 1;
    int found = -1;
    // An empty tuple stands for a scalar reference, which takes definition cn directly without a
    // search.
    if (tuple.nDim == 0) {
        if (declaredArea) {
            if (message3(77, name, declaredArea))
                MsgStream << "talvik:<< INDEX ERROR >> \n" << "INDEX of " << name << " missing. \n";
            fatal_exit();
        }
        found = cn;
    } else {
        if (!declaredArea) {
            if (message2(75, name)) MsgStream << "talvik:<< INDEX ERROR >> \n" << name << " is scalar.\n";
            fatal_exit();
        }
        for (int k = cn; k >= 0 && found < 0; --k) {
            IndexArea* a = defs[k]->area;
            if (a && a->search(tuple, set, position)) found = k;
        }
        // No definition covers the tuple, so the check area decides: a tuple inside it gets
        // definition 0, one outside it is out of range, and without a check area the program ends.
        if (found < 0) {
            if (!check) {
                if (message1(81)) MsgStream << name << " IndexSetMaster is empty.\n";
                fatal_exit();
            }
            if (!check->search(tuple, set, position)) {
                char buf[1024];
                format_element_tuple(nullptr, 0, tuple, sizeof buf, buf);
                if (message3(82, name, buf)) MsgStream << name << " out of range.\n";
                fatal_exit();
            }
            found = 0;
        }
    }
    // Callers receive the definition actually used, which can be lower than the one they asked
    // for.
    if (defNo) *defNo = found;
    return defs[found]->arc;
}

// Accepts a subscript whose dimension equals the declared one or is still unknown (-1). Against a
// declared dimension of 2, a subscript of 2 or -1 passes and 1 fails. Leaving the subscript out is
// valid only for a scalar or dimension 0. Use the returned area, since a stale one is replaced
// here.
IndexArea* ExprNameNode::checkIndex(ElemArc* subscript) {
    if (declaredArea && !declaredArea->isUpToDate()) declaredArea = intern_index_area(declaredArea->clone());
    const int declared = declaredArea ? declaredArea->getDim() : -1;
    const int given = subscript ? subscript->getDim() : -1;
    bool ok;
    if (!subscript)
        ok = !declaredArea || declared == 0;
    else if (!declaredArea)
        ok = false;
    else
        ok = given == -1 || given == declared;
    if (!ok) {
        const int d[] = {declared}, g[] = {subscript ? given : -1};
        if (message4(67, name, d, g))
            MsgStream << "talvik:<< INDEX ERROR >> \n" << "Invalid Index Definition: Dimension conflicts.\n";
        fatal_exit();
    }
    return declaredArea;
}

void ExprNameNode::collectElemNameNodes(ElemArc* subscript, ExprCollectLists& lists) {
    if (subscript) subscript->collectElemNameNodes(lists.elems);
}

bool ExprNameNode::isConstant() {
    if (exprType == kindVariable) return false;
    // Slot 0 is constant by construction and is skipped. A definition that refers straight back to
    // this node is passed over too, since asking it would recurse without end.
    for (int k = 1; k < nDefs; ++k)
        if (defs[k]->arc->target != this && !defs[k]->arc->target->isConstant()) return false;
    return true;
}

int ExprNameNode::addArcReference() {
    // While only the built-in slot exists, the groups of the declared area are prepared instead of
    // those of a definition.
    IndexArea* a = nDefs > 1 ? defs[nDefs - 1]->area : declaredArea;
    if (a && a->member) a->prepareGroups();
    return ++nArcRefs;
}

void ExprNameNode::setKind(int kind) {
    exprType = kind;
    if (kind == kindVariable) register_variable_declaration(this);
}

void ExprNameNode::setName(const char* nm) {
    name = copy_name(nm);
    exprEntries.name = nm;
    varEntries.name = nm;
}

void ExprNameNode::add_index_elements_to_set(ConstSetNodeGeneral* set) {
    for (int k = 1; k < nDefs; ++k) {
        IndexArea* a = defs[k]->area;
        // Scalar definitions have no area and contribute nothing.
        if (!a) continue;
        IndexAreaIterator it(a);
        ElemValue v;
        // The iterator marks its end with an empty tuple, so nDim is the loop condition.
        for (it.first(v); v.nDim > 0; it.next(v)) set->addElem(v.newConstElemNode());
    }
}

// ---------------------------------------------------------------- evaluation (attached by its owner)

PGExpr* ExprNameNode::eval(ElemNode* subscript, int cn, int mode, IndexArea* check) {
    if (!g_runtime.eval) no_runtime("eval");
    return g_runtime.eval(this, subscript, cn, mode, check);
}

double ExprNameNode::evalAsDouble(ElemNode* subscript, int cn, IndexArea* check, int, int) {
    if (!g_runtime.evalAsDouble) no_runtime("evalAsDouble");
    return g_runtime.evalAsDouble(this, subscript, cn, check);
}

ConstExprNode* ExprNameNode::directTable(int cn) {
    // Null tells the caller that there is no direct table, so a missing callback is not an error
    // here.
    return g_runtime.directTable ? g_runtime.directTable(this, cn) : nullptr;
}

double ExprNameNode::evalAsDoubleAt(ElemNode* subscript, int cn, IndexArea* check, int position, int held) {
    if (!g_runtime.evalAsDoubleAt) no_runtime("evalAsDoubleAt");
    return g_runtime.evalAsDoubleAt(this, subscript, cn, check, position, held);
}

bool ExprNameNode::tableValueAt(int cn, IndexArea* check, int position, int held, double& out) {
    // Without a callback the result is false and out is left untouched, so read out only after
    // true.
    return g_runtime.tableValueAt && g_runtime.tableValueAt(this, cn, check, position, held, out);
}

void ExprNameNode::evaluate(Value& out, ElemNode* subscript, int cn, IndexArea* check, int& isZero) {
    if (!g_runtime.evaluate) no_runtime("evaluate");
    g_runtime.evaluate(this, out, subscript, cn, check, isZero);
}

// ---------------------------------------------------------------- bounds and printing

void ExprNameNode::addBoundRecords(ShowDataRecord* r1, ShowDataRecord* r2, ShowDataRecord* r3, ShowDataRecord* r4,
                                   int kind, int until, ElemNode* index) {
    // Bounds go to the variables in the table of definition 0; if that does not exist yet, no
    // bound is added but the records are still deleted.
    ExprEntryTable* vars = varEntries.table(0);
    System* sys = current_system();
    auto add = [&](int row, PGVar* v) {
        if (!v || !sys) return;
        // The solver number of a variable in the engine, else its place in
        // the module's variable list.
        int idx = -1;
        const int ad = v->adIndex();
        if (ad >= 0 && ad < sys->adToSolver.capacity) idx = sys->adToSolver[ad];
        else idx = v->getSysIndex();
        // A negative entry in adToSolver also ends here: the variable's own system index is used
        // only when the engine index is out of range.
        if (idx < 0) return;
        sys->addBound(r1->valueAt(row, 0), r2->valueAt(row, 0), r3->valueAt(row, 0), r4->valueAt(row, 0), kind,
                      until, idx);
    };
    if (vars && vars->set && index) {
        IndexArea area(index);
        IndexAreaIterator it(&area);
        ElemValue v;
        int row = 0;
        // The row advances for every tuple, even one without a variable, to keep records and
        // tuples aligned. If the second of three tuples is not in the set, the third still reads
        // row 2.
        for (it.first(v); v.nDim > 0; it.next(v), ++row) {
            const int p = vars->set->getElemPos(v);
            if (p >= 0) add(row, static_cast<PGVar*>(vars->cells[p]));
        }
    } else if (vars) {
        add(0, static_cast<PGVar*>(vars->cells[0]));
    }
    // The records are consumed by this call, so the caller must pass four distinct heap objects
    // and not use them afterwards.
    delete r1;
    delete r2;
    delete r3;
    delete r4;
}

void ExprNameNode::print(int mode, int cn) {
    MsgStream << (name ? name : "");
    // Any other mode prints the bare name, as needed inside a larger expression.
    if (mode != 0) return;
    MsgStream << "{\n";
    // A negative cn prints all definitions, including the built-in slot 0; otherwise just the one
    // asked for.
    const int from = cn < 0 ? 0 : cn;
    const int to = cn < 0 ? nDefs - 1 : cn;
    for (int k = from; k <= to && k < nDefs; ++k) {
        const ExprDefRecord* d = defs[k];
        MsgStream << "C(" << k << ")";
        if (d->declaredArea && !d->declaredArea->isGlobal())
            if (ConstSetNode* s = d->declaredArea->expand()) s->describe(1, 0);
        if (d->area) {
            MsgStream << "[";
            if (ConstSetNode* s = d->area->expand()) s->describe(1, 0);
            MsgStream << "]";
        }
        MsgStream << "{\n";
        d->arc->print(1);
        MsgStream << "}\n";
    }
    MsgStream << "}\n";
}

// ---------------------------------------------------------------- discrete domains

void ExprNameNode::setDomain(SetNode* set) { domainArc = new SetArc(set, nullptr); }

namespace {

// Texts and tuples make a domain positional, whatever else it holds.
bool positional_element(const ElemValue& v) { return v.nDim != 1 || v[0].getType() == VT_TEXT; }

}  // namespace

void ExprNameNode::setDomainSet(ConstSetNode* set) {
    domainSet = set;
    domainIsPositional = 0;
    const int n = set ? set->getnElem() : 0;
    // One text or tuple settles the question for the whole set, so the loop stops there. A null or
    // empty set counts as not positional.
    for (int i = 0; i < n && !domainIsPositional; ++i)
        if (positional_element(set->getElemValue(i))) domainIsPositional = 1;
}

ConstSetNode* ExprNameNode::getDomainSet(int* flag) const {
    // With no set the flag is not written, so the caller has to test the result before reading it.
    if (!domainSet) return nullptr;
    if (flag) *flag = domainIsPositional;
    return domainSet;
}

// Evaluates the domain on the first call and reuses the result afterwards. For 2, 5, 9 the values
// are stored as they are and the index maps 2 to 0, 5 to 1 and 9 to 2. If the set contains a text,
// as in "a", 3, the positions 0 and 1 take the place of the values.
void ExprNameNode::detemineDomain(int& positional, const DomainIndex*& index) {
    if (!domainArc) {
        MsgStream << "Imposslbie. detemineDomain should not be called when domain == 0\n";
        fatal_exit();
    }
    if (!domainSet) {
        ConstSetNode* s = domainArc->evalConst();
        const int n = s ? s->getnElem() : 0;
        if (n == 0) {
            message2(236, name);
            MsgStream << "Domain for DiscreteVariable(" << name << ") is null\n";
            fatal_exit();
        }
        // This must be settled for the whole set before any value is stored, because a text in
        // last place changes how the first element is recorded.
        int isPositional = 0;
        for (int i = 0; i < n && !isPositional; ++i)
            if (positional_element(s->getElemValue(i))) isPositional = 1;
        domainValues.grow(n);
        domainIndex.clear();
        for (int i = 0; i < n; ++i) {
            const ElemValue v = s->getElemValue(i);
            if (isPositional) {
                domainValues[i] = i;
                domainIndex.add(i, i);
                continue;
            }
            // A numeric domain admits only integers from zero upward; a negative or fractional
            // element ends the program.
            if (v[0].getType() != VT_INT || v[0].intValue() < 0) {
                message3(235, name, s);
                MsgStream << "illegal domainSet\n";
                fatal_exit();
            }
            domainValues[i] = v[0].intValue();
            domainIndex.add(v[0].intValue(), i);
        }
        // Setting domainSet marks the work as done, so it comes after every element has been
        // checked and stored.
        domainSet = s;
        domainIsPositional = isPositional;
    }
    positional = domainIsPositional;
    // The caller gets a pointer to this node's own index, which must not be used after the node is
    // gone.
    index = &domainIndex;
}
