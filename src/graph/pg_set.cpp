#include "graph/pg_set.h"

#include "runtime/msg.h"
#include "runtime/names.h"

TALVIK_POOLED_PLAIN_IMPL(PGSet)

PGSet::PGSet(const char* nm) : name(copy_name(nm)) {}

PGSet::PGSet(ConstSetNode* set) : owned(1), cache(set) {}

ConstSetNode* PGSet::evalConst() {
    if (cache) return cache;
    // Operator nodes are evaluated with the set operators, and a pending
    // leaf must first be given its value by the set evaluation rows.
    MsgStream << "PGSet::evalConst: no constant value for "
              << (name ? name : "<NONAME>") << "\n";
    fatal_exit();
}
