/*
 * Holds a set expression as a tree of operands under one operator and evaluates it on demand to a
 * constant set, which is cached for later calls. Building flattens nested operands where the
 * operators allow it. Evaluation either unites the operands without duplicates or applies another
 * operator from left to right.
 */
#include "graph/pg_set.h"

#include "graph/const_set_node.h"
#include "graph/ef_operators.h"
#include "expr/pg.h"
#include "runtime/msg.h"
#include "runtime/names.h"

TALVIK_POOLED_PLAIN_IMPL(PGSet)

// ------------------------------------------------------------------- PGSet

PGSet::PGSet(const char* nm) : name(copy_name(nm)) {}

PGSet::PGSet(ConstSetNode* set) : owned(1), cache(set) {}

PGSet::PGSet(const char* nm, EFSet* o, PGSet* a) : name(copy_name(nm)), op(o), owned(1) { addOperand(a); }

PGSet::PGSet(const char* nm, EFSet* o, PGSet* a, PGSet* b) : name(copy_name(nm)), op(o), owned(1) {
    addOperand(a);
    addOperand(b);
}

PGSet::~PGSet() {
    for (int i = 0; i < nArg; ++i) delete args[i];
}

// Takes over an owned operand's arguments when it is a union of one argument or has this node's
// operator, union or dprodSet. Adding an owned A + B to a union holding C gives the flat list C,
// A, B. Otherwise the operand is wrapped as it is.
void PGSet::addOperand(PGSet* a) {
    EFSet* const unionOp = theOps.unionSet;
    const bool merge = a->owned && ((a->op == unionOp && unionOp && a->nArg == 1) ||
                                    (a->op == op && op && (op == unionOp || op == theOps.dprodSet)));
    if (merge) {
        args.resize(nArg + a->nArg);
        for (int i = 0; i < a->nArg; ++i) args[nArg + i] = a->args[i];
        nArg += a->nArg;
        // The arguments now belong to this node; a must be emptied before its deletion, or its
        // destructor would free them.
        a->nArg = 0;
        a->args.resize(0);
        delete a;
        return;
    }
    args.resize(nArg + 1);
    args[nArg++] = new PGSetArgPGSet(a);
}

void PGSet::setValue(PGSet* value) {
    op = theOps.unionSet;
    for (int i = 0; i < nArg; ++i) delete args[i];
    args.resize(0);
    args.resize(1);
    args[0] = new PGSetArgPGSet(value);
    nArg = 1;
}

// A pending node is listed itself and its operands are not visited. Nothing filters repeats.
void PGSet::collectPending(int& count, Block<PGSet*>& list) {
    if (isPending()) {
        list.grow(count + 1);
        list[count++] = this;
        return;
    }
    for (int i = 0; i < nArg; ++i)
        if (args[i] && args[i]->set) args[i]->set->collectPending(count, list);
}

void PGSet::forEachOperand(EFSet* o, int& count, Block<PGSetArgPGSet*>& list) {
    for (int i = 0; i < nArg; ++i)
        if (args[i]) args[i]->collectSetArgs(o, count, list);
}

void PGSet::print() {
    if (name) MsgStream << name;
    MsgStream << "(narg =" << nArg << "){\n";
    for (int i = 0; i < nArg; ++i)
        if (args[i] && args[i]->set) args[i]->set->print();
    MsgStream << "}\n";
    if (cache) {
        MsgStream << "ExpandedForm = ";
        cache->describe(0, 0);
    }
}

ConstSetNode* PGSet::evalConst() {
    if (cache) return cache;
    if (nArg == 0 || !op) {
        MsgStream << "PGSet::evalConst Impossible. no value for " << (name ? name : "<NONAME>") << "\n";
        fatal_exit();
    }
    cache = op == theOps.unionSet ? evalUnion() : evalOperator();
    return cache;
}

ConstSetNode* PGSet::evalUnion() {
    int count = 0;
    Block<PGSetArgPGSet*> list;
    forEachOperand(theOps.unionSet, count, list);
    Block<ConstSetNode*> kept(count);
    int nKept = 0;
    for (int i = 0; i < count; ++i) {
        ConstSetNode* s = list[i]->evalConst();
        if (!s->isEmpty()) kept[nKept++] = s;
    }
    // A single non-empty operand is answered as the set itself, not a copy, so the cache may share
    // it. The same holds when the larger of two includes the smaller: {1, 2, 3} with {2} answers
    // the first.
    if (nKept == 1) return kept[0];
    if (nKept == 2) {
        ConstSetNode* L = kept[0];
        ConstSetNode* S = kept[1];
        if (S->getnElem() > L->getnElem()) {
            L = kept[1];
            S = kept[0];
        }
        if (constSetIncludes(*L, *S)) return L;
    }
    auto* u = new ConstSetNodeGeneral();
    long long total = 0;
    for (int i = 0; i < nKept; ++i) total += kept[i]->getnElem();
    // The sum counts duplicates, so it is an upper bound; it is kept in a long long and capped
    // before narrowing to int.
    u->ensureHashTable(total > 0x3fffffff ? 0x3fffffff : static_cast<int>(total), -1);
    for (int i = 0; i < nKept; ++i) {
        const int n = kept[i]->getnElem();
        for (int k = 0; k < n; ++k) {
            ConstElemNode* e = kept[i]->getElem(k);
            if (u->getElemPos(e->getElemValue()) < 0) u->addElem(e);
        }
    }
    return u;
}

// Applies the operator to the first operand alone, then folds in the others, so three operands
// give ((a op b) op c). Only a converted operand, recognised by its different pointer, is deleted,
// and each intermediate result goes once the next exists.
ConstSetNode* PGSet::evalOperator() {
    ConstSetNodeGeneral* r = ConstSetNode::asGeneral(args[0]->evalConst()->eval(op));
    for (int i = 1; i < nArg; ++i) {
        ConstSetNode* operand = args[i]->evalConst();
        ConstSetNodeGeneral* t = ConstSetNode::asGeneral(operand);
        ConstSetNodeGeneral* next = ConstSetNode::asGeneral(r->eval(op, *t));
        if (t != operand) delete t;
        delete r;
        r = next;
    }
    return r;
}
