// Evaluation of declared sets through evaluation rows. eval of a declared
// set hands out a pending program-graph leaf and records a row (the set, the
// definition number, the index tuple, where the index value came from, an
// extra word and the leaf). Rows are grouped in threads; processing a thread
// evaluates its rows, innermost thread first, and fills their leaves.
//
// EvalTable: per definition, one shared leaf per index tuple, for sets that
// two or more arcs refer to.
#pragma once
#include "graph/elem_value.h"
#include "runtime/block.h"

class ConstSetNode;
class ConstSetNodeGeneral;
class ElemNode;
class EvalRowBuffer;
class IndexArea;
class PGSet;
class SetNameNode;

class EvalTableEntry {
public:
    EvalTableEntry() = default;
    EvalTableEntry(const EvalTableEntry&) = delete;
    EvalTableEntry& operator=(const EvalTableEntry&) = delete;

    // Makes the borrowed key set the entry's own: only the keys that have
    // a leaf are kept, the slots compacted alike.
    void makeCsnOriginal();
    // Borrows s as the key set; every slot empty.
    void borrow(ConstSetNode* s);

    ConstSetNode* keySet = nullptr;
    int nSlots = 0;
    Block<PGSet*> slots;
    int csnIsOriginal = 1;
};

class EvalTable {
public:
    EvalTable() = default;
    EvalTable(const EvalTable&) = delete;
    EvalTable& operator=(const EvalTable&) = delete;
    ~EvalTable();

    void setName(const char* name);
    // The entry of definition cn, made when missing.
    EvalTableEntry* entryFor(int cn);
    // Forgets the leaves of definition cn (its value was rewritten).
    void dropEntry(int cn);
    // The shared leaf of (cn, v); s and p tell where v came from.
    PGSet* lookup(int cn, const ElemValue& v, ConstSetNode* s, int p);

    int maxCn = -1;
    char* name = nullptr;
    Block<int> entryIndex;
    int nEntries = 0;
    Block<EvalTableEntry*> entries;
};

// Opens a thread: it holds the rows recorded from now on.
void pushEvalRowThread();
// Records a row in the current thread.
void recordEvalRow(SetNameNode* set, int cn, ElemNode* index, const ElemValue& v, PGSet* target,
                   IndexArea* extra);
// Evaluates the rows of the innermost thread (also rows recorded meanwhile)
// into their pending leaves, then closes the thread and drops its rows.
void processEvalRowThread();
// Copies the row whose leaf is target into the current thread.
void entryPreviousEvalRowThread(PGSet* target);
// Row count and thread depth back to 0 (new module, fatal exit).
void resetSetEvalCounters();
// Destroys the "SetEvalRow" store (teardown).
void deleteSetEvalRowBuffer();

int setEvalRowCount();
int setEvalThreadDepth();
// The store of the rows' index values; null while the pools do not exist.
EvalRowBuffer* setEvalRowBuffer();
