/*
 * Keeps the ordered definition records of a declared node and finds the one that holds for a
 * tuple. Adding a definition checks the arc's index elements against the defining area, compares
 * that area with the declared one and, where it reaches outside, extends the sets behind the
 * declared area through an assignment table kept in the record. Lookup walks the records backwards
 * from a given number, so a later definition hides an earlier one on the tuples they share.
 */
#include "graph/elem_names.h"
#include "graph/index_def_list.h"

#include <new>

#include "graph/area_cond.h"
#include "graph/assign_table.h"
#include "graph/const_set_node.h"
#include "graph/elem_arc.h"
#include "graph/index_area.h"
#include "graph/index_area_seams.h"
#include "graph/set_arc.h"
#include "model/interning.h"
#include "model/system_seams.h"
#include "runtime/alloc.h"
#include "runtime/msg.h"
#include "runtime/names.h"

namespace {

DeclaredNodeSeams g_seams;

// A forced failure and a real one, which nothrow new answers with null, end in the same
// out-of-memory call.
DefRecord* new_record() {
    DefRecord* r = talvik_alloc_should_fail() ? nullptr : new (std::nothrow) DefRecord();
    if (!r) talvik_out_of_memory("IndexDefList: Out of memory\n");
    return r;
}

[[noreturn]] void open_area(IndexArea* area, const char* tail) {
    MsgStream << "talvik:<<Invalid Declaration>>" << "IndexArea";
    area->print(1);
    MsgStream << tail;
    fatal_exit();
}

// The tuples of an area for display; none for the global area.
ConstSetNode* expanded(IndexArea* a) { return a && !a->isGlobal() ? a->expand() : nullptr; }

}  // namespace

DeclaredNodeSeams& declared_node_seams() { return g_seams; }

void elem_report_open(int kind) {
    if (index_area_seams().match_report_open) index_area_seams().match_report_open(kind);
}

void elem_report_add(const char* name) {
    if (index_area_seams().match_report_add) index_area_seams().match_report_add(name);
}

void elem_report_fail(const char* owner) {
    if (model_seams().element_report_close) model_seams().element_report_close(owner);
    fatal_exit();
}

IndexDefList::IndexDefList(const char* nm, const char* second, SetArc* firstArc, IndexArea* area) {
    if (area && area->member && area->hasDependentGroup()) {
        if (message3(74, area, nm)) {
            MsgStream << "talvik:<<Invalid Declaration>>" << "IndexArea";
            area->print(1);
            MsgStream << " (used as index of " << (nm ? nm : "") << ") is open. \n";
        }
        fatal_exit();
    }
    name = copy_name(nm);
    secondText = copy_name(second);
    // The first arc is added while declaredArea is still null, so addDefinition sees a scalar node
    // and accepts it without a defining area. With the area set beforehand, the same call would
    // stop with the missing-index error. Record 0 therefore holds a null declaredArea.
    if (firstArc) addDefinition(firstArc, nullptr);
    declaredArea = intern_index_area(area);
    declaredInterned_ = true;
}

IndexDefList::~IndexDefList() {
    // Tables go in a pass of their own because the test reads the record before; deleting records
    // in the same loop would read freed memory.
    for (int k = 0; k < nCont; ++k) {
        // A record copied by removeCont shares the table of the one before.
        if (k == 0 || defs[k]->table != defs[k - 1]->table) delete defs[k]->table;
    }
    for (int k = 0; k < nCont; ++k) delete defs[k];
}

IndexArea* IndexDefList::getDeclaredArea() {
    if (declaredArea && !declaredInterned_) {
        // Interning may destroy the area it is given: keep its answer.
        declaredArea = intern_index_area(declaredArea);
        declaredInterned_ = true;
    }
    return declaredArea;
}

void IndexDefList::setDeclaredArea(IndexArea* area) {
    declaredArea = intern_index_area(area);
    declaredInterned_ = true;
}

void IndexDefList::addGlobalConds(IndexArea* area) {
    if (!g_seams.global_conds) return;
    Block<AreaCond*> list;
    const int n = g_seams.global_conds(list);
    if (n > 0) area->addRelevantConds(n, list.data);
}

// Collects the named elements of da and lets the arc compare its own index elements with them; a
// non-zero answer ends the run. With a null da the list stays empty.
void IndexDefList::checkIndexElements(SetArc* arc, IndexArea* da) {
    ElemRefList names;
    if (da) {
        da->collectElemNameNodesLatest(names);
        if (da->member && da->hasDependentGroup()) open_area(da, " used as index is open. \n");
    }
    if (arc->checkIndexElements(names) != 0) elem_report_fail(shownName());
}

// A defining area and a declared area must be both present or both absent; either one alone ends
// the run. The record is stored last, so the latest number does not move while the checks and the
// table rebuild run.
void IndexDefList::addDefinition(SetArc* arc, IndexArea* da) {
    IndexArea* declared = getDeclaredArea();
    checkIndexElements(arc, da);
    defs.grow(nCont + 1);
    AssignTable* table = nullptr;
    if (da) {
        if (!declared) {
            if (message2(75, shownName())) MsgStream << "talvik:<< INDEX ERROR >> \n" << shownName() << " is scalar. \n";
            fatal_exit();
        }
        addGlobalConds(da);
        if (!da->isGlobal()) {
            // An outdated declared area is replaced by a clone before the tests. Interning may
            // answer another object, so the local pointer is read again.
            if (!declared->isUpToDate()) setDeclaredArea(declared->clone());
            declared = declaredArea;
            if (declared->getDim() != da->getDim()) {
                if (message4(76, shownName(), declared, da)) {
                    MsgStream << "talvik:<< INDEX ERROR >> \n"
                              << "dimension of defined set " << shownName() << ":" << declared->getDim() << "\n"
                              << "da's dimension:" << da->getDim() << "\n";
                }
                fatal_exit();
            }
            // With declared tuples {1, 2} and da yielding {2, 3}, the inclusion fails and the
            // table brings in 3. The area is then cloned again to follow the extended sets, and
            // the reference to da goes to the interned result, not to the clone.
            if (!declared->includes(da)) {
                // The sets behind the declared area receive the tuples they lack.
                table = new AssignTable(declared);
                table->rebuild(shownName(), da->expand());
                setDeclaredArea(declared->clone());
                declaredArea->addUniqueRef(da);
            }
        }
        // This second check sees da with the global conditions added, which the first could not
        // take into account.
        checkIndexElements(arc, da);
    } else if (declared) {
        if (message3(77, shownName(), declared))
            MsgStream << "talvik:<< INDEX ERROR >> \n" << "INDEX of " << shownName() << " missing.\n";
        fatal_exit();
    }
    DefRecord* r = new_record();
    r->arc = arc;
    r->definingArea = da;
    // Taken after any replacement above, so each record keeps the declared area as it stood at its
    // own definition.
    r->declaredArea = declaredArea;
    r->table = table;
    defs[nCont++] = r;
}

// What the table added came from the tuples of da, so it is cancelled before the condition narrows
// da and rebuilt afterwards. If da yields {1, 2, 3} over declared {1, 2}, the condition i < 3
// leaves nothing to add. A non-negative n must be below nCont.
void IndexDefList::addCond(AreaCond* cond, int n) {
    DefRecord* d = record(n);
    if (d->table) {
        d->table->cancelAll();
        cond->update();
    }
    IndexArea* da = d->definingArea;
    if (!da) {
        message1(78);
        return;
    }
    da->addCond(cond);
    ElemRefList names;
    da->collectElemNameNodesLatest(names);
    if (cond->reportUnmatched(names.count, names.nodes.data, names.cns.data) != 0) elem_report_fail(shownName());
    if (d->table) d->table->rebuild(shownName(), da->expand());
}

// A cn outside the list means the latest definition, and at least one definition must exist. With
// record 1 over {1, 2, 3} and record 2 over {2}, tuple 2 at cn 2 finds 2, tuple 3 finds 1, and
// tuple 2 at cn 1 finds 1.
SetArc* IndexDefList::findDef(int cn, const ElemValue& tuple, ConstSetNode* set, int position, IndexArea* check,
                              int* defNo) {
    if (cn < 0 || cn >= nCont) cn = nCont - 1;
    int found = -1;
    IndexArea* declared = getDeclaredArea();
    if (tuple.nDim == 0) {
        if (declared) {
            if (message3(77, shownName(), declared))
                MsgStream << "talvik:<< INDEX ERROR >> \n" << "INDEX of " << shownName() << " missing. \n";
            fatal_exit();
        }
        found = cn;
    } else {
        if (!declared) {
            if (message2(75, shownName())) MsgStream << "talvik:<< INDEX ERROR >> \n" << shownName() << " is scalar.\n";
            fatal_exit();
        }
        for (int k = cn; k >= 0 && found < 0; --k) {
            IndexArea* a = defs[k]->definingArea;
            if (a && a->search(tuple, set, position)) found = k;
        }
        // A tuple that no defining area holds falls back to definition 0, but only if the check
        // area contains it; otherwise the run ends.
        if (found < 0) {
            if (!check) {
                if (message1(81)) MsgStream << shownName() << " IndexSetMaster is empty.\n";
                fatal_exit();
            }
            if (!check->search(tuple, set, position)) {
                char buf[1024];
                format_element_tuple(nullptr, 0, tuple, sizeof buf, buf);
                if (message3(82, shownName(), buf)) MsgStream << shownName() << " out of range.\n";
                fatal_exit();
            }
            found = 0;
        }
    }
    if (defNo) *defNo = found;
    return defs[found]->arc;
}

// The count stays, so the last number remains valid for arcs that carry it; it now leads to the
// content of the record before.
void IndexDefList::removeCont() {
    if (nCont < 2) {
        MsgStream << "removeCont called when nCont = " << nCont << "\n";
        fatal_exit();
    }
    DefRecord* r = new_record();
    *r = *defs[nCont - 2];
    delete defs[nCont - 1];
    defs[nCont - 1] = r;
}

// Any negative i prints all records, and an i past the end prints nothing. A global defining area
// still gets its brackets, with nothing between them.
void IndexDefList::printDefs(int flag, int i) const {
    const int from = i < 0 ? 0 : i;
    const int to = i < 0 ? nCont - 1 : i;
    for (int k = from; k <= to && k < nCont; ++k) {
        const DefRecord* d = defs[k];
        MsgStream << "C(" << k << ")";
        if (ConstSetNode* s = expanded(d->declaredArea)) s->describe(flag, 0);
        if (d->definingArea) {
            MsgStream << "[";
            if (ConstSetNode* s = expanded(d->definingArea)) s->describe(flag, 0);
            MsgStream << "]";
        }
        MsgStream << "{\n";
        d->arc->print(flag);
        MsgStream << "}\n";
    }
}
