/*
 * Keeps the process-wide rows through which declared sets are evaluated late, and the tables of
 * leaves that references share. Opening a thread pushes the row count on a stack; recording
 * appends to parallel columns; processing walks from the thread's start, lets each set compute its
 * row, stores the value in the leaf and cuts the count back. EvalTable leads from a definition
 * number to an entry, and the entry from an index tuple to a leaf through the tuple's position in
 * a key set.
 */
#include "graph/elem_names.h"
#include "graph/set_eval_rows.h"

#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_node.h"
#include "graph/eval_row_buffer.h"
#include "graph/index_area_seams.h"
#include "graph/pg_set.h"
#include "graph/set_name_node.h"
#include "model/system_seams.h"
#include "runtime/msg.h"
#include "runtime/names.h"
#include "runtime/pool_registry.h"
#include "runtime/reset_hooks.h"

namespace {

void* make_row_buffer(const char* name, int valuesPerChunk) { return new EvalRowBuffer(name, valuesPerChunk); }
void destroy_row_buffer(void* p) { delete static_cast<EvalRowBuffer*>(p); }

// The process-wide rows: the count, the thread stack and six columns.
struct EvalRows {
    // Number of live rows; row r takes slot r in each column and in the row store.
    int rowCount = 0;
    int depth = 0;
    // stack[d] is the row count at the time thread d was opened. If 5 rows exist then, the
    // thread's own rows start at 5.
    Block<int> stack;
    Block<SetNameNode*> sets;
    Block<IndexArea*> extras;
    Block<int> cns;
    Block<ConstSetNode*> valueSets;
    Block<int> valuePositions;
    Block<PGSet*> targets;

    void growColumns(int n) {
        sets.grow(n);
        extras.grow(n);
        cns.grow(n);
        valueSets.grow(n);
        valuePositions.grow(n);
        targets.grow(n);
    }
};

EvalRows g_rows;

EvalRowBuffer* row_buffer() {
    EvalRowBuffer* b = setEvalRowBuffer();
    if (!b) {
        MsgStream << "SetNameNode::EvalRow Impossible. the row store SetEvalRow does not exist.\n";
        fatal_exit();
    }
    return b;
}

void bind_model_reset(ModelSeams& s) { s.reset_set_eval_rows = resetSetEvalCounters; }

void bind_reset() {
    bind_model_seams(bind_model_reset);
    // A fatal exit can strike while threads are open, so the counters must be cleared for the next
    // run.
    register_fatal_reset_hook(resetSetEvalCounters);
    // Conditions evaluated on their own open and process a thread too.
    index_area_seams().push_set_eval_thread = pushEvalRowThread;
    index_area_seams().process_set_eval_thread = processEvalRowThread;
}

}  // namespace

TALVIK_BIND_ROW_STORE(RowStore::SetEvalRow, make_row_buffer, destroy_row_buffer)
[[maybe_unused]] static const int kSetEvalResetBound = (bind_reset(), 0);

EvalRowBuffer* setEvalRowBuffer() { return static_cast<EvalRowBuffer*>(talvik_row_store(RowStore::SetEvalRow)); }

int setEvalRowCount() { return g_rows.rowCount; }
int setEvalThreadDepth() { return g_rows.depth; }

// ------------------------------------------------------------------ threads

void pushEvalRowThread() {
    g_rows.stack.grow(g_rows.depth + 1);
    g_rows.stack[g_rows.depth] = g_rows.rowCount;
    ++g_rows.depth;
}

void recordEvalRow(SetNameNode* set, int cn, ElemNode* index, const ElemValue& v, PGSet* target,
                   IndexArea* extra) {
    const int r = g_rows.rowCount;
    row_buffer()->putRow(r, v);
    g_rows.growColumns(r + 1);
    g_rows.sets[r] = set;
    g_rows.extras[r] = extra;
    g_rows.cns[r] = cn;
    // The set and position of the index value are taken now; the row keeps them instead of the
    // index element itself.
    g_rows.valueSets[r] = index ? index->getValueSet() : nullptr;
    g_rows.valuePositions[r] = index ? index->getValuePosition() : 0;
    g_rows.targets[r] = target;
    g_rows.rowCount = r + 1;
}

void processEvalRowThread() {
    if (g_rows.depth <= 0) {
        MsgStream << "SetNameNode::processEvalRowThread Impossible. no thread is open.\n";
        fatal_exit();
    }
    EvalRowBuffer* buffer = row_buffer();
    // Rows recorded while a row is evaluated belong to this thread too.
    for (int r = g_rows.stack[g_rows.depth - 1]; r < g_rows.rowCount; ++r) {
        PGSet* target = g_rows.targets[r];
        // Several rows can share one leaf, as when a shared leaf is requested twice before it is
        // filled. The first row to be processed fills it and the others are skipped.
        if (!target->isPending()) continue;
        ElemValue v;
        buffer->getRow(v, r);
        // evalRow can record further rows and so grow the columns. Only the row number and the
        // leaf pointer are kept across the call, no reference into a column.
        PGSet* value = g_rows.sets[r]->evalRow(g_rows.cns[r], v, g_rows.valueSets[r], g_rows.valuePositions[r],
                                               g_rows.extras[r]);
        g_rows.targets[r]->setValue(value);
    }
    g_rows.rowCount = g_rows.stack[g_rows.depth - 1];
    --g_rows.depth;
}

void entryPreviousEvalRowThread(PGSet* target) {
    // The leaf's row may wait in an outer thread that is processed only after the current one.
    // Copying it makes the current thread fill the leaf now, and the outer row is then skipped as
    // no longer pending. The search starts at the newest row.
    for (int r = g_rows.rowCount - 1; r >= 0; --r) {
        if (g_rows.targets[r] != target) continue;
        EvalRowBuffer* buffer = row_buffer();
        const int n = g_rows.rowCount;
        ElemValue v;
        buffer->getRow(v, r);
        buffer->putRow(n, v);
        g_rows.growColumns(n + 1);
        g_rows.sets[n] = g_rows.sets[r];
        g_rows.extras[n] = g_rows.extras[r];
        g_rows.cns[n] = g_rows.cns[r];
        g_rows.valueSets[n] = g_rows.valueSets[r];
        g_rows.valuePositions[n] = g_rows.valuePositions[r];
        g_rows.targets[n] = g_rows.targets[r];
        g_rows.rowCount = n + 1;
        return;
    }
    // A leaf that no row fills would stay without value: stop here.
    MsgStream << "SetNameNode::entryPreviousEvalRowThread::Impossible." << "Cannot find \n";
    target->print();
    MsgStream << "from previous thread of EvalRow\n";
    fatal_exit();
}

void resetSetEvalCounters() {
    g_rows.rowCount = 0;
    g_rows.depth = 0;
}

void deleteSetEvalRowBuffer() { talvik_delete_row_store(RowStore::SetEvalRow); }

// ------------------------------------------------------------------ EvalTable

void EvalTableEntry::borrow(ConstSetNode* s) {
    keySet = s;
    nSlots = s->getnElem();
    // Going through size 0 keeps a leaf of a former key set from being taken for one of s.
    slots.resize(0);
    slots.resize(nSlots);
    // 0 marks a key set that belongs to someone else and must not be added to.
    csnIsOriginal = 0;
}

void EvalTableEntry::makeCsnOriginal() {
    if (csnIsOriginal != 0) {
        MsgStream << "makeCsnOriginal:: Impossible. csnIsOriginal = " << csnIsOriginal << "\n";
        fatal_exit();
    }
    auto* own = new ConstSetNodeGeneral();
    int kept = 0;
    for (int i = 0; i < nSlots; ++i) {
        if (!slots[i]) continue;
        own->addElem(keySet->getElem(i));
        // Compacting in place works because kept never passes i. With keys a, b, c and leaves for
        // a and c, the own set becomes a, c and the leaf of c moves from slot 2 to slot 1.
        slots[kept++] = slots[i];
    }
    for (int i = kept; i < nSlots; ++i) slots[i] = nullptr;
    nSlots = kept;
    keySet = own;
    csnIsOriginal = 1;
}

EvalTable::~EvalTable() {
    for (int i = 0; i < nEntries; ++i) delete entries[i];
}

void EvalTable::setName(const char* text) { name = copy_name(text); }

EvalTableEntry* EvalTable::entryFor(int cn) {
    if (cn > maxCn) {
        entryIndex.grow(cn + 1);
        // Numbers skipped on the way to cn are marked -1, meaning no entry yet.
        for (int i = maxCn + 1; i <= cn; ++i) entryIndex[i] = -1;
        maxCn = cn;
    }
    if (entryIndex[cn] < 0) {
        entries.grow(nEntries + 1);
        entries[nEntries] = new EvalTableEntry();
        entryIndex[cn] = nEntries++;
    }
    return entries[entryIndex[cn]];
}

void EvalTable::dropEntry(int cn) {
    if (cn < 0 || cn > maxCn || entryIndex[cn] < 0) return;
    EvalTableEntry* e = entries[entryIndex[cn]];
    // The entry object stays in place, emptied, so the next lookup for cn chooses a key set and
    // makes leaves afresh. Leaves already handed out are not deleted.
    e->keySet = nullptr;
    e->nSlots = 0;
    e->slots.resize(0);
    e->csnIsOriginal = 1;
}

PGSet* EvalTable::lookup(int cn, const ElemValue& v, ConstSetNode* s, int p) {
    EvalTableEntry* e = entryFor(cn);
    int pos;
    // Without an index there is a single value, so slot 0 is used and no key set is needed.
    if (v.nDim == 0) {
        if (e->nSlots == 0) {
            e->slots.grow(1);
            e->slots[0] = nullptr;
            e->nSlots = 1;
        }
        pos = 0;
    } else {
        if (!e->keySet) {
            if (s) {
                e->borrow(s);
            } else {
                e->keySet = new ConstSetNodeGeneral();
                e->csnIsOriginal = 1;
            }
        }
        // The value's own position when it came from the key set, else a
        // hash lookup.
        pos = e->keySet == s ? p : e->keySet->getElemPos(v);
        // A borrowed set must be replaced by an own one before the new key goes in. With borrowed
        // keys 1, 2, 3, a leaf only for 2 and the value 7, the own set becomes 2, 7 and the new
        // leaf gets slot 1. The cast holds because own key sets are created here as
        // ConstSetNodeGeneral.
        if (pos < 0) {
            if (e->csnIsOriginal == 0) e->makeCsnOriginal();
            auto* own = static_cast<ConstSetNodeGeneral*>(e->keySet);
            pos = own->addElem(v.newConstElemNode());
            e->slots.grow(pos + 1);
            e->slots[pos] = nullptr;
            e->nSlots = pos + 1;
        }
    }
    if (!e->slots[pos]) {
        char buf[1024];
        e->slots[pos] = new PGSet(format_element_tuple(name, cn, v, sizeof buf, buf));
    }
    return e->slots[pos];
}
